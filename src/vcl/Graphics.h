// Colours and fonts of the class library.
//
// A TColor is either an RGB value 0x00BBGGRR or a system colour (the high bit set
// and a palette role below it). A system colour stays symbolic: it is resolved
// from the Qt palette each time it is painted, so it follows the desktop's colour
// scheme.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QColor;
class QFont;
class QPalette;

using TColor = std::int32_t;

constexpr TColor SystemColorFlag = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = SystemColorFlag | 0;
constexpr TColor clBackground = SystemColorFlag | 1;
constexpr TColor clWindow = SystemColorFlag | 5;
constexpr TColor clWindowText = SystemColorFlag | 8;
constexpr TColor clHighlight = SystemColorFlag | 13;
constexpr TColor clHighlightText = SystemColorFlag | 14;
constexpr TColor clBtnFace = SystemColorFlag | 15;
constexpr TColor clBtnShadow = SystemColorFlag | 16;
constexpr TColor clGrayText = SystemColorFlag | 17;
constexpr TColor clBtnText = SystemColorFlag | 18;
constexpr TColor clBtnHighlight = SystemColorFlag | 20;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

inline bool IsSystemColor(TColor color) { return (color & SystemColorFlag) != 0; }

// The colour to paint with now: a system colour looked up in the palette.
QColor ColorToQColor(TColor color, const QPalette& palette);
// The identifier of a colour ("clBtnFace", "clRed") or its number, and back;
// IdentToColor returns false for an unknown identifier.
std::string ColorToIdent(TColor color);
bool IdentToColor(const std::string& ident, TColor& color);

// Character sets, numbered as the font dialog's scripts are.
constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;
constexpr int SYMBOL_CHARSET = 2;
constexpr int SHIFTJIS_CHARSET = 128;
constexpr int HANGEUL_CHARSET = 129;
constexpr int GB2312_CHARSET = 134;
constexpr int CHINESEBIG5_CHARSET = 136;
constexpr int GREEK_CHARSET = 161;
constexpr int TURKISH_CHARSET = 162;
constexpr int VIETNAMESE_CHARSET = 163;
constexpr int HEBREW_CHARSET = 177;
constexpr int ARABIC_CHARSET = 178;
constexpr int BALTIC_CHARSET = 186;
constexpr int RUSSIAN_CHARSET = 204;
constexpr int THAI_CHARSET = 222;
constexpr int EASTEUROPE_CHARSET = 238;
constexpr int OEM_CHARSET = 255;

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;   // a set of TFontStyle bits

// A font: face name, height in pixels (negative: the character height without
// internal leading, as 8 points at 96 pixels per inch is -11), style, colour and
// character set. Names are kept as given; fontconfig substitutes a missing face.
class TFont {
public:
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name);
    int Height() const { return FHeight; }
    void SetHeight(int height);
    // Points at 96 pixels per inch, derived from the height.
    int Size() const;
    void SetSize(int points);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    int Charset() const { return FCharset; }
    void SetCharset(int charset);

    // Copies every attribute of source (the VCL's Assign); one change notification.
    void Assign(const TFont& source);
    bool operator==(const TFont& other) const;

    // The Qt font to draw with (pixel size in logical 96-dpi pixels).
    QFont ToQFont() const;

    // Called after every change.
    std::function<void()> OnChange;

private:
    void Changed();

    std::string FName = "MS Sans Serif";
    int FHeight = -11;
    TFontStyles FStyle = 0;
    TColor FColor = clWindowText;
    int FCharset = DEFAULT_CHARSET;
};

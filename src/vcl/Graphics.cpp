// Colours and fonts: the symbolic system colours resolved from the Qt palette,
// and the font with its conversion to a QFont.
#include "vcl/Graphics.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <array>
#include <cstdlib>
#include <utility>

namespace {

// Translates colour values into Qt colours and identifiers, and holds a font's attributes while
// telling a listener when they change. One table of pairs serves both name lookups, so an
// identifier written by one is understood by the other. System colours are looked up in the
// palette passed with each call. The font's setters store a value only when it differs and then go
// through one shared notification; the QFont is built on demand from the stored fields.
struct TColorName {
    TColor Color;
    const char* Ident;
};

constexpr std::array<TColorName, 27> ColorNames{{
    {clBlack, "clBlack"},       {clMaroon, "clMaroon"},     {clGreen, "clGreen"},
    {clOlive, "clOlive"},       {clNavy, "clNavy"},         {clPurple, "clPurple"},
    {clTeal, "clTeal"},         {clGray, "clGray"},         {clSilver, "clSilver"},
    {clRed, "clRed"},           {clLime, "clLime"},         {clYellow, "clYellow"},
    {clBlue, "clBlue"},         {clFuchsia, "clFuchsia"},   {clAqua, "clAqua"},
    {clWhite, "clWhite"},       {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"},
    {clWindow, "clWindow"},     {clWindowText, "clWindowText"}, {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"}, {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"}, {clBtnText, "clBtnText"},   {clBtnHighlight, "clBtnHighlight"},
}};

} // namespace

QColor ColorToQColor(TColor color, const QPalette& palette)
{
    if (!IsSystemColor(color)) {
        const auto rgb = static_cast<std::uint32_t>(color);
        // Red sits in the low byte and blue in the third, so clMaroon, 0x000080, becomes
        // QColor(128, 0, 0).
        return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    }
    switch (color) {
    case clWindow: return palette.color(QPalette::Active, QPalette::Base);
    case clWindowText: return palette.color(QPalette::Active, QPalette::Text);
    case clHighlight: return palette.color(QPalette::Active, QPalette::Highlight);
    case clHighlightText: return palette.color(QPalette::Active, QPalette::HighlightedText);
    case clBtnFace:
    case clScrollBar:
    case clBackground: return palette.color(QPalette::Active, QPalette::Button);
    case clBtnShadow: return palette.color(QPalette::Active, QPalette::Dark);
    // The Disabled group is what sets this apart from clWindowText, which reads the same Text role
    // from the Active group.
    case clGrayText: return palette.color(QPalette::Disabled, QPalette::Text);
    case clBtnText: return palette.color(QPalette::Active, QPalette::ButtonText);
    case clBtnHighlight: return palette.color(QPalette::Active, QPalette::Light);
    default: return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

std::string ColorToIdent(TColor color)
{
    for (const auto& entry : ColorNames)
        if (entry.Color == color)
            return entry.Ident;
    // A colour outside the table becomes a signed decimal: 0x0000FE gives "254", and a system
    // colour comes out negative because its flag is the sign bit. IdentToColor does not parse such
    // numbers back.
    return std::to_string(color);
}

bool IdentToColor(const std::string& ident, TColor& color)
{
    for (const auto& entry : ColorNames)
        if (ident == entry.Ident) {
            color = entry.Color;
            return true;
        }
    // The caller's color is left untouched on failure. The comparison is case-sensitive.
    return false;
}

void TFont::SetName(const std::string& name)
{
    if (name != FName) {
        FName = name;
        Changed();
    }
}

void TFont::SetHeight(int height)
{
    if (height != FHeight) {
        FHeight = height;
        Changed();
    }
}

int TFont::Size() const
{
    // Height = -Size * 96 / 72, rounded; the inverse rounds to the nearest point.
    const int pixels = std::abs(FHeight);
    // Height -11 gives (792 + 48) / 96 = 8. Neighbouring heights can share a size: -14 and -15
    // both give 11, so SetSize(Size()) may change the height.
    const int points = (pixels * 72 + 48) / 96;
    return FHeight < 0 ? points : -points;
}

void TFont::SetSize(int points)
{
    // MulDiv(points, 96, 72) rounded half away from zero, as a negative height.
    const int magnitude = (std::abs(points) * 96 + 36) / 72;
    // 8 points give (768 + 36) / 72 = 11, stored as -11. Negative points give a positive height,
    // matching the sign Size returns. SetHeight notifies only if the rounded height differs.
    SetHeight(points >= 0 ? -magnitude : magnitude);
}

void TFont::SetStyle(TFontStyles style)
{
    if (style != FStyle) {
        FStyle = style;
        Changed();
    }
}

void TFont::SetColor(TColor color)
{
    if (color != FColor) {
        FColor = color;
        Changed();
    }
}

void TFont::SetCharset(int charset)
{
    if (charset != FCharset) {
        FCharset = charset;
        Changed();
    }
}

void TFont::Assign(const TFont& source)
{
    if (*this == source)
        return;
    // The fields are written directly because the setters would notify one by one and show the
    // listener a half-copied font. OnChange is not copied: it belongs to this font's owner.
    FName = source.FName;
    FHeight = source.FHeight;
    FStyle = source.FStyle;
    FColor = source.FColor;
    FCharset = source.FCharset;
    Changed();
}

bool TFont::operator==(const TFont& other) const
{
    return FName == other.FName && FHeight == other.FHeight && FStyle == other.FStyle
           && FColor == other.FColor && FCharset == other.FCharset;
}

QFont TFont::ToQFont() const
{
    QFont font(QString::fromStdString(FName));
    // A positive height is the cell height including the leading; the character
    // height of a typical face is about 80 % of it.
    const int pixels = FHeight < 0 ? -FHeight : (FHeight * 4 + 2) / 5;
    // Qt rejects pixel sizes of zero or less, so height 0 becomes 1. Height 16 gives (64 + 2) / 5
    // = 13, while -11 gives 11.
    font.setPixelSize(pixels > 0 ? pixels : 1);
    font.setBold((FStyle & fsBold) != 0);
    font.setItalic((FStyle & fsItalic) != 0);
    font.setUnderline((FStyle & fsUnderline) != 0);
    font.setStrikeOut((FStyle & fsStrikeOut) != 0);
    return font;
}

void TFont::Changed()
{
    // Calling an empty std::function would throw. The handler runs after the new values are
    // stored, so it can read them at once.
    if (OnChange)
        OnChange();
}

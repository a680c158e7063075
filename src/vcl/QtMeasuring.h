// The two measuring seams of the editing area on Qt: TFontMeasurer gives the
// core's wrap the advance of each character in the memo's font, and TQtRowLayout
// lays out the rows that need shaping.
//
// The row layout of the editing area on Qt: rows that need shaping are laid out
// with QTextLayout (left-to-right paragraph, no wrapping, the memo's font and tab
// stops, emoji pictures in the colour emoji font) and split into the grapheme
// clusters of the core's rule (Unicode 15 from ICU, see core/Graphemes.h). The painter
// lays rows out through the same function, so the glyphs it draws are the ones
// that the caret, the hit test and the wrap were measured on.
#pragma once

#include "core/RowLayout.h"
#include "core/WordWrap.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

class TQtRowLayout : public core::TRowLayout {
public:
    void SetFont(const QFont& font)
    {
        FFont = font;
        FLaidOut.clear();
    }
    const QFont& Font() const { return FFont; }

    void LayoutRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const override;

    // The font that emoji pictures are drawn and measured with: the colour emoji
    // family first, then the families of font for whatever it lacks; size and
    // style those of font.
    static QFont EmojiFont(const QFont& font);
    // Lays text out as one row, as LayoutRow measures it: emoji pictures in the
    // emoji font, the rest in the row layout's font and Qt's fallbacks for it.
    void Prepare(QTextLayout& layout, const QString& text, double tabWidth) const;
    // The layout that LayoutRow measured text on (laid out now if it was not),
    // for drawing the very glyphs that were measured.
    const QTextLayout& LaidOut(std::u16string_view text, double tabWidth) const;
    // Draws a row laid out by Prepare with its top-left corner at origin; the
    // format ranges paint the selection over whole glyphs in visual order.
    static void Draw(QPainter& painter, const QTextLayout& layout, const QPointF& origin,
                     const QList<QTextLayout::FormatRange>& selections);

private:
    // Rows are asked about again and again (wrapping, the caret, painting) while
    // their text stays the same: each text is laid out once.
    struct TLaidOut {
        double TabWidth = 0;
        std::unique_ptr<QTextLayout> Layout;
        bool Measured = false;
        std::vector<core::TCluster> Clusters;
    };
    TLaidOut& Entry(std::u16string_view text, double tabWidth) const;
    void Measure(const QTextLayout& layout, std::u16string_view text, std::vector<core::TCluster>& clusters) const;

    QFont FFont;
    mutable std::unordered_map<std::u16string, TLaidOut> FLaidOut;
};

// The widths of the memo's font, one character at a time, for the wrap. Emoji
// pictures are drawn with the colour emoji font (see TQtRowLayout::Prepare), so
// their characters measure with it: a character shown as a picture by default,
// and the emoji selector and the keycap mark, which make a picture of the
// character before them, as wide as a picture (the wrap takes a cluster as wide
// as its widest character).
class TFontMeasurer : public core::TTextMeasurer {
public:
    void SetFont(const QFont& font);
    double CharAdvance(char32_t ch) const override;
    double TextAdvance(std::u16string_view text) const override;
    const QFontMetricsF& Metrics() const { return *FMetrics; }

private:
    void LoadEmojiMetrics() const;

    std::optional<QFontMetricsF> FMetrics;
    QFont FFont;
    // Opened on first need, by a const query: the measurer's own cache.
    mutable std::optional<QFontMetricsF> FEmojiMetrics;
    mutable double FPictureAdvance = -1;
};

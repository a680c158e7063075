// The two measuring seams of the editing area on Qt: TFontMeasurer gives the
// core's wrap the advance of each character in the memo's font, and TQtRowShaper
// lays out the rows that need shaping.
//
// The row shaper of the editing area on Qt: rows that need shaping are put
// together from pieces shaped once each (see RowPieces.h), or, where only the
// whole row gets it right, laid out with QTextLayout as one (see RowShaping.h);
// either way split into the grapheme clusters of the core's rule. The painter
// draws the very glyphs that the caret, the hit test and the wrap were
// measured on.
#pragma once

#include "core/RowCache.h"
#include "core/RowLayout.h"
#include "core/WordWrap.h"
#include "vcl/PictureCache.h"
#include "vcl/RowPieces.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

class TQtRowShaper : public core::TRowShaper {
public:
    void SetFont(const QFont& font)
    {
        FFont = font;
        ++FFontEpoch;
        FLaidOut.clear();
        FLaidOutOlder.clear();
        FPieces.SetFont(font);
    }
    const QFont& Font() const { return FFont; }

    void ShapeRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const override;
    // The same, and the row's layout as the glyphs to keep with the row (their
    // clusters are the row's).
    std::shared_ptr<const core::TRowGlyphs> ShapeRowKept(std::u16string_view text, double tabWidth,
                                                          std::vector<core::TCluster>& clusters) const override;

    // The layout of text as one whole row in the row shaper's font (laid out now
    // if it was not): what Qt alone makes of the row. The handle keeps it alive
    // whatever the cache forgets meanwhile.
    std::shared_ptr<const QTextLayout> LaidOut(std::u16string_view text, double tabWidth) const;
    // Draws the row of text as ShapeRow measured it, its left edge at x = left
    // and its baseline at y = baseline, the text in the painter's pen. The
    // units [selFrom, selTo) are selected: their clusters are filled with
    // highlight over the row's height from top and drawn in highlightText.
    void DrawRow(QPainter& painter, std::u16string_view text, double tabWidth, double left, double baseline,
                 double top, double height, int selFrom, int selTo, const QColor& highlight,
                 const QColor& highlightText) const;
    // The same for a row as it is shown: drawn from the glyphs kept with it
    // where this row shaper laid it out in its font and at tabWidth, else laid
    // out by its text.
    void DrawRow(QPainter& painter, const core::TShownRow& row, double tabWidth, double left, double baseline,
                 double top, double height, int selFrom, int selTo, const QColor& highlight,
                 const QColor& highlightText) const;
    // Whether emoji pictures are drawn from the pictures decoded here (see
    // PictureCache.h) or by Qt: the same pixels, which tests compare.
    void DrawOwnPictures(bool own) { FOwnPictures = own; }
    const TPictureCache& Pictures() const { return FPictures; }

private:
    // Rows are asked about again and again (wrapping, the caret, painting) while
    // their text stays the same: each text is laid out once.
    // A row is put together from pieces where it can be (Composed, and the
    // clusters and glyphs in Row), else laid out whole (Layout, with its
    // clusters measured on it into Row).
    struct TLaidOut : core::TRowGlyphs {
        const std::vector<core::TCluster>& Clusters() const override { return Row.Clusters; }
        const TQtRowShaper* Owner = nullptr;
        std::uint64_t FontEpoch = 0;
        double TabWidth = 0;
        bool Composed = false;
        TComposedRow Row;
        std::unique_ptr<QTextLayout> Layout;
    };
    // The row's entry, laid out now if it was not. Entries are shared: the
    // cache may forget one while a caller still draws from it.
    std::shared_ptr<TLaidOut> Entry(std::u16string_view text, double tabWidth) const;
    QTextLayout& Whole(TLaidOut& entry, std::u16string_view text) const;
    // A few screenfuls of rows: when the newer half is full it becomes the
    // older one, and a row found there moves back to the newer half.
    static constexpr std::size_t Keep = 256;

    void DrawRuns(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs) const;
    void DrawEntry(QPainter& painter, const TLaidOut& entry, double left, double baseline, double top,
                   double height, int selFrom, int selTo, const QColor& highlight, const QColor& highlightText) const;

    QFont FFont;
    std::uint64_t FFontEpoch = 0;
    TRowPieces FPieces;
    mutable std::unordered_map<std::u16string, std::shared_ptr<TLaidOut>> FLaidOut, FLaidOutOlder;
    bool FOwnPictures = true;
    mutable TPictureCache FPictures;
};

// The widths of the memo's font, one character at a time, for the wrap. Emoji
// pictures are drawn with the colour emoji font (see RowShaping.h), so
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
    // The colour font itself, where it is installed, to ask which pictures it has.
    mutable QRawFont FEmojiFace;
};

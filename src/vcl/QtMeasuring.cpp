// The measuring of text on Qt: the font measurer's advances, and shaped rows.
// Shaped rows on Qt: clusters, their drawn extents and directions from QTextLayout.
#include "vcl/QtMeasuring.h"

#include "core/Emoji.h"
#include "core/Graphemes.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QPainter>
#include <QRegion>
#include <QRawFont>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The colour emoji font of Debian's fonts-noto-color-emoji. Where it is not
// installed, emoji pictures fall back to the text's fonts as any other text.
constexpr const char* EmojiFamily = "Noto Color Emoji";

QStringList EmojiFamilies(const QFont& font)
{
    QStringList families = font.families();
    if (families.isEmpty())
        families.push_back(font.family());
    families.prepend(QString::fromLatin1(EmojiFamily));
    return families;
}

} // namespace

QFont TQtRowLayout::EmojiFont(const QFont& font)
{
    QFont emoji = font;
    emoji.setFamilies(EmojiFamilies(font));
    return emoji;
}

namespace {

// The text of a row as it is handed to QTextLayout, with the emoji selectors
// inside pictures handed over as zero-width joiners. The colour font has no
// glyph for the selector (it leaves it to the shaper, which skips it), so Qt's
// fallback gives it one of another font, and the picture breaks apart where
// the font changes: a keycap comes out as a digit beside an empty key, a flag
// joined after a selector as two pictures. The joiner is in the colour font
// and the shaper skips it alike; it is one UTF-16 unit as the selector is, so
// no position moves. A selector followed by another picture stays, so that no
// two pictures are joined that the text keeps apart.
QString ShownText(const QString& text, const std::vector<core::TTextSpan>& pictures)
{
    QString shown = text;
    for (const core::TTextSpan& picture : pictures)
        for (std::size_t at = picture.Start; at < picture.End; ++at) {
            if (shown[static_cast<qsizetype>(at)] != QChar(0xFE0F))
                continue;
            char32_t next = 0;
            if (at + 1 < picture.End) {
                next = text[static_cast<qsizetype>(at + 1)].unicode();
                if (QChar::isHighSurrogate(next) && at + 2 < picture.End)
                    next = QChar::surrogateToUcs4(text[static_cast<qsizetype>(at + 1)],
                                                  text[static_cast<qsizetype>(at + 2)]);
            }
            if (next == 0 || next == 0x200D || next == 0x20E3 || !core::IsEmoji(next))
                shown[static_cast<qsizetype>(at)] = QChar(0x200D);
        }
    return shown;
}

} // namespace

void TQtRowLayout::Prepare(QTextLayout& layout, const QFont& font, const QString& text, double tabWidth,
                           bool rightToLeft, bool piece)
{
    // Qt's fallback would take the first font that has a glyph for the
    // character: a black-and-white symbol font for many emoji, and a different
    // font for a skin tone or a keycap's parts than for its base, which breaks
    // the picture apart. Pictures get the emoji family first, the rest of the
    // text keeps its fonts.
    std::vector<core::TTextSpan> pictures;
    core::EmojiPictures(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<std::size_t>(text.size())),
                        pictures);
    layout.setText(pictures.empty() ? text : ShownText(text, pictures));
    layout.setFont(font);
    QList<QTextLayout::FormatRange> formats;
    if (!pictures.empty()) {
        const QStringList families = EmojiFamilies(font);
        for (const core::TTextSpan& picture : pictures) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(picture.Start);
            range.length = static_cast<int>(picture.End - picture.Start);
            range.format.setFontFamilies(families);
            formats.push_back(range);
        }
    }
    if (!formats.isEmpty() || !layout.formats().isEmpty())
        layout.setFormats(formats);
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Right-to-left pieces too start at the layout's left edge.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    if (piece)
        option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabWidth > 0 ? tabWidth : 1);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
    layout.endLayout();
}

TQtRowLayout::TLaidOut& TQtRowLayout::Entry(std::u16string_view text, double tabWidth) const
{
    const std::u16string key(text);
    auto found = FLaidOut.find(key);
    if (found != FLaidOut.end() && found->second.TabWidth == tabWidth)
        return found->second;
    // A few screenfuls of rows, each laid out once; then the cache starts afresh.
    if (FLaidOut.size() >= 512)
        FLaidOut.clear();
    TLaidOut entry;
    entry.TabWidth = tabWidth;
    entry.Composed = FPieces.Compose(text, tabWidth, entry.Row);
    entry.Measured = entry.Composed;
    TLaidOut& kept = FLaidOut.insert_or_assign(key, std::move(entry)).first->second;
    if (!kept.Composed)
        Whole(kept, text);
    return kept;
}

QTextLayout& TQtRowLayout::Whole(TLaidOut& entry, std::u16string_view text) const
{
    if (!entry.Layout) {
        entry.Layout = std::make_unique<QTextLayout>();
        Prepare(*entry.Layout, FFont, ToQString(text), entry.TabWidth);
    }
    return *entry.Layout;
}

const QTextLayout& TQtRowLayout::LaidOut(std::u16string_view text, double tabWidth) const
{
    return Whole(Entry(text, tabWidth), text);
}

void TQtRowLayout::LayoutRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const
{
    if (text.empty()) {
        clusters.clear();
        return;
    }
    TLaidOut& entry = Entry(text, tabWidth);
    if (!entry.Measured) {
        Measure(*entry.Layout, text, entry.Row.Clusters);
        entry.Measured = true;
    }
    clusters = entry.Row.Clusters;
}

void TQtRowLayout::DrawRow(QPainter& painter, std::u16string_view text, double tabWidth, double left,
                           double baseline, double top, double height, int selFrom, int selTo,
                           const QColor& highlight, const QColor& highlightText) const
{
    if (text.empty())
        return;
    TLaidOut& entry = Entry(text, tabWidth);
    if (!entry.Composed) {
        // The whole row's layout paints the selection over whole glyphs in
        // visual order itself. The row keeps the baseline of plain rows,
        // whatever the fallback fonts ask.
        const QTextLayout& layout = *entry.Layout;
        QList<QTextLayout::FormatRange> selections;
        if (selFrom < selTo) {
            QTextLayout::FormatRange range;
            range.start = selFrom;
            range.length = selTo - selFrom;
            range.format.setBackground(highlight);
            range.format.setForeground(highlightText);
            selections.push_back(range);
        }
        layout.draw(&painter, QPointF(left, baseline - layout.lineAt(0).ascent()), selections);
        return;
    }
    const QPointF origin(left, baseline);
    for (const QGlyphRun& run : entry.Row.Runs)
        painter.drawGlyphRun(origin, run);
    if (selFrom >= selTo)
        return;
    // The selected clusters are filled, and the glyphs drawn again over them in
    // the selection's colour, cut to the clusters' extents (whole pixels, so
    // that the fill and the cut meet).
    QRegion selected;
    for (const core::TCluster& cluster : entry.Row.Clusters)
        if (cluster.Start >= static_cast<std::size_t>(selFrom) && cluster.Start < static_cast<std::size_t>(selTo) &&
            cluster.Right > cluster.Left) {
            const int from = static_cast<int>(std::lround(left + cluster.Left));
            const int to = static_cast<int>(std::lround(left + cluster.Right));
            if (to > from)
                selected += QRect(from, static_cast<int>(top), to - from, static_cast<int>(height));
        }
    if (selected.isEmpty())
        return;
    painter.save();
    for (const QRect& rect : selected)
        painter.fillRect(rect, highlight);
    painter.setClipRegion(selected, Qt::IntersectClip);
    painter.setPen(highlightText);
    for (const QGlyphRun& run : entry.Row.Runs)
        painter.drawGlyphRun(origin, run);
    painter.restore();
}

namespace {

// Where the glyphs of the units [from, from + length) are drawn, and whether
// their run goes right to left; left > right when they have no glyph.
struct TGlyphExtent {
    double Left = std::numeric_limits<double>::infinity();
    double Right = -std::numeric_limits<double>::infinity();
    bool RightToLeft = false;
};

TGlyphExtent GlyphExtent(const QTextLine& line, std::size_t from, std::size_t length)
{
    TGlyphExtent extent;
    const QList<QGlyphRun> runs = line.glyphRuns(static_cast<int>(from), static_cast<int>(length));
    for (const QGlyphRun& run : runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
        for (qsizetype g = 0; g < glyphs.size() && g < positions.size() && g < advances.size(); ++g) {
            extent.Left = std::min(extent.Left, positions[g].x());
            extent.Right = std::max(extent.Right, positions[g].x() + advances[g].x());
        }
        extent.RightToLeft = run.isRightToLeft();
    }
    return extent;
}

} // namespace

void TQtRowLayout::Measure(const QTextLayout& layout, std::u16string_view text, std::vector<core::TCluster>& clusters)
{
    clusters.clear();
    // The clusters of Unicode 15 (ICU), the same that the core steps the caret
    // over and breaks rows between; Qt's own boundary finder knows older rules.
    std::vector<std::size_t> stops;
    core::GraphemeStops(text, stops);
    const QTextLine line = layout.lineAt(0);
    clusters.reserve(stops.size());
    // Qt's cursor edges first: they are cheap, and finer than the glyphs inside
    // a ligature (each letter of it gets its share).
    std::vector<char> doubtful(stops.size(), 0);
    for (std::size_t k = 0; k < stops.size(); ++k) {
        core::TCluster cluster;
        cluster.Start = stops[k];
        cluster.End = k + 1 < stops.size() ? stops[k + 1] : text.size();
        int at = static_cast<int>(cluster.Start);
        const double leading = line.cursorToX(&at, QTextLine::Leading);
        at = static_cast<int>(cluster.Start);
        const double trailing = line.cursorToX(&at, QTextLine::Trailing);
        cluster.RightToLeft = trailing < leading;
        cluster.Left = std::min(leading, trailing);
        cluster.Right = std::max(leading, trailing);
        doubtful[k] = leading == trailing;
        clusters.push_back(cluster);
    }
    // Where a run of another direction or level begins, the cursor edges of its
    // first cluster may be those of a neighbour (the space before digits in
    // right-to-left text reports the first digit's edges), or none. Such a
    // cluster overlaps another one, or has no width: those clusters are placed
    // by their own glyphs, which say where they are drawn and which way they
    // run. Their cursor edges still count where they lie on those glyphs (the
    // letters of a ligature overlap its glyph, each on its own share).
    constexpr double slack = 0.5;
    std::vector<std::size_t> byLeft(clusters.size());
    for (std::size_t k = 0; k < byLeft.size(); ++k)
        byLeft[k] = k;
    std::sort(byLeft.begin(), byLeft.end(),
              [&](std::size_t a, std::size_t b) { return clusters[a].Left < clusters[b].Left; });
    std::size_t reaching = clusters.size();   // the cluster that reaches furthest right so far
    for (const std::size_t k : byLeft) {
        if (reaching < clusters.size() && clusters[k].Left < clusters[reaching].Right - slack &&
            clusters[k].Right > clusters[k].Left) {
            doubtful[k] = 1;
            doubtful[reaching] = 1;
        }
        if (reaching >= clusters.size() || clusters[k].Right > clusters[reaching].Right)
            reaching = k;
    }
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        if (!doubtful[k])
            continue;
        core::TCluster& cluster = clusters[k];
        const TGlyphExtent glyphs = GlyphExtent(line, cluster.Start, cluster.End - cluster.Start);
        if (glyphs.Left <= glyphs.Right) {
            const bool onGlyphs = cluster.Left < cluster.Right && cluster.Left >= glyphs.Left - slack &&
                                  cluster.Right <= glyphs.Right + slack;
            if (!onGlyphs) {
                cluster.Left = glyphs.Left;
                cluster.Right = glyphs.Right;
            }
            cluster.RightToLeft = glyphs.RightToLeft;
        } else if (cluster.Left == cluster.Right) {
            // No glyph (a zero-width character): it reaches the next cluster's
            // leading edge when that lies to its right.
            int at = static_cast<int>(cluster.End);
            const double next = line.cursorToX(&at, QTextLine::Leading);
            cluster.Right = std::max(cluster.Left, next);
            cluster.RightToLeft = false;
        }
    }
    // The letters of a ligature share its glyph: the one before in memory ends
    // where the next one begins.
    for (std::size_t k = 1; k < clusters.size(); ++k) {
        core::TCluster& before = clusters[k - 1];
        const core::TCluster& cluster = clusters[k];
        if (before.RightToLeft != cluster.RightToLeft)
            continue;
        if (!cluster.RightToLeft && cluster.Left > before.Left && cluster.Left < before.Right)
            before.Right = cluster.Left;
        if (cluster.RightToLeft && cluster.Right < before.Right && cluster.Right > before.Left)
            before.Left = cluster.Right;
    }
}

// --- TFontMeasurer --------------------------------------------------------------------

void TFontMeasurer::SetFont(const QFont& font)
{
    FMetrics.emplace(font);
    // The colour emoji font is opened only when a picture is first measured:
    // a text without emoji never pays for loading it.
    FFont = font;
    FEmojiMetrics.reset();
    FPictureAdvance = -1;
}

void TFontMeasurer::LoadEmojiMetrics() const
{
    const QFont emoji = TQtRowLayout::EmojiFont(FFont);
    FEmojiMetrics.emplace(emoji);
    // A picture of any emoji is as wide as the font's pictures are; without
    // a colour emoji font the marks keep their own (no) width.
    const char32_t smile = 0x1F600;
    FPictureAdvance = QFontInfo(emoji).family() == emoji.families().front()
                          ? FEmojiMetrics->horizontalAdvance(QString::fromUcs4(&smile, 1))
                          : -1;
}

double TFontMeasurer::CharAdvance(char32_t ch) const
{
    if (ch >= 0x20E3 && (ch == 0xFE0F || ch == 0x20E3 || core::HasEmojiPresentation(ch))) {
        if (!FEmojiMetrics)
            LoadEmojiMetrics();
        if ((ch == 0xFE0F || ch == 0x20E3) && FPictureAdvance >= 0)
            return FPictureAdvance;
        if (core::HasEmojiPresentation(ch))
            return FEmojiMetrics->horizontalAdvance(QString::fromUcs4(&ch, 1));
    }
    if (ch < 0x10000)
        return FMetrics->horizontalAdvance(QChar(static_cast<char16_t>(ch)));
    return FMetrics->horizontalAdvance(QString::fromUcs4(&ch, 1));
}

double TFontMeasurer::TextAdvance(std::u16string_view text) const
{
    return FMetrics->horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

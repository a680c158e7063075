// One row (or one piece of a row) laid out by QTextLayout and measured into
// the core's grapheme clusters.
#include "vcl/RowShaping.h"

#include "core/Emoji.h"
#include "core/Graphemes.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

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

QFont EmojiFont(const QFont& font)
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

void LayOutRow(QTextLayout& layout, const QFont& font, const QString& text, double tabWidth, bool rightToLeft,
               bool piece)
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

void MeasureClusters(const QTextLayout& layout, std::u16string_view text, std::vector<core::TCluster>& clusters)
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


// Shaped rows on Qt: clusters, their drawn extents and directions from QTextLayout.
#include "vcl/QtRowLayout.h"

#include "core/Graphemes.h"

#include <QGlyphRun>
#include <QPainter>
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

} // namespace

void TQtRowLayout::Prepare(QTextLayout& layout, const QString& text, double tabWidth) const
{
    layout.setText(text);
    layout.setFont(FFont);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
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

void TQtRowLayout::Draw(QPainter& painter, const QTextLayout& layout, const QPointF& origin,
                        const QList<QTextLayout::FormatRange>& selections)
{
    layout.draw(&painter, origin, selections);
}

void TQtRowLayout::ClusterStops(std::u16string_view text, std::vector<std::size_t>& stops) const
{
    // The clusters of Unicode 15 (ICU), the same that the core steps the caret
    // over and breaks rows between; Qt's own boundary finder knows older rules.
    core::GraphemeStops(text, stops);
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
    entry.Layout = std::make_unique<QTextLayout>();
    Prepare(*entry.Layout, ToQString(text), tabWidth);
    return FLaidOut.insert_or_assign(key, std::move(entry)).first->second;
}

const QTextLayout& TQtRowLayout::LaidOut(std::u16string_view text, double tabWidth) const
{
    return *Entry(text, tabWidth).Layout;
}

void TQtRowLayout::LayoutRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const
{
    if (text.empty()) {
        clusters.clear();
        return;
    }
    TLaidOut& entry = Entry(text, tabWidth);
    if (!entry.Measured) {
        Measure(*entry.Layout, text, entry.Clusters);
        entry.Measured = true;
    }
    clusters = entry.Clusters;
}

void TQtRowLayout::Measure(const QTextLayout& layout, std::u16string_view text,
                           std::vector<core::TCluster>& clusters) const
{
    clusters.clear();
    std::vector<std::size_t> stops;
    ClusterStops(text, stops);
    const QTextLine line = layout.lineAt(0);
    clusters.reserve(stops.size());
    for (std::size_t k = 0; k < stops.size(); ++k) {
        core::TCluster cluster;
        cluster.Start = stops[k];
        cluster.End = k + 1 < stops.size() ? stops[k + 1] : text.size();
        int at = static_cast<int>(cluster.Start);
        const double leading = line.cursorToX(&at, QTextLine::Leading);
        at = static_cast<int>(cluster.Start);
        const double trailing = line.cursorToX(&at, QTextLine::Trailing);
        if (trailing != leading) {
            cluster.RightToLeft = trailing < leading;
            cluster.Left = std::min(leading, trailing);
            cluster.Right = std::max(leading, trailing);
        } else {
            // Where a run of the other direction begins, the cursor places of its
            // first cluster lean on the run before it; the glyphs themselves tell
            // where the cluster is drawn and which way it runs.
            const QList<QGlyphRun> runs =
                line.glyphRuns(static_cast<int>(cluster.Start), static_cast<int>(cluster.End - cluster.Start));
            double left = std::numeric_limits<double>::infinity();
            double right = -left;
            bool rightToLeft = false;
            for (const QGlyphRun& run : runs) {
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
                for (qsizetype g = 0; g < glyphs.size() && g < positions.size() && g < advances.size(); ++g) {
                    left = std::min(left, positions[g].x());
                    right = std::max(right, positions[g].x() + advances[g].x());
                }
                rightToLeft = run.isRightToLeft();
            }
            if (left <= right) {
                cluster.Left = left;
                cluster.Right = right;
                cluster.RightToLeft = rightToLeft;
            } else {
                // No glyph (a tab, a zero-width character): it reaches the next
                // cluster's leading edge when that lies to its right.
                at = static_cast<int>(cluster.End);
                const double next = line.cursorToX(&at, QTextLine::Leading);
                cluster.Left = leading;
                cluster.Right = std::max(leading, next);
                cluster.RightToLeft = false;
            }
        }
        clusters.push_back(cluster);
    }
}

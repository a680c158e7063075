// The measuring of text on Qt: the font measurer's advances, and shaped rows,
// put together from pieces or laid out whole, and drawn.
#include "vcl/QtMeasuring.h"

#include "core/Emoji.h"
#include "vcl/RowShaping.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::shared_ptr<TQtRowShaper::TLaidOut> TQtRowShaper::Entry(std::u16string_view text, double tabWidth) const
{
    std::u16string key(text);
    auto found = FLaidOut.find(key);
    if (found != FLaidOut.end() && found->second->TabWidth == tabWidth)
        return found->second;
    std::shared_ptr<TLaidOut> entry;
    if (auto older = FLaidOutOlder.empty() ? FLaidOutOlder.end() : FLaidOutOlder.find(key);
        older != FLaidOutOlder.end()) {
        if (older->second->TabWidth == tabWidth)
            entry = std::move(older->second);
        FLaidOutOlder.erase(older);
    }
    if (!entry) {
        entry = std::make_shared<TLaidOut>();
        entry->Owner = this;
        entry->FontEpoch = FFontEpoch;
        entry->TabWidth = tabWidth;
        entry->Composed = FPieces.Compose(text, tabWidth, entry->Row);
        if (!entry->Composed)
            MeasureClusters(Whole(*entry, text), text, entry->Row.Clusters);
    }
    if (found != FLaidOut.end()) {
        found->second = entry;
        return entry;
    }
    if (FLaidOut.size() >= Keep) {
        FLaidOutOlder = std::move(FLaidOut);
        FLaidOut.clear();
    }
    FLaidOut.emplace(std::move(key), entry);
    return entry;
}

QTextLayout& TQtRowShaper::Whole(TLaidOut& entry, std::u16string_view text) const
{
    if (!entry.Layout) {
        entry.Layout = std::make_unique<QTextLayout>();
        LayOutRow(*entry.Layout, FFont, ToQString(text), entry.TabWidth);
    }
    return *entry.Layout;
}

std::shared_ptr<const QTextLayout> TQtRowShaper::LaidOut(std::u16string_view text, double tabWidth) const
{
    const std::shared_ptr<TLaidOut> entry = Entry(text, tabWidth);
    const QTextLayout& layout = Whole(*entry, text);
    return std::shared_ptr<const QTextLayout>(entry, &layout);
}

void TQtRowShaper::ShapeRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const
{
    if (text.empty()) {
        clusters.clear();
        return;
    }
    clusters = Entry(text, tabWidth)->Row.Clusters;
}

std::shared_ptr<const core::TRowGlyphs> TQtRowShaper::ShapeRowKept(std::u16string_view text, double tabWidth,
                                                                    std::vector<core::TCluster>& clusters) const
{
    if (text.empty()) {
        clusters.clear();
        return nullptr;
    }
    return Entry(text, tabWidth);
}

void TQtRowShaper::DrawRow(QPainter& painter, std::u16string_view text, double tabWidth, double left,
                           double baseline, double top, double height, int selFrom, int selTo,
                           const QColor& highlight, const QColor& highlightText) const
{
    if (text.empty())
        return;
    // Held while drawing: nothing the cache forgets meanwhile is drawn from.
    const std::shared_ptr<const TLaidOut> held = Entry(text, tabWidth);
    DrawEntry(painter, *held, left, baseline, top, height, selFrom, selTo, highlight, highlightText);
}

void TQtRowShaper::DrawRow(QPainter& painter, const core::TShownRow& row, double tabWidth, double left,
                           double baseline, double top, double height, int selFrom, int selTo,
                           const QColor& highlight, const QColor& highlightText) const
{
    const auto* kept = dynamic_cast<const TLaidOut*>(row.Glyphs.get());
    if (kept && kept->Owner == this && kept->FontEpoch == FFontEpoch && kept->TabWidth == tabWidth) {
        DrawEntry(painter, *kept, left, baseline, top, height, selFrom, selTo, highlight, highlightText);
        return;
    }
    DrawRow(painter, row.Units, tabWidth, left, baseline, top, height, selFrom, selTo, highlight, highlightText);
}

void TQtRowShaper::DrawEntry(QPainter& painter, const TLaidOut& entry, double left, double baseline, double top,
                             double height, int selFrom, int selTo, const QColor& highlight,
                             const QColor& highlightText) const
{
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
    DrawRuns(painter, origin, entry.Row.Runs);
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
    DrawRuns(painter, origin, entry.Row.Runs);
    painter.restore();
}

void TQtRowShaper::DrawRuns(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs) const
{
    for (const QGlyphRun& run : runs)
        if (!FOwnPictures || !FPictures.Draw(painter, origin, run))
            painter.drawGlyphRun(origin, run);
}

// --- TFontMeasurer --------------------------------------------------------------------

void TFontMeasurer::SetFont(const QFont& font)
{
    FMetrics.emplace(font);
    // The colour emoji font is opened only when a picture is first measured:
    // a text without emoji never pays for loading it.
    FFont = font;
    FEmojiMetrics.reset();
    FEmojiFace = QRawFont();
    FPictureAdvance = -1;
}

void TFontMeasurer::LoadEmojiMetrics() const
{
    const QFont emoji = EmojiFont(FFont);
    FEmojiMetrics.emplace(emoji);
    // A picture of any emoji is as wide as the font's pictures are; without
    // a colour emoji font the marks keep their own (no) width.
    const char32_t smile = 0x1F600;
    const bool installed = QFontInfo(emoji).family() == emoji.families().front();
    FPictureAdvance = installed ? FEmojiMetrics->horizontalAdvance(QString::fromUcs4(&smile, 1)) : -1;
    FEmojiFace = installed ? QRawFont::fromFont(emoji) : QRawFont();
}

double TFontMeasurer::CharAdvance(char32_t ch) const
{
    if (ch >= 0x20E3 && (ch == 0xFE0F || ch == 0x20E3 || core::HasEmojiPresentation(ch))) {
        if (!FEmojiMetrics)
            LoadEmojiMetrics();
        if ((ch == 0xFE0F || ch == 0x20E3) && FPictureAdvance >= 0)
            return FPictureAdvance;
        // Every picture of the colour font is as wide as every other. Measuring
        // one through Qt would shape it, and Qt decodes a picture's bitmap to
        // learn its advance: a cost paid again when the row is shaped and again
        // when it is drawn. Whether the font has the picture is a look-up in its
        // character map, which decodes nothing.
        if (FPictureAdvance >= 0 && core::HasEmojiPresentation(ch) && FEmojiFace.supportsCharacter(ch))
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

// Emoji pictures decoded once and placed where Qt places them: the bitmap
// tables' metrics, the reference picture's place, the pictures kept.
#include "vcl/PictureCache.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

std::uint32_t Read32(const QByteArray& table, qsizetype at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.constData()) + at;
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           bytes[3];
}

std::uint32_t Read16(const QByteArray& table, qsizetype at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.constData()) + at;
    return (std::uint32_t(bytes[0]) << 8) | bytes[1];
}

int Byte(const QByteArray& table, qsizetype at, bool isSigned)
{
    const auto byte = static_cast<unsigned char>(table[at]);
    return isSigned ? static_cast<signed char>(byte) : byte;
}

bool Holds(const QByteArray& table, std::uint64_t at, std::uint64_t length)
{
    return at + length <= static_cast<std::uint64_t>(table.size());
}

// Small or big glyph metrics (the big ones begin as the small ones do, with the
// horizontal advance where the small ones have theirs).
bool ReadMetrics(const QByteArray& table, std::uint64_t at, bool big, std::array<int, 5>& metrics)
{
    if (!Holds(table, at, big ? 8 : 5))
        return false;
    const auto from = static_cast<qsizetype>(at);
    metrics = {Byte(table, from, false), Byte(table, from + 1, false), Byte(table, from + 2, true),
               Byte(table, from + 3, true), Byte(table, from + 4, false)};
    return true;
}

// The metrics of every glyph of the font's one strike, from CBLC's index and,
// where the index does not hold them, from the head of each glyph's data in
// CBDT. False for a font without such tables, with more than one strike, or
// with tables that do not read as they should.
bool ReadAllMetrics(const QByteArray& index, const QByteArray& data, std::vector<std::array<int, 5>>& all)
{
    if (!Holds(index, 0, 8) || Read32(index, 4) != 1 || !Holds(index, 8, 48))
        return false;
    const std::uint64_t array = Read32(index, 8);
    const std::uint32_t subtables = Read32(index, 16);
    const std::uint32_t lastGlyph = Read16(index, 8 + 42);
    all.assign(lastGlyph + 1, std::array<int, 5>{0, 0, 0, 0, 0});
    for (std::uint32_t s = 0; s < subtables; ++s) {
        const std::uint64_t entry = array + 8ull * s;
        if (!Holds(index, entry, 8))
            return false;
        const std::uint32_t first = Read16(index, static_cast<qsizetype>(entry));
        const std::uint32_t last = Read16(index, static_cast<qsizetype>(entry) + 2);
        const std::uint64_t sub = array + Read32(index, static_cast<qsizetype>(entry) + 4);
        if (last < first || last > lastGlyph || !Holds(index, sub, 8))
            return false;
        const std::uint32_t indexFormat = Read16(index, static_cast<qsizetype>(sub));
        const std::uint32_t imageFormat = Read16(index, static_cast<qsizetype>(sub) + 2);
        const std::uint64_t imageData = Read32(index, static_cast<qsizetype>(sub) + 4);
        const std::uint64_t body = sub + 8;
        // Where each glyph's data begins in CBDT, or its metrics in the index.
        auto glyphData = [&](std::uint32_t glyph, std::uint64_t& at) -> bool {
            const std::uint32_t k = glyph - first;
            switch (indexFormat) {
            case 1:
                if (!Holds(index, body + 4ull * k, 8))
                    return false;
                at = imageData + Read32(index, static_cast<qsizetype>(body + 4ull * k));
                return Read32(index, static_cast<qsizetype>(body + 4ull * (k + 1))) >
                       Read32(index, static_cast<qsizetype>(body + 4ull * k));
            case 3:
                if (!Holds(index, body + 2ull * k, 4))
                    return false;
                at = imageData + Read16(index, static_cast<qsizetype>(body + 2ull * k));
                return Read16(index, static_cast<qsizetype>(body + 2ull * (k + 1))) >
                       Read16(index, static_cast<qsizetype>(body + 2ull * k));
            default:
                return false;
            }
        };
        for (std::uint32_t glyph = first; glyph <= last; ++glyph) {
            std::array<int, 5> metrics{};
            if (indexFormat == 2 || indexFormat == 5) {
                // Every glyph of the range has the metrics kept in the index.
                if (!ReadMetrics(index, body + 4, true, metrics))
                    return false;
                if (indexFormat == 5) {
                    // Only the glyphs listed.
                    if (!Holds(index, body + 12, 4))
                        return false;
                    const std::uint32_t count = Read32(index, static_cast<qsizetype>(body + 12));
                    if (!Holds(index, body + 16, 2ull * count))
                        return false;
                    for (std::uint32_t n = 0; n < count; ++n) {
                        const std::uint32_t listed = Read16(index, static_cast<qsizetype>(body + 16 + 2ull * n));
                        if (listed <= lastGlyph)
                            all[listed] = metrics;
                    }
                    break;
                }
                all[glyph] = metrics;
                continue;
            }
            if (indexFormat == 4)
                return false;   // sparse ranges: not met in the fonts we know; left to Qt
            std::uint64_t at = 0;
            if (!glyphData(glyph, at))
                continue;
            if (imageFormat == 17 || imageFormat == 18) {
                if (!ReadMetrics(data, at, imageFormat == 18, metrics))
                    return false;
                all[glyph] = metrics;
            } else {
                return false;
            }
        }
    }
    return true;
}

// Where Qt's raster engine puts a glyph drawn at x, y: positions in 26.6 fixed
// point, x cut down to its pixel, y rounded to the nearest.
QPoint PenPixel(const QPointF& device)
{
    const double x = std::round(device.x() * 64);
    const double y = std::round(device.y() * 64);
    return {static_cast<int>(std::floor(x / 64)), static_cast<int>(std::floor((y + 32) / 64))};
}

QString FamilyKey(const QRawFont& font) { return font.familyName() + u'|' + font.styleName(); }

} // namespace

TPictureCache::TFamily& TPictureCache::FamilyOf(const QRawFont& font)
{
    const QString key = FamilyKey(font);
    const auto found = FFamilies.find(key);
    if (found != FFamilies.end())
        return found->second;
    TFamily family;
    // Only fonts of colour bitmaps: outlines are drawn by Qt as they are.
    const QByteArray index = font.fontTable("CBLC");
    if (!index.isEmpty())
        family.Usable = ReadAllMetrics(index, font.fontTable("CBDT"), family.Metrics);
    if (!family.Usable)
        family.Metrics.clear();
    return FFamilies.emplace(key, std::move(family)).first->second;
}

const QImage& TPictureCache::Picture(const QRawFont& font, quint32 glyph, double ratio)
{
    const auto key = std::make_tuple(FamilyKey(font), font.pixelSize(), ratio, glyph);
    const auto found = FPictures.find(key);
    if (found != FPictures.end())
        return found->second;
    // A few screenfuls of pictures; then they start afresh.
    if (FPictures.size() >= 4096)
        FPictures.clear();
    ++FDecoded;
    QImage picture = font.alphaMapForGlyph(glyph, QRawFont::SubPixelAntialiasing, QTransform::fromScale(ratio, ratio));
    if (picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = QImage();
    return FPictures.emplace(key, std::move(picture)).first->second;
}

TPictureCache::TStrike& TPictureCache::StrikeOf(const QRawFont& font, const TFamily& family, double ratio)
{
    const auto key = std::make_tuple(FamilyKey(font), font.pixelSize(), ratio);
    const auto found = FStrikes.find(key);
    if (found != FStrikes.end())
        return found->second;
    TStrike strike;
    // The reference picture is drawn by Qt at a whole pixel, and its image is
    // looked for in what was drawn: where it stands is where every picture of
    // the same metrics stands.
    const char32_t smile = 0x1F600;
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&smile, 1));
    if (glyphs.size() == 1 && glyphs[0] != 0 && glyphs[0] < family.Metrics.size() &&
        family.Metrics[glyphs[0]][0] > 0) {
        const QImage& picture = Picture(font, glyphs[0], ratio);
        if (!picture.isNull()) {
            const QPoint pen(picture.width() + 8, picture.height() + 8);
            QImage drawn(picture.width() * 3 + 16, picture.height() * 3 + 16, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            {
                QPainter painter(&drawn);
                painter.scale(ratio, ratio);
                QGlyphRun run;
                run.setRawFont(font);
                run.setGlyphIndexes(glyphs);
                run.setPositions({QPointF(pen.x() / ratio, pen.y() / ratio)});
                painter.drawGlyphRun(QPointF(0, 0), run);
            }
            for (int y = 0; y + picture.height() <= drawn.height() && !strike.Usable; ++y)
                for (int x = 0; x + picture.width() <= drawn.width() && !strike.Usable; ++x) {
                    bool same = true;
                    for (int row = 0; row < picture.height() && same; ++row)
                        same = std::equal(reinterpret_cast<const QRgb*>(picture.constScanLine(row)),
                                          reinterpret_cast<const QRgb*>(picture.constScanLine(row)) + picture.width(),
                                          reinterpret_cast<const QRgb*>(drawn.constScanLine(y + row)) + x);
                    if (same) {
                        strike.Usable = true;
                        strike.Reference = glyphs[0];
                        strike.Offset = QPoint(x, y) - pen;
                    }
                }
        }
    }
    return FStrikes.emplace(key, strike).first->second;
}

bool TPictureCache::Draw(QPainter& painter, const QPointF& origin, const QGlyphRun& run)
{
    const QRawFont font = run.rawFont();
    if (!font.isValid())
        return false;
    TFamily& family = FamilyOf(font);
    if (!family.Usable)
        return false;
    // Only a painter that moves and scales alike in both directions.
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() || device.m11() <= 0)
        return false;
    const double ratio = device.m11();
    const TStrike& strike = StrikeOf(font, family, ratio);
    if (!strike.Usable)
        return false;
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (glyphs.size() != positions.size())
        return false;
    const std::array<int, 5>& reference = family.Metrics[strike.Reference];
    for (const quint32 glyph : glyphs)
        if (glyph >= family.Metrics.size() || family.Metrics[glyph] != reference)
            return false;
    painter.save();
    // Drawn in device pixels, one to one: the painter's own transform is
    // undone, and what lies beyond it (the device's scale, and the offset of a
    // widget inside its window's backing store) is undone as well.
    const QTransform beyond = painter.worldTransform().inverted() * device;
    painter.setWorldTransform(beyond.inverted());
    for (qsizetype g = 0; g < glyphs.size(); ++g) {
        const QImage& picture = Picture(font, glyphs[g], ratio);
        if (picture.isNull())
            continue;
        painter.drawImage(PenPixel(device.map(origin + positions[g])) + strike.Offset, picture);
    }
    painter.restore();
    return true;
}

// Emoji pictures drawn from pictures of our own, each decoded once.
//
// A colour emoji font keeps its pictures as PNG bitmaps. Qt 6.4 decodes a
// picture twice when it first draws it (once for its extent, once for its
// pixels), and again at every new size. Here each picture is decoded once per
// (glyph, size, device pixel ratio) through QRawFont::alphaMapForGlyph, which
// gives the very image that Qt's raster engine puts on the screen, and kept;
// it is placed where Qt places it. The place depends on the picture's metrics,
// which the font's bitmap tables (CBLC and CBDT) hold beside the PNG data and
// which are read without decoding anything: a picture is drawn here only when
// its metrics are those of a reference picture whose place Qt's own drawing has
// shown, once per size and device pixel ratio. Every other run of glyphs, and
// every painter that rotates or shears, is left to Qt.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

class QGlyphRun;
class QPainter;
class QPointF;

class TPictureCache {
public:
    // Draws run with its glyphs at origin + their positions, where its font's
    // pictures can be drawn here; false, with nothing drawn, where Qt must
    // draw it.
    bool Draw(QPainter& painter, const QPointF& origin, const QGlyphRun& run);
    // How many pictures have been decoded here.
    std::size_t Decoded() const { return FDecoded; }

private:
    // Height, width, bearing x, bearing y and advance, as a bitmap table keeps them.
    using TMetrics = std::array<int, 5>;
    // A family's pictures: their metrics by glyph, read once.
    struct TFamily {
        bool Usable = false;
        std::vector<TMetrics> Metrics;   // by glyph index; height 0 where none
    };
    // One size of a family at one device pixel ratio: where the reference
    // picture's image stands from the pen's position, in device pixels.
    struct TStrike {
        bool Usable = false;
        quint32 Reference = 0;
        QPoint Offset;
    };

    TFamily& FamilyOf(const QRawFont& font);
    TStrike& StrikeOf(const QRawFont& font, const TFamily& family, double ratio);
    const QImage& Picture(const QRawFont& font, quint32 glyph, double ratio);

    std::map<QString, TFamily> FFamilies;
    std::map<std::tuple<QString, double, double>, TStrike> FStrikes;
    std::map<std::tuple<QString, double, double, quint32>, QImage> FPictures;
    std::size_t FDecoded = 0;
};

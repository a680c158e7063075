// The shape of one row of text as it is drawn, kept free of any window system.
//
// Text that is not plain left-to-right (right-to-left scripts, combining marks,
// emoji joined into one picture, Hangul syllables built from jamo) is not the sum
// of its characters' widths: the window system shapes it into grapheme clusters
// and orders them visually. TRowShaper is what the window system answers about
// such a row: the clusters in memory order, each with the place it is drawn at and
// its direction. TRowGeometry turns that answer into what the editing area asks in
// byte positions: the caret's x for a position, the position for an x, the cluster
// stops and the direction runs. Where clusters begin is the core's own rule
// (Graphemes.h): the wrap engine breaks such rows only between those clusters,
// each as wide as its widest character, which needs no shaping; the caret, the
// hit test and the painter all read the one shaped layout of the row, so the
// caret and the glyphs never drift apart.
//
// Rows of plain text never get here: their characters are measured one by one,
// which is exact for them and much faster.
#pragma once

#include "core/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// True for a character that is drawn left to right as its own advance, never
// joined with its neighbours and never part of a longer cluster: printable ASCII,
// the tab, Latin, Greek and Cyrillic letters without combining marks, and the
// byte shown as U+FFFD for an undecodable one. Every other character makes its row
// go through the row shaper.
bool IsPlainChar(char32_t ch);

// One grapheme cluster of a laid-out row, in memory order. Offsets are UTF-16
// units of the row's text when the row shaper reports them, bytes of the row once
// TRowGeometry has mapped them.
struct TCluster {
    std::size_t Start = 0;
    std::size_t End = 0;
    double Left = 0;     // the drawn extent, from the row's left edge
    double Right = 0;
    bool RightToLeft = false;
};

// Consecutive clusters (in memory order) of one direction.
struct TDirectionRun {
    std::size_t Start = 0;
    std::size_t End = 0;
    bool RightToLeft = false;
};

// What the window system keeps of a laid-out row to draw it (its glyphs),
// opaque to the core: the row's shown form holds it, so that the painter draws
// the row without laying it out or looking it up again.
class TRowGlyphs {
public:
    virtual ~TRowGlyphs() = default;
    // The row's clusters as the layout reported them (UTF-16 offsets).
    virtual const std::vector<TCluster>& Clusters() const = 0;
};

// What the window system tells about rows that need shaping.
class TRowShaper {
public:
    virtual ~TRowShaper() = default;
    // Lays text out as one row from x = 0 in a left-to-right paragraph, with tab
    // stops every tabWidth from the row's left edge. Replaces clusters with the
    // row's clusters in memory order; together they cover the text without gaps.
    virtual void ShapeRow(std::u16string_view text, double tabWidth, std::vector<TCluster>& clusters) const = 0;
    // Lays the row out as ShapeRow does and gives the glyphs the window system
    // draws it with, to be kept with the row: their own Clusters are the row's,
    // and clusters is left alone. Where it keeps none (null), the clusters go
    // to clusters, and the painter lays the row out by its text.
    virtual std::shared_ptr<const TRowGlyphs> ShapeRowKept(std::u16string_view text, double tabWidth,
                                                            std::vector<TCluster>& clusters) const
    {
        ShapeRow(text, tabWidth, clusters);
        return nullptr;
    }
};

// Decodes bytes for display: UTF-16 units with U+FFFD for every undecodable
// byte, and for every unit the byte offset of its character, followed by one
// final entry equal to bytes.size() (as TCodePage::Decode).
void DecodeShown(std::string_view bytes, const TCodePage& codePage, std::u16string& units,
                 std::vector<std::uint32_t>& offsets);

// The geometry of one shaped row in byte positions.
class TRowGeometry {
public:
    // Lays out the row's bytes (in codePage) through layout.
    void Build(std::string_view bytes, const TCodePage& codePage, double tabWidth, const TRowShaper& layout);
    // The same from the clusters a layout reported for the row's units (in UTF-16
    // offsets), and the byte offset of each unit (as DecodeShown gives them).
    void Build(const std::vector<TCluster>& clusters, const std::vector<std::uint32_t>& offsets);

    std::size_t Length() const { return FLength; }
    // The clusters in memory order, with byte offsets from the row's start.
    const std::vector<TCluster>& Clusters() const { return FClusters; }
    // The x of the caret at offset. The caret stands at the leading edge of the
    // cluster that follows it in memory order: its left edge when that cluster
    // runs left to right, its right edge when it runs right to left. Where text
    // of the paragraph's direction (left to right) is followed by right-to-left
    // text, the caret stays at the trailing edge of the left-to-right text
    // before it, where text typed in the paragraph's direction goes. At the
    // row's end the caret stands at the last cluster's trailing edge. An offset
    // inside a cluster counts as the cluster's start.
    double CaretX(std::size_t offset) const;
    // The offset of the visual place nearest to x: the near side of the cluster
    // under x, in the cluster's own direction. allowEnd false: never the row's
    // length (a wrapped row's end is the next row's start), but the start of its
    // last cluster.
    std::size_t OffsetAtX(double x, bool allowEnd) const;
    // The offset at or before offset where a cluster starts.
    std::size_t StopAtOrBefore(std::size_t offset) const;
    std::vector<TDirectionRun> Runs() const;
    double Width() const;

private:
    std::size_t FLength = 0;
    std::vector<TCluster> FClusters;
};

} // namespace core

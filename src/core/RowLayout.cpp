// The geometry of shaped rows: caret places, hit testing and direction runs from
// the clusters that the window system's row shaper reports.
#include "core/RowLayout.h"

#include <algorithm>
#include <limits>

namespace core {

bool IsPlainChar(char32_t ch)
{
    if (ch < 0x0300)
        return true;   // ASCII, controls, Latin-1, Latin Extended, IPA, spacing modifiers
    if (ch < 0x0370)
        return false;  // combining diacritical marks
    if (ch < 0x0483)
        return true;   // Greek, Cyrillic
    if (ch < 0x048A)
        return false;  // Cyrillic combining marks
    if (ch < 0x0530)
        return true;   // Cyrillic and its supplement
    if (ch >= 0x1E00 && ch < 0x2000)
        return true;   // Latin Extended Additional, Greek Extended
    if (ch >= 0x2000 && ch < 0x200B)
        return true;   // spaces of fixed widths
    if (ch >= 0x2010 && ch < 0x2028)
        return true;   // dashes, quotes, bullets
    if (ch >= 0x2030 && ch < 0x2060)
        return true;   // per mille, primes, more punctuation
    if (ch >= 0x2070 && ch < 0x20D0)
        return true;   // super- and subscripts, currency signs
    if (ch >= 0x2100 && ch < 0x2300)
        return true;   // letterlike symbols, number forms, arrows, mathematical operators
    if (ch >= 0x2500 && ch < 0x2580)
        return true;   // box drawing
    if (ch == 0xFFFD || (ch >= 0xDC80 && ch <= 0xDCFF))
        return true;   // the replacement character, as undecodable bytes are shown
    return false;
}

void DecodeShown(std::string_view bytes, const TCodePage& codePage, std::u16string& units,
                 std::vector<std::uint32_t>& offsets)
{
    units.clear();
    offsets.clear();
    codePage.Decode(bytes, units, &offsets);
    // The low half of a pair stays: only a unit that stands alone is a byte.
    char16_t previous = 0;
    for (char16_t& unit : units) {
        const char16_t here = unit;
        if (IsEscapedByteAfter(previous, here))
            unit = 0xFFFD;
        previous = here;
    }
}

void TRowGeometry::Build(std::string_view bytes, const TCodePage& codePage, double tabWidth,
                         const TRowShaper& layout)
{
    std::u16string units;
    std::vector<std::uint32_t> offsets;
    DecodeShown(bytes, codePage, units, offsets);
    layout.ShapeRow(units, tabWidth, FClusters);
    const std::vector<TCluster> clusters = std::move(FClusters);
    Build(clusters, offsets);
}

void TRowGeometry::Build(const std::vector<TCluster>& clusters, const std::vector<std::uint32_t>& offsets)
{
    const std::size_t units = offsets.empty() ? 0 : offsets.size() - 1;
    FLength = offsets.empty() ? 0 : offsets.back();
    FClusters = clusters;
    // Units to bytes. A cluster boundary inside a character's units (a layout
    // that splits a surrogate pair) falls back to the character's start, and a
    // cluster left empty by that joins its neighbour.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < FClusters.size(); ++k) {
        TCluster cluster = FClusters[k];
        cluster.Start = offsets[std::min(cluster.Start, units)];
        cluster.End = offsets[std::min(cluster.End, units)];
        if (cluster.End <= cluster.Start) {
            if (kept > 0)
                FClusters[kept - 1].End = std::max(FClusters[kept - 1].End, cluster.End);
            continue;
        }
        FClusters[kept++] = cluster;
    }
    FClusters.resize(kept);
}

namespace {

// The first cluster that ends after offset.
std::size_t ClusterAt(const std::vector<TCluster>& clusters, std::size_t offset)
{
    return static_cast<std::size_t>(
        std::upper_bound(clusters.begin(), clusters.end(), offset,
                         [](std::size_t value, const TCluster& cluster) { return value < cluster.End; }) -
        clusters.begin());
}

} // namespace

std::size_t TRowGeometry::StopAtOrBefore(std::size_t offset) const
{
    const std::size_t index = ClusterAt(FClusters, offset);
    if (index >= FClusters.size())
        return std::min(offset, FLength);
    return std::min(offset, FClusters[index].Start);
}

double TRowGeometry::CaretX(std::size_t offset) const
{
    if (FClusters.empty())
        return 0;
    offset = StopAtOrBefore(offset);
    const std::size_t index = ClusterAt(FClusters, offset);
    if (index >= FClusters.size()) {
        const TCluster& last = FClusters.back();
        return last.RightToLeft ? last.Left : last.Right;
    }
    const TCluster& after = FClusters[index];
    if (index > 0) {
        const TCluster& before = FClusters[index - 1];
        if (!before.RightToLeft && after.RightToLeft)
            return before.Right;
    }
    return after.RightToLeft ? after.Right : after.Left;
}

std::size_t TRowGeometry::OffsetAtX(double x, bool allowEnd) const
{
    if (FClusters.empty())
        return 0;
    const TCluster* hit = nullptr;
    const TCluster* leftmost = &FClusters.front();
    const TCluster* rightmost = &FClusters.front();
    for (const TCluster& cluster : FClusters) {
        if (cluster.Left < leftmost->Left)
            leftmost = &cluster;
        if (cluster.Right > rightmost->Right)
            rightmost = &cluster;
        if (!hit && x >= cluster.Left && x < cluster.Right)
            hit = &cluster;
    }
    std::size_t offset;
    if (hit) {
        const bool leftHalf = x < (hit->Left + hit->Right) / 2;
        offset = leftHalf != hit->RightToLeft ? hit->Start : hit->End;
    } else if (x < leftmost->Left) {
        offset = leftmost->RightToLeft ? leftmost->End : leftmost->Start;
    } else {
        offset = rightmost->RightToLeft ? rightmost->Start : rightmost->End;
    }
    if (offset >= FLength && !allowEnd)
        offset = FClusters.back().Start;
    return offset;
}

std::vector<TDirectionRun> TRowGeometry::Runs() const
{
    std::vector<TDirectionRun> runs;
    for (const TCluster& cluster : FClusters) {
        if (!runs.empty() && runs.back().RightToLeft == cluster.RightToLeft)
            runs.back().End = cluster.End;
        else
            runs.push_back(TDirectionRun{cluster.Start, cluster.End, cluster.RightToLeft});
    }
    return runs;
}

double TRowGeometry::Width() const
{
    double width = 0;
    for (const TCluster& cluster : FClusters)
        width = std::max(width, cluster.Right);
    return width;
}

} // namespace core

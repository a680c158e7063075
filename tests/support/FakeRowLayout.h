// A fake of the window system's row shaper (core::TRowShaper) for the core tests
// of shaped rows, caret motion and wrapping, which run without a display: a
// letter keeps its combining marks (U+0300..U+036F), a zero-width joiner joins
// the characters on both sides of it, a surrogate pair is one cluster, runs of
// Hebrew letters are drawn right to left, and every cluster is ClusterWidth
// pixels wide (a tab goes to the next tab stop). Simple enough that a test can
// work out every cluster's place by hand, and far enough from plain text that
// the paths for shaped rows are the ones taken. It counts the rows it lays out.
#pragma once

#include "core/RowLayout.h"
#include "core/WordWrap.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace testref {

// The width of every cluster the fake lays out.
constexpr double ClusterWidth = 10;

class TFakeRowShaper : public core::TRowShaper {
public:
    void ClusterStops(std::u16string_view text, std::vector<std::size_t>& stops) const
    {
        stops.clear();
        for (std::size_t at = 0; at < text.size(); ++at) {
            const bool joins = at > 0 && (IsMark(text[at]) || text[at] == 0x200D || text[at - 1] == 0x200D ||
                                          (text[at] >= 0xDC00 && text[at] < 0xE000));
            if (!joins)
                stops.push_back(at);
        }
    }
    void ShapeRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const override
    {
        ++Calls;
        std::vector<std::size_t> stops;
        ClusterStops(text, stops);
        clusters.clear();
        double x = 0;
        for (std::size_t k = 0; k < stops.size(); ++k) {
            core::TCluster cluster;
            cluster.Start = stops[k];
            cluster.End = k + 1 < stops.size() ? stops[k + 1] : text.size();
            cluster.RightToLeft = IsHebrew(text[cluster.Start]);
            const double width = text[cluster.Start] == u'\t' ? core::TabAdvance(x, tabWidth) : ClusterWidth;
            cluster.Left = x;
            cluster.Right = x + width;
            x += width;
            clusters.push_back(cluster);
        }
        // Runs of Hebrew are mirrored in place: the first letter is drawn rightmost.
        for (std::size_t k = 0; k < clusters.size();) {
            if (!clusters[k].RightToLeft) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < clusters.size() && clusters[end].RightToLeft)
                ++end;
            const double left = clusters[k].Left;
            const double right = clusters[end - 1].Right;
            for (std::size_t j = k; j < end; ++j) {
                const double width = clusters[j].Right - clusters[j].Left;
                const double fromLeft = clusters[j].Left - left;
                clusters[j].Right = right - fromLeft;
                clusters[j].Left = clusters[j].Right - width;
            }
            k = end;
        }
    }

    mutable int Calls = 0;

private:
    static bool IsMark(char16_t unit) { return unit >= 0x0300 && unit < 0x0370; }
    static bool IsHebrew(char16_t unit) { return unit >= 0x05D0 && unit <= 0x05EA; }
};

} // namespace testref

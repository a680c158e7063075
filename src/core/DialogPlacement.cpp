// Where a dialog opens on its monitor.
#include "core/DialogPlacement.h"

#include <algorithm>
#include <climits>

namespace core {

TPoint PlaceDialog(const TRect& monitor, int dialogWidth, int dialogHeight)
{
    // 64-bit intermediates keep extreme sizes from overflowing; the division still
    // truncates toward zero, as the placement rule wants.
    const long long left =
        monitor.Left + (static_cast<long long>(monitor.Width) - dialogWidth) / 2;
    const long long top =
        monitor.Top + (static_cast<long long>(monitor.Height) - dialogHeight) / 3;
    const auto clamp = [](long long v) {
        return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    };
    return TPoint{clamp(left), clamp(top)};
}

} // namespace core

// Separator hiding in menus.
#include "core/MenuSeparators.h"

namespace core {

// A single forward pass drops leading and repeated separators as it meets them; a trailing one
// shows only afterwards.
std::vector<bool> ShownMenuItems(const std::vector<TMenuEntry>& items)
{
    std::vector<bool> shown(items.size(), false);
    bool anyShown = false;
    bool lastWasSeparator = false;
    std::size_t lastShown = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Skipped before the state changes, so separators parted only by invisible items count as
        // adjacent.
        if (!items[i].Visible)
            continue;
        const bool separator = IsSeparator(items[i]);
        if (separator && (!anyShown || lastWasSeparator))
            continue;
        shown[i] = true;
        anyShown = true;
        lastWasSeparator = separator;
        lastShown = i;
    }
    // Clearing one is enough: for A, "-", "-" the loop showed only the first "-".
    if (anyShown && lastWasSeparator)
        shown[lastShown] = false;
    return shown;
}

} // namespace core

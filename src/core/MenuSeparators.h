// Separator hiding in menus: which items of a menu are shown, so that no separator
// stands at an edge of the menu or next to another.
#pragma once

#include "core/MenuEntry.h"

#include <vector>

namespace core {

// Which items to show: invisible items are hidden, and so are separators that would
// stand first, last or right after another shown separator.
std::vector<bool> ShownMenuItems(const std::vector<TMenuEntry>& items);

} // namespace core

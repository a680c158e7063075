// One item of a menu as the menu rules see it (access keys, separators): its
// caption and whether it is visible.
#pragma once

#include <string>

namespace core {

struct TMenuEntry {
    std::string Caption;   // "&Open...", "-" for a separator; UTF-8
    bool Visible = true;
};

inline bool IsSeparator(const TMenuEntry& item) { return item.Caption == "-"; }

} // namespace core

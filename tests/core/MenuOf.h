// A menu written as its captions, for the tests of the menu rules: every entry
// visible, "-" standing for a separator as in the captions themselves.
#pragma once

#include "core/MenuEntry.h"

#include <initializer_list>
#include <vector>

inline std::vector<core::TMenuEntry> Menu(std::initializer_list<const char*> captions)
{
    std::vector<core::TMenuEntry> items;
    for (const char* caption : captions)
        items.push_back(core::TMenuEntry{caption, true});
    return items;
}

// Tests of separator hiding in menus.
#include "core/MenuSeparators.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace core;

namespace {

std::vector<TMenuEntry> Menu(std::initializer_list<const char*> captions)
{
    std::vector<TMenuEntry> items;
    for (const char* caption : captions)
        items.push_back(TMenuEntry{caption, true});
    return items;
}

} // namespace

TEST(ShownMenuItems, HidesSeparatorsAtTheEdgesAndInARow)
{
    const auto shown = [](std::vector<TMenuEntry> items) { return ShownMenuItems(items); };
    const struct {
        std::vector<TMenuEntry> Items;
        std::vector<bool> Expected;
    } cases[] = {
        {{{"-"}, {"A"}, {"-"}, {"B"}}, {false, true, true, true}},
        {{{"A"}, {"-"}, {"B"}, {"-"}}, {true, true, true, false}},
        {{{"A"}, {"-"}, {"-"}, {"B"}}, {true, true, false, true}},
        {{{"A"}, {"-"}, {"X", false}, {"-"}, {"B"}}, {true, true, false, false, true}},
        {{{"A"}, {"-"}, {"X", false}}, {true, false, false}},
        {{{"X", false}, {"-"}, {"A"}}, {false, false, true}},
        {{{"-"}, {"-"}}, {false, false}},
        {{{"A"}, {"-", false}, {"B"}}, {true, false, true}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.Items), c.Expected);

    const auto edit = Menu({"&Undo", "-", "Cu&t", "&Copy", "&Paste", "-", "&Find...",
                            "R&eplace...", "-", "Fonts"});
    EXPECT_EQ(ShownMenuItems(edit), std::vector<bool>(edit.size(), true));
}

// Tests of separator hiding in menus.
#include "MenuOf.h"
#include "core/MenuSeparators.h"

#include <gtest/gtest.h>

using namespace core;

// Checks the one flag per entry that ShownMenuItems returns, in menu order, against small menus
// and one full edit menu.
TEST(ShownMenuItems, HidesSeparatorsAtTheEdgesAndInARow)
{
    const auto shown = [](std::vector<TMenuEntry> items) { return ShownMenuItems(items); };
    const struct {
        std::vector<TMenuEntry> Items;
        // One flag per entry, hidden ones included: in A, -, hidden X, -, B the separators become
        // neighbours, so the first stays and the second goes.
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

    // Each separator here has visible entries on both sides, so all ten flags must be true.
    const auto edit = Menu({"&Undo", "-", "Cu&t", "&Copy", "&Paste", "-", "&Find...",
                            "R&eplace...", "-", "Fonts"});
    EXPECT_EQ(ShownMenuItems(edit), std::vector<bool>(edit.size(), true));
}

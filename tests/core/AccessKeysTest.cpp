// Tests of menu access keys: the key a caption marks, and the completion of the
// keys of a whole menu.
#include "MenuOf.h"
#include "core/AccessKeys.h"

#include <gtest/gtest.h>

using namespace core;

TEST(AccessKeyOf, IsTheCharacterAfterASingleAmpersand)
{
    const struct {
        const char* Caption;
        char Key;
    } cases[] = {
        {"&File", 'F'},
        {"Save &As...", 'A'},
        {"Cu&t", 'T'},
        {"P&rint Setup...", 'R'},
        {"Fonts", 0},
        {"", 0},
        {"Tom && Jerry", 0},          // a literal ampersand is no key
        {"&&Both", 0},
        {"Tom && &Jerry", 'J'},
        {"End&", 0},                  // a trailing ampersand is no key
        {"&&&X", 'X'},
        {"&1 recent", '1'},
        {"&Файл", 0},                 // not representable as one char
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessKeyOf(c.Caption), c.Key) << "caption: " << c.Caption;
}

TEST(CompleteAccessKeys, LeavesTheFileMenuAsWritten)
{
    const auto file = Menu({"&New", "&Open...", "Save &As...", "-", "&Print...",
                            "P&rint Setup...", "-", "&Exit"});
    std::vector<std::string> expected;
    for (const auto& item : file)
        expected.push_back(item.Caption);
    EXPECT_EQ(CompleteAccessKeys(file), expected);
}

TEST(CompleteAccessKeys, GivesFontsTheLetterOBecauseFindTookF)
{
    const auto edit = Menu({"&Undo", "-", "Cu&t", "&Copy", "&Paste", "-", "&Find...",
                            "R&eplace...", "-", "Fonts"});
    const std::vector<std::string> expected = {"&Undo", "-", "Cu&t", "&Copy", "&Paste", "-",
                                               "&Find...", "R&eplace...", "-", "F&onts"};
    EXPECT_EQ(CompleteAccessKeys(edit), expected);
}

TEST(CompleteAccessKeys, CompletesMissingDuplicateAndLiteralOnlyCaptions)
{
    const struct {
        std::vector<TMenuEntry> Items;
        std::vector<std::string> Expected;
    } cases[] = {
        // A duplicate key moves to the next free letter; the old "&" goes.
        {Menu({"&Open", "&Other"}), {"&Open", "O&ther"}},
        // Letters are compared in upper case.
        {Menu({"&abc", "Abc"}), {"&abc", "A&bc"}},
        // Spaces and punctuation are skipped; digits count.
        {Menu({"&A", "... a 2"}), {"&A", "... a &2"}},
        // A literal "&&" stays and never becomes the key.
        {Menu({"&Tom", "Tom && Jerry"}), {"&Tom", "T&om && Jerry"}},
        // Nothing left to take: the caption stays as given.
        {Menu({"&A", "&B", "AB", "&a"}), {"&A", "&B", "AB", "&a"}},
        {Menu({"...", "---"}), {"...", "---"}},
        // A completed key never takes the letter a later item was given.
        {Menu({"Fonts", "&Find"}), {"F&onts", "&Find"}},
        // Non-ASCII letters are not completion candidates.
        {Menu({"&Ж", "Жук x"}), {"&Ж", "Жук &x"}},
        // A trailing "&" is no key, and it is dropped when a key is inserted.
        {Menu({"Go&"}), {"&Go"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompleteAccessKeys(c.Items), c.Expected) << "first caption: " << c.Items[0].Caption;
}

TEST(CompleteAccessKeys, IgnoresInvisibleItemsAndSeparators)
{
    std::vector<TMenuEntry> items = {{"&Find", false}, {"-", true}, {"Fonts", true},
                                    {"Frame", false}};
    const std::vector<std::string> expected = {"&Find", "-", "&Fonts", "Frame"};
    EXPECT_EQ(CompleteAccessKeys(items), expected);
}

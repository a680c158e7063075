// Tests of the small window-free rules: the error box's text, the application title,
// access keys and separators of menus, and where dialogs are placed.
#include "core/Rules.h"

#include <gtest/gtest.h>

#include <climits>

using namespace core;

namespace {

struct TextCase {
    const char* Input;
    const char* Expected;
};

std::vector<MenuEntry> Menu(std::initializer_list<const char*> captions)
{
    std::vector<MenuEntry> items;
    for (const char* caption : captions)
        items.push_back(MenuEntry{caption, true});
    return items;
}

} // namespace

TEST(ErrorBoxText, AppendsAPeriodOnlyAfterCharactersAboveThePeriod)
{
    const TextCase cases[] = {
        {"Failed", "Failed."},
        {"Done.", "Done."},
        {"", ""},
        {"trailing space ", "trailing space "},
        {"ends in -", "ends in -"},          // '-' is 45, below '.'
        {"ends in ,", "ends in ,"},          // ',' is 44
        {"ends in /", "ends in /."},         // '/' is 47, above '.'
        {"ends in 0", "ends in 0."},
        {"tab\t", "tab\t"},
        {"ends in \"", "ends in \""},        // a closing quote is 34
        {"ошибка", "ошибка."},               // a non-ASCII last character
        {"\xE9", "\xE9."},                   // a single-byte code page's letter
        {"Cannot open file \"/tmp/a\". No such file or directory",
         "Cannot open file \"/tmp/a\". No such file or directory."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.Input), c.Expected) << "input: " << c.Input;
}

TEST(ApplicationTitle, IsTheFileNameCutAtTheFirstDotWithTheRestLowerCased)
{
    const TextCase cases[] = {
        {"/x/EDITOR.EXE", "Editor"},
        {"redaktor", "redaktor"},
        {"/usr/bin/Red.Aktor.bin", "Red"},
        {"./A", "A"},
        {"/opt/MyEDITOR", "Myeditor"},
        {"/usr/local/bin/redaktor", "redaktor"},
        {"relative/dir/NOTES2GO", "Notes2go"},
        {".hidden", ""},
        {"/x/.Hidden", ""},
        {"/dir.with.dots/PROG", "Prog"},      // dots in the folder do not count
        {"", ""},
        {"/x/", ""},
        {"eDIT", "edit"},                     // the first character is kept as it is
        {"/x/РЕДАКТОР.bin", "Редактор"},
        {"/x/ÉDITEUR", "Éditeur"},
        {"/x/ΑΒΓ", "Αβγ"},
        {"/x/A\xFF" "B", "A\xFF" "b"},        // a byte that is not UTF-8 is kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationTitle(c.Input), c.Expected) << "path: " << c.Input;
}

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
        std::vector<MenuEntry> Items;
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
    std::vector<MenuEntry> items = {{"&Find", false}, {"-", true}, {"Fonts", true},
                                    {"Frame", false}};
    const std::vector<std::string> expected = {"&Find", "-", "&Fonts", "Frame"};
    EXPECT_EQ(CompleteAccessKeys(items), expected);
}

TEST(ShownMenuItems, HidesSeparatorsAtTheEdgesAndInARow)
{
    const auto shown = [](std::vector<MenuEntry> items) { return ShownMenuItems(items); };
    const struct {
        std::vector<MenuEntry> Items;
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

TEST(PlaceDialog, CentresAcrossWithAThirdOfTheRoomAboveTruncatingTowardZero)
{
    const struct {
        Rect Monitor;
        int Width, Height;
        Point Expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, 400, 300, {760, 260}},
        {{0, 0, 1921, 1081}, 400, 300, {760, 260}},      // 1521/2, 781/3
        {{1920, 0, 1280, 1024}, 401, 301, {2359, 241}},  // 879/2 = 439, 723/3 = 241
        {{-1280, -200, 1280, 1024}, 400, 300, {-840, 41}},
        {{-1281, -7, 1279, 1000}, 400, 301, {-842, 226}},  // 879/2, 699/3
        // A dialog larger than the monitor: the negative room truncates toward zero.
        {{0, 0, 800, 600}, 801, 601, {0, 0}},            // -1/2 and -1/3 are 0
        {{0, 0, 800, 600}, 803, 605, {-1, -1}},          // -3/2 = -1, -5/3 = -1
        {{100, 50, 800, 600}, 1000, 1000, {0, -83}},     // -200/2, -400/3 = -133
        {{-500, -500, 100, 100}, 151, 170, {-525, -523}},
        {{0, 0, 0, 0}, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        const Point p = PlaceDialog(c.Monitor, c.Width, c.Height);
        EXPECT_EQ(p.X, c.Expected.X) << c.Monitor.Left << "," << c.Monitor.Top << " "
                                     << c.Monitor.Width << "x" << c.Monitor.Height;
        EXPECT_EQ(p.Y, c.Expected.Y) << c.Monitor.Left << "," << c.Monitor.Top << " "
                                     << c.Monitor.Width << "x" << c.Monitor.Height;
    }
}

TEST(PlaceDialog, DoesNotOverflowOnExtremeSizes)
{
    const Point p = PlaceDialog({INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}, 0, 0);
    EXPECT_EQ(p.X, INT_MAX);
    EXPECT_EQ(p.Y, INT_MAX);
}

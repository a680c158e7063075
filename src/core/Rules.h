// Small rules of the program that need no window: the error box's text, the
// application title, access-key completion and separator hiding in menus, and the
// placement of dialogs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// The error box's text: "." appended when the text is not empty and its last
// character has a code greater than that of "." (46).
std::string ErrorBoxText(std::string_view message);

// The application title from the executable's path: the file name without its
// folder, cut at the first ".", every character after the first in lower case
// ("/x/EDITOR.EXE" gives "Editor", "redaktor" gives "redaktor").
std::string ApplicationTitle(std::string_view executablePath);

// One menu's items, in order, for access-key completion and separator hiding.
struct MenuEntry {
    std::string Caption;   // "&Open...", "-" for a separator; UTF-8
    bool Visible = true;
};

// The access key of a caption: the upper-cased character after a single "&"
// ("&&" is a literal ampersand), or 0 when there is none.
char AccessKeyOf(std::string_view caption);

// The displayed captions of one menu with access keys completed: among the visible
// items that are not separators, an item without an access key, or with one taken
// by an earlier item, gets the first letter A-Z or digit of its caption (compared in
// upper case) not yet taken, with "&" inserted before it (an old "&" is dropped).
// Captions of separators and invisible items are returned unchanged.
std::vector<std::string> CompleteAccessKeys(const std::vector<MenuEntry>& items);

// Which items to show: invisible items are hidden, and so are separators that would
// stand first, last or right after another shown separator.
std::vector<bool> ShownMenuItems(const std::vector<MenuEntry>& items);

struct Rect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
struct Point {
    int X = 0, Y = 0;
};

// A dialog centred across the monitor with the room above it half the room below:
// left = monitor left + (monitor width - dialog width) / 2,
// top  = monitor top + (monitor height - dialog height) / 3, rounding toward zero.
Point PlaceDialog(const Rect& monitor, int dialogWidth, int dialogHeight);

} // namespace core

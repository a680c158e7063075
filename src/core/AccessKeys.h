// Access keys of menu items: the key a caption marks with "&", and the completion
// that gives every item of a menu a key of its own.
#pragma once

#include "core/MenuEntry.h"

#include <string>
#include <string_view>
#include <vector>

namespace core {

// The access key of a caption: the upper-cased character after a single "&"
// ("&&" is a literal ampersand), or 0 when there is none.
char AccessKeyOf(std::string_view caption);

// The displayed captions of one menu with access keys completed: among the visible
// items that are not separators, an item without an access key, or with one taken
// by an earlier item, gets the first letter A-Z or digit of its caption (compared in
// upper case) not yet taken, with "&" inserted before it (an old "&" is dropped).
// Captions of separators and invisible items are returned unchanged.
std::vector<std::string> CompleteAccessKeys(const std::vector<TMenuEntry>& items);

} // namespace core

// The application title: the name the program shows as the error box's caption,
// its application name and its icon text, made from the executable's file name.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The application title from the executable's path: the file name without its
// folder, cut at the first ".", every character after the first in lower case
// ("/x/EDITOR.EXE" gives "Editor", "redaktor" gives "redaktor").
std::string ApplicationTitle(std::string_view executablePath);

} // namespace core

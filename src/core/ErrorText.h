// The text of the error box: a failure's message, finished with a period where
// the message does not end in one already.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The error box's text: "." appended when the text is not empty and its last
// character has a code greater than that of "." (46).
std::string ErrorBoxText(std::string_view message);

} // namespace core

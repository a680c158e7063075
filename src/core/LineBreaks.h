// Line-break normalisation on loading: every CR LF, lone CR and lone LF becomes
// CR LF, scanning from the first byte. In a double-byte code page a lead byte and
// the byte after it are copied together and never taken as a line break.
#pragma once

#include "core/CodePage.h"

#include <string>
#include <string_view>

namespace core {

std::string NormalizeLineBreaks(std::string_view bytes, const CodePage& codePage);

// The same, replacing the contents of text; avoids a second buffer when the text
// already has only CR LF breaks.
void NormalizeLineBreaksInPlace(std::string& text, const CodePage& codePage);

} // namespace core

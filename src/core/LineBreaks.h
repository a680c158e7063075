// Line-break normalisation on loading: every CR LF, lone CR and lone LF becomes
// CR LF, scanning from the first byte. In a double-byte code page a lead byte and
// the byte after it are copied together and never taken as a line break.
#pragma once

#include "core/CodePage.h"
#include "core/TextBlock.h"

#include <string>
#include <string_view>

namespace core {

std::string NormalizeLineBreaks(std::string_view bytes, const CodePage& codePage);

// The same, replacing the contents of text; avoids a second buffer when the text
// already has only CR LF breaks.
void NormalizeLineBreaksInPlace(std::string& text, const CodePage& codePage);

// The same inside a block: the text grows where it lies, the block is reallocated
// only when its capacity is short of the new breaks. Throws std::bad_alloc, leaving
// the block as it was, when it cannot grow.
void NormalizeLineBreaksInPlace(TextBlock& block, const CodePage& codePage);

} // namespace core

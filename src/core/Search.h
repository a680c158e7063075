// The search behind Find Next: a pattern looked for in the editing area's bytes
// from a position, forwards or backwards, with or without case, whole words only or
// not, never wrapping around.
#pragma once

#include "core/CodePage.h"
#include "core/TextBuffer.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace core {

struct TSearchOptions {
    bool Down = true;          // forwards from `from`; backwards ends before `from`
    bool MatchCase = false;    // off: case folded over the whole of Unicode
    bool WholeWord = false;    // the match neither starts nor ends inside a word
};

struct TSearchMatch {
    std::size_t Start = 0;
    std::size_t Length = 0;
};

// Looks for pattern (bytes in the same code page) in text. Down: the first match
// starting at or after from. Up: the last match ending at or before from. Matches
// start on character boundaries. An empty pattern finds nothing.
std::optional<TSearchMatch> FindText(std::string_view text, std::size_t from,
                                    std::string_view pattern, const TSearchOptions& options,
                                    const TCodePage& codePage);

// The same over the text of a buffer, in its code page, as Find Next does it:
// block by block where the text lies, without joining it into one string and
// without moving anything.
std::optional<TSearchMatch> FindText(const TTextBuffer& buffer, std::size_t from, std::string_view pattern,
                                    const TSearchOptions& options);

} // namespace core

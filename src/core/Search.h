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

// What a search cost: the bytes of the text it looked at, each counted every time it
// was looked at (scanned for a place where a match may start, compared with the
// pattern, decoded beside a match for the word test, copied across a boundary
// between blocks). A search that scans any stretch more than once shows it here, so
// tests can bound the work by the text's length. Counting costs an addition per
// stretch scanned or character compared, never one per byte.
struct TSearchCost {
    std::size_t BytesLooked = 0;
};

// Looks for pattern (bytes in the same code page) in text. Down: the first match
// starting at or after from. Up: the last match ending at or before from. Matches
// start on character boundaries. An empty pattern finds nothing.
// The cost, when asked for, is added to *cost.
std::optional<TSearchMatch> FindText(std::string_view text, std::size_t from,
                                    std::string_view pattern, const TSearchOptions& options,
                                    const TCodePage& codePage, TSearchCost* cost = nullptr);

// The same over the text of a buffer, in its code page, as Find Next does it:
// block by block where the text lies, without joining it into one string and
// without moving anything.
std::optional<TSearchMatch> FindText(const TTextBuffer& buffer, std::size_t from, std::string_view pattern,
                                    const TSearchOptions& options, TSearchCost* cost = nullptr);

} // namespace core

// Line-break normalisation on loading: every CR LF, lone CR and lone LF becomes
// CR LF, scanning from the first byte. In a double-byte code page a lead byte and
// the byte after it are copied together and never taken as a line break.
#pragma once

#include "core/CodePage.h"
#include "core/TextBlock.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

std::string NormalizeLineBreaks(std::string_view bytes, const TCodePage& codePage);
// The same, taking the string over: one that needs no change is handed back as it is.
std::string NormalizeLineBreaksTaking(std::string&& bytes, const TCodePage& codePage);

// The same inside a block: the text grows where it lies, the block is reallocated
// only when its capacity is short of the new breaks. Throws std::bad_alloc, leaving
// the block as it was, when it cannot grow.
void NormalizeLineBreaksInPlace(TTextBlock& block, const TCodePage& codePage);

// Loading a file a piece at a time: where normalising puts a byte in, an '\r'
// before a lone LF or an '\n' after a lone CR.
struct TLineBreakInsert {
    std::size_t At;
    char Byte;
};

// Looks at text from the offset from on (the bytes before it are in place and
// only looked back at in a double-byte code page) for the first zero byte and the
// breaks that grow. A CR in the last byte counts as lone, so a caller that reads
// on holds such a CR back for the next piece. Returns the offset of the first zero
// byte, or text.size(); inserts receives, in order, the inserts before it.
// lineFeeds, when given, receives the count of LF bytes from from to the returned
// offset, found on the way, for a single-byte code page; NotCounted for a
// double-byte one, whose trail bytes are not told apart here.
inline constexpr std::size_t NotCounted = static_cast<std::size_t>(-1);
std::size_t ScanLoadedText(std::string_view text, std::size_t from, const TCodePage& codePage,
                           std::vector<TLineBreakInsert>& inserts, std::size_t* lineFeeds = nullptr);

// Moves a single-byte text down while turning its lone breaks into CR LF, 32
// bytes at a time: from src[from] on, to out, which lies distance bytes below
// src + from (src[from - 1], the byte before, is read; from > 0). It stops before
// a step that holds a zero byte, once fewer than 64 bytes are left before limit,
// and once out has come within 96 bytes of what is still to be read, as a step
// writes up to 32 bytes past its end. It never ends between a CR and its LF.
// Without AVX2 it does nothing. Returns how far it read and wrote, and the LFs
// of the text it wrote.
struct TExpandedDown {
    std::size_t Read = 0;
    std::size_t Written = 0;
    std::size_t LineFeeds = 0;
};
TExpandedDown ExpandDown(const char* src, std::size_t from, std::size_t limit, char* out, std::size_t distance);

// Carries out the inserts in the size bytes at data, which has room for
// inserts.size() more. Every byte moves at most once, and only those after the
// first insert.
void ApplyInserts(char* data, std::size_t size, const std::vector<TLineBreakInsert>& inserts);

// Copies the bytes src[from, end) to out with the inserts (found in them, in
// order) put in, where out lies below src + from by more than the inserts add
// (the ranges may overlap): every byte goes down, so none is overwritten before
// it has moved.
void MoveDownWithInserts(char* out, const char* src, std::size_t from, std::size_t end,
                         const std::vector<TLineBreakInsert>& inserts);

// How many of the inserts are LFs.
std::size_t InsertedLineFeeds(const std::vector<TLineBreakInsert>& inserts);

} // namespace core

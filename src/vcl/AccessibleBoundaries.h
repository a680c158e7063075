// The boundaries of the accessible text: the piece at, before and after a place
// for every kind of boundary that AT-SPI asks about, in bytes of the buffer. A
// character is a grapheme cluster and a word follows the word classes, both by
// the core's rules (Graphemes.h, WordClasses.h), the same that the caret and
// Ctrl+Right follow, so that a screen reader is told of the characters and
// words that the keys step over.
#pragma once

#include <QAccessible>

#include <cstddef>
#include <optional>

class TMemo;

// A piece of the text in bytes.
struct TAccessibleSpan {
    std::size_t From = 0;
    std::size_t To = 0;
};

class TAccessibleBoundaries {
public:
    explicit TAccessibleBoundaries(const TMemo& memo) : FMemo(memo) {}

    // The piece that holds pos, for every kind of boundary: a character (a whole
    // grapheme cluster), a word as AT-SPI's word-start unit has it (from the
    // start of a word to the start of the next, the gap after it included; Qt's
    // bridge asks for that unit by WordBoundary), a line (the row of the wrap
    // layout, with the line break after the last row of a line), a sentence
    // (taken as a line), a paragraph (a logical line) and the whole text.
    // Nothing for a character at the end of the text.
    std::optional<TAccessibleSpan> At(std::size_t pos, QAccessible::TextBoundaryType type) const;
    // The piece before the one that holds pos: nothing at the text's start, an
    // empty piece at 0 when the one that holds pos is the first.
    std::optional<TAccessibleSpan> Before(std::size_t pos, QAccessible::TextBoundaryType type) const;
    // The piece after the one that holds pos: nothing when that one ends the text.
    std::optional<TAccessibleSpan> After(std::size_t pos, QAccessible::TextBoundaryType type) const;

private:
    TAccessibleSpan SpanAt(std::size_t pos, QAccessible::TextBoundaryType type) const;
    TAccessibleSpan WordAt(std::size_t pos) const;
    std::size_t WithBreak(std::size_t end) const;

    const TMemo& FMemo;
};

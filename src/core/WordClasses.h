// The classes of characters that word motion stops between: the one rule that
// Ctrl+Left, Ctrl+Right and the double click (TextPositions.cpp) and the words
// that the accessible text hands to screen readers both follow. Letters,
// digits, the underscore and every character beyond ASCII are word characters,
// other printable ASCII is punctuation, spaces and tabs are space, and a line
// break is a class of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

enum class TWordClass : std::uint8_t { Space, Break, Word, Punct };

// The class of the character (of the code page) whose first byte is first and
// which is length bytes long; CR LF is one character of two bytes.
constexpr TWordClass WordClassOf(unsigned char first, std::size_t length)
{
    if (length >= 2)
        return first == '\r' ? TWordClass::Break : TWordClass::Word;
    if (first == ' ' || first == '\t')
        return TWordClass::Space;
    if (first == '\r' || first == '\n')
        return TWordClass::Break;
    const bool word = (first >= '0' && first <= '9') || (first >= 'a' && first <= 'z') ||
                      (first >= 'A' && first <= 'Z') || first == '_' || first >= 0x80;
    return word ? TWordClass::Word : TWordClass::Punct;
}

} // namespace core

// The character rules of Find: which characters are the same when case does not
// matter, and which characters make up words for whole-word matching.
#pragma once

namespace core {

// The folded form of a character: lower(upper(c)) in the C.UTF-8 locale (or
// en_US.UTF-8 when that is missing; ASCII only when neither exists), so that "Σ",
// "σ" and "ς" fold together, and "ſ" and the Kelvin sign with "s" and "k". A lone
// surrogate (a byte that is no character) folds to itself. ASCII is folded here,
// inline, because Find folds every character it compares.
char32_t FoldCaseBeyondAscii(char32_t code);
inline char32_t FoldCase(char32_t code)
{
    if (code < 0x80)
        return (code >= 'A' && code <= 'Z') ? code + 0x20 : code;
    return FoldCaseBeyondAscii(code);
}

// True for an ASCII letter, digit or underscore, and for any other character that
// the same locale calls alphanumeric; never for a lone surrogate.
bool IsWordChar(char32_t code);

} // namespace core

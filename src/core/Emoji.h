// Which text is drawn as an emoji picture, in colour, rather than as a symbol of
// the text fonts: characters whose default presentation is emoji, and the
// sequences that make a picture of a character (the emoji variation selector,
// skin tone modifiers, keycaps, flags, tag sequences, pictures joined by a
// zero-width joiner). The painter draws these with the colour emoji font and
// the wrap measures them with its advance; the rest of the text keeps its fonts.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace core {

// Emoji_Presentation=Yes: a picture even without a variation selector.
bool HasEmojiPresentation(char32_t ch);
// Emoji=Yes: may become a picture in a sequence (digits, #, * and the symbols
// whose default presentation is text among them).
bool IsEmoji(char32_t ch);

// A piece [Start, End) of UTF-16 text.
struct TTextSpan {
    std::size_t Start = 0;
    std::size_t End = 0;
};

// Replaces spans with the pieces of text (UTF-16 units, ascending, neither
// touching nor overlapping: adjacent pictures form one span) that are drawn as
// emoji pictures. A character followed by the text variation selector U+FE0E
// stays text.
void EmojiPictures(std::u16string_view text, std::vector<TTextSpan>& spans);

} // namespace core

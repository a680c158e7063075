// Which text is drawn as an emoji picture: the presentation of single
// characters at the edges of the property tables, and the pieces of text that
// sequences make pictures of.
#include "core/Emoji.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two table-driven suites share one pattern: a row holds an input, the expected answer and a name,
// and a single test body checks every row. The first suite asks about one code point at a time
// through HasEmojiPresentation and IsEmoji. The second hands a whole UTF-16 string to
// EmojiPictures and compares the spans it fills in. Row names become test names, so within a suite
// they must be unique and free of spaces and punctuation.
struct CharCase {
    const char* Name;
    // A full code point, since rows such as 0x1F600 do not fit in one UTF-16 unit.
    char32_t Ch;
    bool Presentation;  // Emoji_Presentation
    bool Emoji;         // Emoji
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CharCase; otherwise a failing row is shown as raw bytes.
void PrintTo(const CharCase& row, std::ostream* os) { *os << row.Name; }

class EmojiChar : public ::testing::TestWithParam<CharCase> {};

TEST_P(EmojiChar, HasTheUnicodeProperties)
{
    EXPECT_EQ(core::HasEmojiPresentation(GetParam().Ch), GetParam().Presentation);
    EXPECT_EQ(core::IsEmoji(GetParam().Ch), GetParam().Emoji);
}

// Digits and '#' have the Emoji property without the presentation one, so IsEmoji alone does not
// mean a picture. The neighbours 0x1FAF8 and 0x1FAF9 pin the exact end of a range.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmojiChar,
    ::testing::Values(CharCase{"LatinLetter", U'a', false, false}, CharCase{"Digit", U'7', false, true},
                      CharCase{"NumberSign", U'#', false, true}, CharCase{"CopyrightSign", 0xA9, false, true},
                      CharCase{"HebrewLetter", 0x05D0, false, false}, CharCase{"Watch", 0x231A, true, true},
                      CharCase{"WhiteSmilingFace", 0x263A, false, true},
                      CharCase{"HeavyBlackHeart", 0x2764, false, true},
                      CharCase{"HighVoltage", 0x26A1, true, true}, CharCase{"RegionalIndicatorA", 0x1F1E6, true, true},
                      CharCase{"GrinningFace", 0x1F600, true, true}, CharCase{"ThumbsUp", 0x1F44D, true, true},
                      CharCase{"SkinToneModifier", 0x1F3FD, true, true},
                      CharCase{"LastPictureOfUnicode15", 0x1FAF8, true, true},
                      CharCase{"PastTheLastPicture", 0x1FAF9, false, false},
                      CharCase{"CjkIdeograph", 0x4E2D, false, false}, CharCase{"EmojiSelector", 0xFE0F, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

struct PictureCase {
    const char* Name;
    std::u16string Text;
    // Start and end offsets, the end exclusive, in text order. In "a\U0001F600b" the surrogate
    // pair fills units 1 and 2, giving {1, 3}.
    std::vector<std::pair<std::size_t, std::size_t>> Pictures;   // UTF-16 units
};

void PrintTo(const PictureCase& row, std::ostream* os) { *os << row.Name; }

class EmojiPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(EmojiPictures, CoverWholeSequencesAndNothingElse)
{
    std::vector<core::TTextSpan> spans;
    core::EmojiPictures(GetParam().Text, spans);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // Plain pairs can be compared and printed by GoogleTest without any operators on TTextSpan.
    for (const core::TTextSpan& span : spans)
        found.emplace_back(span.Start, span.End);
    // Comparing the whole list also fails on an extra, split or misordered span.
    EXPECT_EQ(found, GetParam().Pictures);
}

// The family is three surrogate pairs and two joiners, 3 * 2 + 2 = 8 units, so the '!' at 8 stays
// outside. In the last row the space ends the \x escape, which would otherwise take the 'a' as
// another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmojiPictures,
    ::testing::Values(
        PictureCase{"PlainTextHasNone", u"abc 123 \u05E9\u05DC\u05D5\u05DD", {}},
        PictureCase{"APictureByDefault", u"a\U0001F600b", {{1, 3}}},
        PictureCase{"ThumbsUpWithASkinTone", u"a\U0001F44D\U0001F3FDb", {{1, 5}}},
        // A text-default symbol becomes a picture with any of the five tones, the
        // darkest (the last of the range) as much as the lightest.
        PictureCase{"ATextHandWithTheLightestTone", u"\u261D\U0001F3FB", {{0, 3}}},
        PictureCase{"ATextHandWithTheDarkestTone", u"\u261D\U0001F3FF", {{0, 3}}},
        PictureCase{"ATextSymbolWithTheEmojiSelector", u"a\u263A\uFE0Fb", {{1, 3}}},
        PictureCase{"ATextSymbolAloneStaysText", u"a\u263Ab", {}},
        PictureCase{"APictureWithTheTextSelectorStaysText", u"a\U0001F600\uFE0Eb", {}},
        PictureCase{"AKeycapTakesItsDigit", u"a1\uFE0F\u20E3b", {{1, 4}}},
        PictureCase{"AKeycapWithoutTheSelector", u"#\u20E3", {{0, 2}}},
        PictureCase{"ADigitWithTheSelectorAloneStaysText", u"1\uFE0F", {}},
        PictureCase{"AFlag", u"\U0001F1EB\U0001F1F7.", {{0, 4}}},
        PictureCase{"AJoinedFamily", u"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {{0, 8}}},
        PictureCase{"AFlagJoinedAfterASelector", u"\U0001F3F3\uFE0F\u200D\U0001F308", {{0, 6}}},
        PictureCase{"ATagSequence",
                    u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F x", {{0, 14}}},
        PictureCase{"AJoinerBeforeADigitEndsThePicture", u"\U0001F600\u200D1", {{0, 2}}},
        PictureCase{"PicturesSideBySideMakeOneSpan", u"\U0001F600\U0001F44D a \u231A", {{0, 4}, {7, 8}}},
        PictureCase{"ALoneSurrogateIsNoPicture", u"\xD83D a", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

// The text handed to other programs (ToDesktopText): UTF-8 decoded in blocks
// must give exactly the units that the code page's own decoding gives, with CR
// LF as LF and every undecodable byte as U+FFFD, wherever a character, a CR LF
// or a bad byte falls against the blocks and against the pieces. And the text
// taken from them (ForeignToCodePage), scanned in blocks for lone byte marks.
#include "vcl/Strings.h"

#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the text for another program is, by the code page's decoding of the
// whole text at once.
std::u16string Expected(std::string_view bytes, const core::TCodePage& codePage)
{
    std::u16string units;
    codePage.Decode(bytes, units);
    std::u16string out;
    char16_t previous = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') {
            previous = unit;
            continue;
        }
        out += core::IsEscapedByteAfter(previous, unit) ? char16_t(0xFFFD) : unit;
        previous = unit;
    }
    return out;
}

std::u16string Units(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

std::u16string Desktop(std::string_view bytes)
{
    return Units(ToDesktopText(bytes, core::TCodePage::Utf8()));
}

// The same bytes as pieces cut at the given places.
std::u16string DesktopInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts)
{
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        pieces.push_back(bytes.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(bytes.substr(from));
    return Units(ToDesktopText(std::span<const std::string_view>(pieces), core::TCodePage::Utf8()));
}

struct TDesktopCase {
    const char* Name;
    std::string Bytes;
    std::u16string Units;
};

TEST(ToDesktopText, GivesTheUnitsOfEachCase)
{
    const std::vector<TDesktopCase> cases = {
        {"ascii", "plain words", u"plain words"},
        {"crlf becomes lf", "a\r\nb\r\n", u"a\nb\n"},
        {"lone cr stays", "a\rb\r", u"a\rb\r"},
        {"cr cr lf", "a\r\r\nb", u"a\r\nb"},
        {"cyrillic block", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80!!",
         u"привет мир!!"},
        {"devanagari block", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 abcdefgh",
         u"नमस्ते abcdefgh"},
        {"hangul at the surrogate edge", "\xED\x9F\xBB\xED\x9F\xBB\xED\x9F\xBB\xED\x9F\xBB\xED\x9F\xBB\xED\x9F\xBB",
         u"\uD7FB\uD7FB\uD7FB\uD7FB\uD7FB\uD7FB"},
        {"encoded surrogate is three bad bytes", "abcdefgh\xED\xA0\x80ijklmnopq", u"abcdefgh\uFFFD\uFFFD\uFFFDijklmnopq"},
        {"overlong three bytes", "\xD0\xB0\xD0\xB0\xE0\x80\xAF\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0",
         u"аа\uFFFD\uFFFD\uFFFDаааа"},
        {"overlong two bytes", "\xD0\xB0\xC0\xAF\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0",
         u"а\uFFFD\uFFFDаааааа"},
        {"lone continuation in a run", "\xD0\xB0\xD0\xB0\xD0\xB0\x80\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0",
         u"ааа\uFFFDаааа"},
        {"lead without its continuation", "\xD0\xB0\xD0\xB0\xD0 \xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0",
         u"аа\uFFFD аааа"},
        {"three-byte lead cut short", "\xE0\xA4\xA8\xE0\xA4 \xE0\xA4\xA8\xE0\xA4\xA8\xE0\xA4\xA8",
         u"न\uFFFD\uFFFD ननन"},
        {"four-byte character in a run", "\xD0\xB0\xD0\xB0\xF0\x9F\x98\x80\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0",
         u"аа\U0001F600аааа"},
        {"bytes that lead nothing", "\xD0\xB0\xF5\xFF\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0", u"а\uFFFD\uFFFDааааа"},
        {"cr lf in an ascii block", "0123456789\r\nabcdefghijklmnopqrstuvwxyz", u"0123456789\nabcdefghijklmnopqrstuvwxyz"},
        {"two cr lf in an ascii block", "0123\r\n456789\r\nabcdefghijklmnopqrstuvwxyz", u"0123\n456789\nabcdefghijklmnopqrstuvwxyz"},
        {"cr lf at the end of a block", "0123456789abcd\r\nefghijklmnopqrstuvwxyz", u"0123456789abcd\nefghijklmnopqrstuvwxyz"},
        {"cr lf inside a run", "\xD0\xB0\xD0\xB0\r\n\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0\xD0\xB0", u"аа\nааааа"},
        {"cut short at the end", "abc\xE0\xA4", u"abc\uFFFD\uFFFD"},
    };
    for (const TDesktopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Desktop(c.Bytes), c.Units);
        EXPECT_EQ(Desktop(c.Bytes), Expected(c.Bytes, core::TCodePage::Utf8()));
    }
}

// A character or a bad byte at every place against the blocks: after 0 to 40
// bytes of ASCII, so that it starts at each byte of a block, ends at each, and
// straddles two; followed by a run of its own kind and then by ASCII.
TEST(ToDesktopText, DecodesEveryCharacterAtEveryPlaceInABlock)
{
    const std::vector<std::string> kinds = {
        "\xD0\xB4",           "\xD7\x90",         "\xE0\xA4\x95",    "\xE0\xB8\x81",     "\xEA\xB0\x80",
        "\xE4\xB8\xAD",       "\xEF\xBF\xBD",     "\xF0\x9F\x98\x80", "\x80",            "\xC1\xBF",
        "\xE0\x9F\xBF",       "\xED\xA0\x80",     "\xE4\xB8",         "\xD0",            "\r\n",
        "\r",                 "\xF4\x90\x80\x80",
    };
    for (const std::string& kind : kinds) {
        for (std::size_t before = 0; before <= 40; ++before) {
            for (const char* after : {"", "a", "\xD0\xB4", "\xE4\xB8\xAD"}) {
                std::string bytes(before, 'x');
                bytes += kind;
                for (int k = 0; k < 12; ++k)
                    bytes += after;
                bytes += kind;
                bytes += "tail of ascii words";
                SCOPED_TRACE(::testing::Message() << "kind " << ::testing::PrintToString(kind) << " after "
                                                  << before << " bytes, then " << ::testing::PrintToString(after));
                ASSERT_EQ(Desktop(bytes), Expected(bytes, core::TCodePage::Utf8()));
            }
        }
    }
}

// Texts drawn from pieces of every script, CR LF and bad bytes, as one piece
// and cut into pieces anywhere: inside a character, between CR and LF, into
// pieces of a byte or two.
TEST(ToDesktopText, DecodesMixedTextInAnyPieces)
{
    const std::vector<std::string> parts = {
        "a",    " ",        "word ",        "\r\n", "\r",   "\n",   "\xD0\xB4",     "\xCE\xB1",         "\xD7\x90",
        "\xD8\xB9", "\xE0\xA4\x95", "\xE0\xA5\x8D", "\xE0\xB8\x81", "\xEA\xB0\x80", "\xE4\xB8\xAD", "\xED\x9F\xBF",
        "\xF0\x9F\x98\x80", "\x80", "\xBF", "\xC0", "\xC2", "\xE0", "\xE0\xA4", "\xED\xA0\x80", "\xF0\x9F", "\xFF",
    };
    std::mt19937 random(20270104);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int count = 1 + static_cast<int>(random() % 60);
        for (int k = 0; k < count; ++k) {
            // Mostly letters of one script, as real text is, now and then anything.
            const std::size_t part = random() % 4 == 0 ? random() % parts.size() : 6 + round % 9;
            bytes += parts[part];
        }
        const std::u16string expected = Expected(bytes, core::TCodePage::Utf8());
        SCOPED_TRACE(::testing::PrintToString(bytes));
        ASSERT_EQ(Desktop(bytes), expected);
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < bytes.size(); at += 1 + random() % 5)
            cuts.push_back(at);
        ASSERT_EQ(DesktopInPieces(bytes, cuts), expected);
        if (bytes.size() > 1) {
            const std::size_t cut = 1 + random() % (bytes.size() - 1);
            ASSERT_EQ(DesktopInPieces(bytes, {cut}), expected);
        }
    }
}

// A lone unit in the range of our byte marks cannot come from another program
// as a byte of ours: it is written as "?", wherever it falls in the blocks the
// scan reads; the second half of a surrogate pair in the same range is a
// character like any other.
TEST(ForeignToCodePage, WritesALoneByteMarkAsAQuestionMarkAnywhere)
{
    for (std::size_t before = 0; before <= 20; ++before) {
        for (const char16_t mark : {char16_t(0xDC80), char16_t(0xDCFF)}) {
            SCOPED_TRACE(::testing::Message() << "after " << before << " units, mark " << int(mark));
            const std::u16string lead(before, u'x');
            const std::u16string lone = lead + mark + u"\u0434 tail of the text";
            EXPECT_EQ(ForeignToCodePage(QString::fromStdU16String(lone), core::TCodePage::Utf8()),
                      std::string(before, 'x') + "?\xD0\xB4 tail of the text");
            // U+D83D U+DC80 is U+1F480; U+D83D U+DCFF is U+1F4FF.
            const std::u16string pair = lead + char16_t(0xD83D) + mark + u" tail";
            EXPECT_EQ(ForeignToCodePage(QString::fromStdU16String(pair), core::TCodePage::Utf8()),
                      std::string(before, 'x') + (mark == 0xDC80 ? "\xF0\x9F\x92\x80" : "\xF0\x9F\x93\xBF") + " tail");
            // One lone mark and one in a pair, in the same block of units.
            const std::u16string both = lead + char16_t(0xD83D) + mark + u"ab" + mark + u"cdefghijk";
            EXPECT_EQ(ForeignToCodePage(QString::fromStdU16String(both), core::TCodePage::Utf8()),
                      std::string(before, 'x') + (mark == 0xDC80 ? "\xF0\x9F\x92\x80" : "\xF0\x9F\x93\xBF") +
                          "ab?cdefghijk");
        }
    }
    EXPECT_EQ(ForeignToCodePage(QString::fromStdU16String(u"\xDC80"), core::TCodePage::Utf8()), "?");
    EXPECT_EQ(ForeignToCodePage(QString::fromStdU16String(u"plain text of no marks"), core::TCodePage::Utf8()),
              "plain text of no marks");
}

TEST(ToDesktopText, KeepsTheCodePagePathOfOtherCodePages)
{
    const auto cp1251 = core::TCodePage::ForName("CP1251");
    const std::string bytes = "\xEF\xF0\xE8\r\n\xE2\xE5\xF2\r";
    EXPECT_EQ(Units(ToDesktopText(bytes, *cp1251)), u"при\nвет\r");
}

} // namespace

// Fuzz target: decoding then encoding gives back the same bytes, for UTF-8, a
// single-byte set and a double-byte set; the offset map is consistent and the
// character boundaries found backwards agree with those found forwards. The
// single-byte sets decode and encode as their charts, written out by hand, say,
// text made of GBK pairs from the hand-written list decodes to the listed
// characters, and UTF-8 decodes as a second decoder of its own says.
#include "core/CodePage.h"
#include "../tests/support/CodePageReference.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

const core::TCodePage& Gbk()
{
    static const auto gbk = core::TCodePage::ForName("GBK");
    return *gbk;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The bytes against a chart both ways: decoding them, and encoding the input read
// as UTF-16 code units (which holds characters the chart lacks, surrogates and
// escaped bytes).
void CheckAgainstChart(const core::TCodePage& codePage, const testref::TSingleByteChart& chart,
                       std::string_view bytes)
{
    std::u16string units;
    codePage.Decode(bytes, units);
    Check(units == testref::ChartDecode(chart, bytes));
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    Check(codePage.Encode(wide) == testref::ChartEncode(chart, wide));
}

// Every input byte picks ASCII (below 0x80) or a listed GBK pair: the text made of
// them must decode to exactly the listed characters, each unit mapped to the start
// of its character, and encode back.
void CheckListedGbkPairs(std::string_view choices)
{
    constexpr std::size_t count = std::size(testref::GbkPairs);
    std::string bytes;
    std::u16string expected;
    std::vector<std::uint32_t> expectedOffsets;
    for (const char choice : choices) {
        const auto c = static_cast<unsigned char>(choice);
        expectedOffsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        if (c < 0x80) {
            bytes += choice;
            expected += char16_t(c);
        } else {
            const testref::TGbkPair& pair = testref::GbkPairs[(c - 0x80) % count];
            bytes += static_cast<char>(pair.Lead);
            bytes += static_cast<char>(pair.Trail);
            expected += pair.Unit;
        }
    }
    expectedOffsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    std::u16string units;
    std::vector<std::uint32_t> offsets;
    Gbk().Decode(bytes, units, &offsets);
    Check(units == expected);
    Check(offsets == expectedOffsets);
    Check(Gbk().Encode(expected) == bytes);
}

// A second UTF-8 decoder, written from the table of well-formed byte sequences
// (Unicode, chapter 3): for each lead byte the range its second byte must lie in,
// then plain continuation bytes. A byte that starts no well-formed sequence is one
// character of its own, the lone surrogate U+DC00 + byte, as the code page keeps it.
void ReferenceUtf8(std::string_view bytes, std::u16string& units, std::vector<std::uint32_t>& offsets)
{
    struct TLead {
        unsigned char First, Last;           // lead bytes of this row
        unsigned char SecondLow, SecondHigh;
        int Length;
    };
    static constexpr TLead rows[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = lead < 0x80 ? 1 : 0;
        for (const TLead& row : rows) {
            if (lead < row.First || lead > row.Last || i + row.Length > bytes.size())
                continue;
            bool ok = true;
            for (int k = 1; k < row.Length; ++k) {
                const auto b = static_cast<unsigned char>(bytes[i + k]);
                const unsigned char low = k == 1 ? row.SecondLow : 0x80, high = k == 1 ? row.SecondHigh : 0xBF;
                ok = ok && b >= low && b <= high;
            }
            if (ok)
                length = row.Length;
        }
        char32_t code = 0;
        if (length == 0) {
            code = 0xDC00 + lead;
            length = 1;
        } else if (length == 1) {
            code = lead;
        } else {
            code = lead & (0x7F >> length);
            for (int k = 1; k < length; ++k)
                code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        if (code >= 0x10000) {
            units += char16_t(0xD800 + ((code - 0x10000) >> 10));
            units += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            offsets.push_back(static_cast<std::uint32_t>(i));
        } else {
            units += char16_t(code);
        }
        offsets.push_back(static_cast<std::uint32_t>(i));
        i += static_cast<std::size_t>(length);
    }
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
}

} // namespace

// The first byte picks UTF-8, CP1251, GBK, ISO-8859-15, or the listed GBK pairs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const auto cp1251 = core::TCodePage::ForName(testref::SingleByteCharts[0].CodePageName);
    static const auto latin9 = core::TCodePage::ForName(testref::SingleByteCharts[1].CodePageName);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const core::TCodePage* picked = nullptr;
    switch (data[0] % 5) {
    case 0: picked = &core::TCodePage::Utf8(); break;
    case 1:
        picked = cp1251.get();
        CheckAgainstChart(*picked, testref::SingleByteCharts[0], bytes);
        break;
    case 2: picked = &Gbk(); break;
    case 3:
        picked = latin9.get();
        CheckAgainstChart(*picked, testref::SingleByteCharts[1], bytes);
        break;
    default: CheckListedGbkPairs(bytes); return 0;
    }
    const core::TCodePage& codePage = *picked;

    std::u16string units;
    std::vector<std::uint32_t> offsets;
    codePage.Decode(bytes, units, &offsets);
    if (&codePage == &core::TCodePage::Utf8()) {
        std::u16string expected;
        std::vector<std::uint32_t> expectedOffsets;
        ReferenceUtf8(bytes, expected, expectedOffsets);
        Check(units == expected);
        Check(offsets == expectedOffsets);
    }
    Check(codePage.Encode(units) == bytes);
    Check(offsets.size() == units.size() + 1);
    Check(offsets.back() == bytes.size());
    for (std::size_t i = 1; i < offsets.size(); ++i)
        Check(offsets[i - 1] <= offsets[i]);

    // Forward walk gives the character starts; the backward step must find them too.
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < bytes.size(); pos = codePage.NextCharStart(bytes, pos)) {
        starts.push_back(pos);
        Check(codePage.IsCharStart(bytes, pos));
    }
    for (std::size_t i = starts.size(); i-- > 0;) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
        Check(codePage.PrevCharStart(bytes, end) == starts[i]);
    }
    return 0;
}

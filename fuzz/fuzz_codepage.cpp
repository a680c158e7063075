// Fuzz target: decoding then encoding gives back the same bytes, for UTF-8, a
// single-byte set and a double-byte set; the offset map is consistent and the
// character boundaries found backwards agree with those found forwards. The
// single-byte sets decode and encode as their charts, written out by hand, say,
// and text made of GBK pairs from the hand-written list decodes to the listed
// characters.
#include "core/CodePage.h"
#include "../tests/core/CodePageReference.h"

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

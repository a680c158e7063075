// Fuzz target: decoding then encoding gives back the same bytes, for UTF-8, a
// single-byte set and a double-byte set; the offset map is consistent and the
// character boundaries found backwards agree with those found forwards.
#include "core/CodePage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const core::CodePage& PickCodePage(unsigned char selector)
{
    static const auto cp1251 = core::CodePage::ForName("CP1251");
    static const auto gbk = core::CodePage::ForName("GBK");
    switch (selector % 3) {
    case 0: return core::CodePage::Utf8();
    case 1: return *cp1251;
    default: return *gbk;
    }
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const core::CodePage& codePage = PickCodePage(data[0]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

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

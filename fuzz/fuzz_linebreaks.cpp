// Fuzz target: line-break normalisation against a straightforward reference, in
// UTF-8 and in a double-byte code page. The first input byte picks the code page.
#include "core/CodePage.h"
#include "core/LineBreaks.h"
#include "core/TextBlock.h"
#include "../tests/core/LineBreaksReference.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const core::CodePage& PickCodePage(unsigned char selector)
{
    static const auto gbk = core::CodePage::ForName("GBK");
    return (selector & 1) ? *gbk : core::CodePage::Utf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const core::CodePage& codePage = PickCodePage(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string expected = testref::ReferenceLineBreaks(input, codePage);
    if (core::NormalizeLineBreaks(input, codePage) != expected)
        std::abort();
    std::string inPlace(input);
    core::NormalizeLineBreaksInPlace(inPlace, codePage);
    if (inPlace != expected)
        std::abort();
    // The block is given no room to spare, then a little, then plenty, so that
    // growing it and expanding inside it are both checked.
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}, input.size() + 1}) {
        core::TextBlock block = core::TextBlock::Copy(input, extra);
        core::NormalizeLineBreaksInPlace(block, codePage);
        if (block.View() != expected)
            std::abort();
    }
    return 0;
}

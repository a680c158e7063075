// Fuzz target: line-break normalisation against a straightforward reference, in
// UTF-8 and in a double-byte code page. The first input byte picks the code page.
#include "core/CodePage.h"
#include "core/LineBreaks.h"
#include "core/TextFileReaderTuning.h"
#include "core/TextBlock.h"
#include "../tests/support/LineBreaksReference.h"

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const core::TCodePage& PickCodePage(unsigned char selector)
{
    static const auto gbk = core::TCodePage::ForName("GBK");
    return (selector & 1) ? *gbk : core::TCodePage::Utf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const core::TCodePage& codePage = PickCodePage(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string expected = testref::ReferenceLineBreaks(input, codePage);
    if (core::NormalizeLineBreaks(input, codePage) != expected)
        std::abort();
    // The file loader, in pieces of a size taken from the first byte, ends the text
    // at its first zero byte (which it keeps as the sign of the cut) and normalises
    // what comes before it the same way.
    {
        static const std::string path = [] {
            char pattern[] = "/tmp/redaktor-fuzz-linebreaks-XXXXXX";
            const int fd = ::mkstemp(pattern);
            if (fd < 0)
                std::abort();
            ::close(fd);
            // Removed when the run ends normally, from a copy of the name that
            // outlives the string.
            static char name[sizeof pattern];
            std::memcpy(name, pattern, sizeof pattern);
            std::atexit([] { ::unlink(name); });
            return std::string(pattern);
        }();
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || ::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            std::abort();
        ::close(fd);
        const std::string_view beforeZero = input.substr(0, input.find('\0'));
        const std::size_t pieceSize = 1 + (data[0] >> 1) * 3;
        const std::string cutMark = beforeZero.size() < input.size() ? std::string(1, '\0') : std::string();
        const std::string wanted = testref::ReferenceLineBreaks(beforeZero, codePage) + cutMark;
        if (core::file::LoadTextFileInPieces(path, codePage, static_cast<std::size_t>(-1), pieceSize).View() != wanted)
            std::abort();
        // And looked at on a second thread behind the reading, with the room
        // between the text and the reading from none to plenty.
        using core::file::TLoadTuning;
        const std::size_t room = (data[0] & 1) ? TLoadTuning::Never : (data[0] >> 4);
        if (core::file::LoadTextFileTuned(path, codePage, static_cast<std::size_t>(-1), TLoadTuning{pieceSize, 0, room})
                .View() != wanted)
            std::abort();
    }
    // The block is given no room to spare, then a little, then plenty, so that
    // growing it and expanding inside it are both checked.
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}, input.size() + 1}) {
        core::TTextBlock block = core::TTextBlock::Copy(input, extra);
        core::NormalizeLineBreaksInPlace(block, codePage);
        if (block.View() != expected)
            std::abort();
    }
    return 0;
}

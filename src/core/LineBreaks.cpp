// Line-break normalisation of a loaded file: CR LF stays, a lone CR or a lone LF
// becomes CR LF. Files of a hundred megabytes must load quickly, so the text is
// never walked byte by byte: memchr finds the next CR and the next LF, a first pass
// counts the breaks that grow by a byte, the result is allocated once at its exact
// size and the bytes between breaks are copied in whole segments.
//
// In a double-byte code page a lead byte takes the byte after it, whatever that
// byte is, so a CR or LF right after a lead byte is part of a character and not a
// break. Whether it is depends only on the run of lead bytes just before it: a byte
// that is not a lead byte always ends a character, so the run starts a character,
// pairs up from its first byte, and an odd run ends in a lead byte that takes the CR
// or LF.
#include "core/LineBreaks.h"

#include <array>
#include <cstring>

namespace core {

namespace {

enum class TBreak { CrLf, LoneCr, LoneLf };

class TBreakScanner {
public:
    TBreakScanner(std::string_view text, const CodePage& codePage)
        : FData(text.data()), FSize(text.size()), FDoubleByte(codePage.GetKind() == CodePage::Kind::DoubleByte)
    {
        if (FDoubleByte) {
            for (unsigned b = 0; b < 256; ++b)
                FLead[b] = codePage.IsLeadByte(static_cast<unsigned char>(b));
        }
        FNextCr = Find('\r', 0);
        FNextLf = Find('\n', 0);
    }

    // Calls visit(pos, kind) for every line break in order; pos is the offset of
    // the CR (of a CR LF or a lone CR) or of the lone LF.
    template <typename Visit>
    void ForEach(Visit&& visit)
    {
        for (;;) {
            const std::size_t pos = FNextCr < FNextLf ? FNextCr : FNextLf;
            if (pos >= FSize)
                return;
            const bool cr = pos == FNextCr;
            if (FDoubleByte && TakenByLeadByte(pos)) {
                Advance(cr, pos + 1);
                continue;
            }
            if (!cr) {
                visit(pos, TBreak::LoneLf);
                FNextLf = Find('\n', pos + 1);
            } else if (pos + 1 < FSize && FData[pos + 1] == '\n') {
                visit(pos, TBreak::CrLf);
                FNextCr = Find('\r', pos + 2);
                FNextLf = Find('\n', pos + 2);
            } else {
                visit(pos, TBreak::LoneCr);
                FNextCr = Find('\r', pos + 1);
            }
        }
    }

private:
    std::size_t Find(char byte, std::size_t from) const
    {
        if (from >= FSize)
            return FSize;
        const void* found = std::memchr(FData + from, byte, FSize - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - FData) : FSize;
    }

    void Advance(bool cr, std::size_t from)
    {
        if (cr)
            FNextCr = Find('\r', from);
        else
            FNextLf = Find('\n', from);
    }

    bool TakenByLeadByte(std::size_t pos) const
    {
        std::size_t run = 0;
        while (pos > run && FLead[static_cast<unsigned char>(FData[pos - run - 1])])
            ++run;
        return run % 2 == 1;
    }

    const char* FData;
    std::size_t FSize;
    bool FDoubleByte;
    std::array<bool, 256> FLead{};
    std::size_t FNextCr = 0;
    std::size_t FNextLf = 0;
};

// The number of bytes the normalised text is longer than the input.
std::size_t CountGrowth(std::string_view bytes, const CodePage& codePage)
{
    std::size_t growth = 0;
    TBreakScanner(bytes, codePage).ForEach([&](std::size_t, TBreak kind) {
        if (kind != TBreak::CrLf)
            ++growth;
    });
    return growth;
}

std::string Normalize(std::string_view bytes, const CodePage& codePage, std::size_t growth)
{
    std::string out;
    out.reserve(bytes.size() + growth);
    std::size_t copied = 0;
    TBreakScanner(bytes, codePage).ForEach([&](std::size_t pos, TBreak kind) {
        if (kind == TBreak::LoneCr) {
            out.append(bytes.data() + copied, pos + 1 - copied);
            out.push_back('\n');
            copied = pos + 1;
        } else if (kind == TBreak::LoneLf) {
            // The LF itself goes out with the next segment.
            out.append(bytes.data() + copied, pos - copied);
            out.push_back('\r');
            copied = pos;
        }
    });
    out.append(bytes.data() + copied, bytes.size() - copied);
    return out;
}

} // namespace

std::string NormalizeLineBreaks(std::string_view bytes, const CodePage& codePage)
{
    const std::size_t growth = CountGrowth(bytes, codePage);
    if (growth == 0)
        return std::string(bytes);
    return Normalize(bytes, codePage, growth);
}

void NormalizeLineBreaksInPlace(std::string& text, const CodePage& codePage)
{
    const std::size_t growth = CountGrowth(text, codePage);
    if (growth == 0)
        return;
    text = Normalize(text, codePage, growth);
}

} // namespace core

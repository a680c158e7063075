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

    // The same breaks, from the last to the first. Whether a CR or LF is a break,
    // and which kind, depends only on the bytes around it (the run of lead bytes
    // before it, a CR before an LF, an LF after a CR), so walking backwards finds
    // exactly what walking forwards does. The walk stops when visit returns false.
    template <typename Visit>
    void ForEachBackward(Visit&& visit)
    {
        constexpr std::size_t None = static_cast<std::size_t>(-1);
        std::size_t prevCr = FindBack('\r', FSize);
        std::size_t prevLf = FindBack('\n', FSize);
        for (;;) {
            if (prevCr == None && prevLf == None)
                return;
            // The later of the two; None counts as before everything.
            const bool cr = prevLf == None || (prevCr != None && prevCr > prevLf);
            const std::size_t pos = cr ? prevCr : prevLf;
            if (FDoubleByte && TakenByLeadByte(pos)) {
                if (cr)
                    prevCr = FindBack('\r', pos);
                else
                    prevLf = FindBack('\n', pos);
                continue;
            }
            if (cr) {
                // An LF right after this CR was met first and took the CR into its
                // pair, so a CR met here is always a lone one.
                if (!visit(pos, TBreak::LoneCr))
                    return;
                prevCr = FindBack('\r', pos);
            } else if (pos > 0 && FData[pos - 1] == '\r' && !(FDoubleByte && TakenByLeadByte(pos - 1))) {
                if (!visit(pos - 1, TBreak::CrLf))
                    return;
                prevCr = FindBack('\r', pos - 1);
                prevLf = FindBack('\n', pos - 1);
            } else {
                if (!visit(pos, TBreak::LoneLf))
                    return;
                prevLf = FindBack('\n', pos);
            }
        }
    }

private:
    // The offset of the last byte before limit, or -1 when there is none.
    std::size_t FindBack(char byte, std::size_t limit) const
    {
        if (limit == 0)
            return static_cast<std::size_t>(-1);
        const void* found = ::memrchr(FData, byte, limit);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - FData)
                     : static_cast<std::size_t>(-1);
    }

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

// Turns the breaks that grow into CR LF inside data, which holds size bytes and has
// room for growth more. The text is moved from the back: every segment between two
// growing breaks is moved once, by the number of growing breaks before it, so no
// byte is overwritten before it has been moved. Once the shift is zero the rest of
// the text is already in place.
void ExpandFromTheBack(char* data, std::size_t size, std::size_t growth, const CodePage& codePage)
{
    std::size_t src = size;           // the bytes [0, src) are still to be placed
    std::size_t dst = size + growth;  // ... and end at dst
    auto moveDown = [&](std::size_t from) {
        const std::size_t n = src - from;
        dst -= n;
        if (n > 0)
            std::memmove(data + dst, data + from, n);
        src = from;
    };
    TBreakScanner(std::string_view(data, size), codePage).ForEachBackward([&](std::size_t pos, TBreak kind) {
        if (kind == TBreak::LoneCr) {
            moveDown(pos + 1);
            data[--dst] = '\n';
        } else if (kind == TBreak::LoneLf) {
            moveDown(pos);
            data[--dst] = '\r';
        }
        return dst != src;
    });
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

void NormalizeLineBreaksInPlace(TextBlock& block, const CodePage& codePage)
{
    const std::size_t growth = CountGrowth(block.View(), codePage);
    if (growth == 0)
        return;
    const std::size_t size = block.Size();
    block.Reserve(size + growth);
    ExpandFromTheBack(block.Data(), size, growth, codePage);
    block.SetSize(size + growth);
}

} // namespace core

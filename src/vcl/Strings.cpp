// Conversions between a code page's bytes and Qt's UTF-16.
#include "vcl/Strings.h"

#include "core/CodePage.h"

#include <algorithm>

namespace {

// The number of bytes that are decoded at a time on the way to another program:
// the units of one such piece stay in the cache while they are converted.
constexpr std::size_t StageBytes = 64 * 1024;

// How much of stage (which starts at a character) decodes now as it would within
// the whole text, when more bytes follow: all of it but a character that the
// next bytes may still finish.
std::size_t WholeCharacters(std::string_view stage, const core::TCodePage& codePage)
{
    const std::size_t size = stage.size();
    if (size == 0)
        return 0;
    if (codePage.GetKind() == core::TCodePage::Kind::Utf8) {
        // Every byte that is no continuation byte starts a character (a valid
        // sequence, or a byte of its own), so the text can be cut before it; a
        // lead byte in the last four may start a sequence that is not complete.
        for (std::size_t back = 1; back <= std::min<std::size_t>(4, size); ++back) {
            const auto byte = static_cast<unsigned char>(stage[size - back]);
            if ((byte & 0xC0) != 0x80)
                return byte >= 0xC0 ? size - back : size;
        }
        return size;
    }
    // A byte that is not a lead byte ends a character. A lead byte at the end may
    // pair with the next byte, unless it is the trail of a pair itself.
    if (!codePage.IsLeadByte(static_cast<unsigned char>(stage[size - 1])))
        return size;
    return codePage.PrevCharStart(stage, size) == size - 1 ? size - 1 : size;
}

// Writes the units for another program into one QString, grown in place: the
// CR of a CR LF dropped (wherever the two units fall), a unit that stands for an
// undecodable byte as U+FFFD.
class TDesktopWriter {
public:
    explicit TDesktopWriter(std::size_t expected) { Grow(expected + 1); }

    void Append(const std::u16string& units)
    {
        if (FUsed + units.size() + 1 > static_cast<std::size_t>(FText.size()))
            Grow(std::max(FUsed + units.size() + 1, static_cast<std::size_t>(FText.size()) * 3 / 2));
        char16_t* out = FOut + FUsed;
        char16_t previous = FPrevious;
        bool pendingCr = FPendingCr;
        for (const char16_t unit : units) {
            if (pendingCr) {
                pendingCr = false;
                if (unit != u'\n')
                    *out++ = u'\r';
            }
            if (unit == u'\r') {
                pendingCr = true;
            } else {
                *out++ = core::IsEscapedByteAfter(previous, unit) ? char16_t(0xFFFD) : unit;
            }
            previous = unit;
        }
        FPrevious = previous;
        FPendingCr = pendingCr;
        FUsed = static_cast<std::size_t>(out - FOut);
    }

    QString Finish()
    {
        if (FPendingCr)
            FOut[FUsed++] = u'\r';
        FText.resize(static_cast<qsizetype>(FUsed));
        // Whatever was kept beyond the text goes back (for a large text, without
        // moving it: the allocator shrinks its mapping).
        FText.squeeze();
        return std::move(FText);
    }

private:
    // The capacity is reserved before the size is set, so that the string takes
    // exactly that much and no rounding up of its own.
    void Grow(std::size_t size)
    {
        FText.reserve(static_cast<qsizetype>(size));
        FText.resize(static_cast<qsizetype>(size));
        FOut = reinterpret_cast<char16_t*>(FText.data());
    }

    QString FText;
    char16_t* FOut = nullptr;
    std::size_t FUsed = 0;
    char16_t FPrevious = 0;
    bool FPendingCr = false;
};

} // namespace

QString FromCodePage(std::string_view bytes, const core::TCodePage& codePage, bool forDisplay)
{
    std::u16string units;
    codePage.Decode(bytes, units);
    if (forDisplay) {
        char16_t previous = 0;
        for (char16_t& unit : units) {
            const char16_t here = unit;
            if (core::IsEscapedByteAfter(previous, here))
                unit = 0xFFFD;
            previous = here;
        }
    }
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

std::string ToCodePage(const QString& text, const core::TCodePage& codePage)
{
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    return codePage.Encode(std::u16string_view(data, static_cast<size_t>(text.size())));
}

std::string ForeignToCodePage(const QString& text, const core::TCodePage& codePage)
{
    // The code page writes "?" for every other lone surrogate already; only a
    // lone unit in the range of our byte marks needs it first. Most texts hold
    // none, and are encoded without a copy.
    const auto* data = reinterpret_cast<const char16_t*>(text.utf16());
    const auto size = static_cast<std::size_t>(text.size());
    std::size_t first = 0;
    for (char16_t previous = 0; first < size; previous = data[first++])
        if (core::IsEscapedByteAfter(previous, data[first]))
            break;
    if (first == size)
        return codePage.Encode(std::u16string_view(data, size));
    std::u16string cleaned(data, size);
    for (std::size_t i = first; i < size; ++i)
        if (core::IsEscapedByteAfter(i > 0 ? data[i - 1] : char16_t(0), data[i]))
            cleaned[i] = u'?';
    return codePage.Encode(cleaned);
}

QString ToDesktopText(std::span<const std::string_view> pieces, const core::TCodePage& codePage)
{
    std::size_t total = 0;
    for (const std::string_view piece : pieces)
        total += piece.size();
    if (total == 0)
        return QString();
    // Never more units than bytes, except in a code page that maps single bytes
    // beyond the first plane; the writer grows for that one.
    TDesktopWriter writer(total);
    std::string stage;
    stage.reserve(StageBytes);
    std::u16string units;
    units.reserve(StageBytes);
    const auto flush = [&](bool last) {
        const std::size_t cut = last ? stage.size() : WholeCharacters(stage, codePage);
        units.clear();
        codePage.Decode(std::string_view(stage).substr(0, cut), units);
        writer.Append(units);
        stage.erase(0, cut);
    };
    for (const std::string_view piece : pieces) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t take = std::min(StageBytes - stage.size(), piece.size() - at);
            stage.append(piece.substr(at, take));
            at += take;
            if (stage.size() == StageBytes)
                flush(false);
        }
    }
    flush(true);
    return writer.Finish();
}

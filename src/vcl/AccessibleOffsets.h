// The offsets of the accessible text: assistive tools count characters (code
// points, as AT-SPI counts them) of the whole text, while the buffer counts
// bytes of the code page. TAccessibleOffsets converts between the two, near the
// last place asked about by decoding the few bytes between, elsewhere through
// the buffer's index; AccessibleText gives the bytes of a piece as the tools
// see them.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TMemo;

namespace core {
class TTextBuffer;
}

class TAccessibleOffsets {
public:
    explicit TAccessibleOffsets(TMemo& memo);

    // The characters before pos (a character that pos falls inside counts).
    long CharOf(std::size_t pos) const;
    // The first character start with at least chars characters before it.
    std::size_t ByteOf(long chars) const;
    // The same as an offset of Qt's interface: clamped to [0, INT_MAX].
    int OffsetOf(std::size_t pos) const;

    // A change of the text at pos leaves the place last asked about valid when it
    // lies at or before pos; after an edit the buffer's revision has moved on by one.
    static void TextChanged(TMemo& memo, std::size_t pos);

private:
    long Remember(std::size_t pos, long chars) const;
    long CharsBetween(std::size_t from, std::size_t to) const;

    TMemo& FMemo;
    const core::TTextBuffer& FBuffer;
    mutable std::u16string FScratch;
    mutable std::vector<std::uint32_t> FStarts;
};

// The bytes [from, to) of the text as the tools see them: undecodable bytes
// shown as U+FFFD.
QString AccessibleText(const core::TTextBuffer& buffer, std::size_t from, std::size_t to);

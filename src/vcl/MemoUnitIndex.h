// Where the UTF-16 units of the editing area's text are: assistive tools count
// offsets in UTF-16 units of the whole text, the buffer counts bytes. The text
// is cut into blocks of a few kilobytes, each with its count of units; an edit
// recounts only the blocks it touches and shifts the rest, so a conversion costs
// a binary search and a scan of one block, wherever the offset is.
#pragma once

#include "core/TextBuffer.h"
#include "core/WordWrap.h"

#include <cstddef>
#include <string>
#include <vector>

class TMemoUnitIndex {
public:
    explicit TMemoUnitIndex(const core::TextBuffer& buffer);

    // To be called after every change of the text. Returns the UTF-16 units the
    // change removed (the units of the bytes that are gone).
    std::size_t TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted);

    // To be called just before bytes are removed: keeps them (up to a limit) so
    // that the change can be told with the text that went.
    void Removing(std::size_t pos, std::size_t removed);
    // The bytes kept by the last Removing when removed of them went, else empty.
    std::string TakeRemoved(std::size_t removed);

    std::size_t UnitsBefore(std::size_t bytePos);
    // The byte position of the character that holds unit (the text's length past its end).
    std::size_t ByteAt(std::size_t unit);
    std::size_t TotalUnits();

private:
    struct TBlock {
        std::size_t Start = 0;   // byte offset, a character's start
        std::size_t Units = 0;
    };

    void Build();
    std::size_t CountUnits(std::size_t from, std::size_t to) const;
    // Splits [from, to) into blocks of about the target size, appended to out.
    void Cut(std::size_t from, std::size_t to, std::vector<TBlock>& out) const;
    void UpdatePrefix();
    std::size_t BlockOf(std::size_t bytePos) const;
    std::size_t BlockEnd(std::size_t index) const;

    const core::TextBuffer& FBuffer;
    core::CharReader FReader;
    std::string FRemoved;
    bool FHasRemoved = false;
    bool FBuilt = false;
    std::vector<TBlock> FBlocks;
    std::vector<std::size_t> FPrefix;   // units before each block
    std::size_t FPrefixValid = 0;       // FPrefix is right for blocks below this
};

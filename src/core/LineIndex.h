// The index over the text buffer's blocks: for each block, in text order, the count
// of its bytes, of its line breaks (CR LF pairs) and of its characters, with the
// sums of every prefix of blocks, so that the block holding a byte offset, the n-th
// line break or the n-th character is found in O(log blocks).
//
// A character is counted as an accessibility tool on AT-SPI counts it: one for each
// character of the code page (a code point: an emoji beyond U+FFFF is one, as it is
// one character in every script), one for each byte that is no character, and one
// each for CR and LF (a CR LF pair is two). The buffer counts a block's characters
// only when someone asks for them; a block whose count is not known yet says so.
//
// The sums are Fenwick trees: changing one block's counts costs O(log blocks);
// inserting or removing a block rebuilds them in O(blocks), which the buffer does
// only when a block splits or merges, once per many kilobytes of editing.
#pragma once

#include <cstddef>
#include <vector>

namespace core {

struct TBlockCounts {
    std::size_t Bytes = 0;
    std::size_t Breaks = 0;
    std::size_t Chars = 0;

    TBlockCounts& operator+=(const TBlockCounts& other)
    {
        Bytes += other.Bytes;
        Breaks += other.Breaks;
        Chars += other.Chars;
        return *this;
    }
    bool operator==(const TBlockCounts&) const = default;
};

class TLineIndex {
public:
    // A block and the sums of all blocks before it.
    struct TPlace {
        std::size_t Block = 0;
        TBlockCounts Before;
    };

    // Replaces every block; O(blocks).
    void Assign(std::vector<TBlockCounts> blocks);
    std::size_t BlockCount() const { return FBlocks.size(); }
    const TBlockCounts& Block(std::size_t block) const { return FBlocks[block]; }
    // The sums over all blocks.
    const TBlockCounts& Total() const { return FTotal; }

    // Changes one block's counts; O(log blocks).
    void Set(std::size_t block, const TBlockCounts& counts);
    // Puts blocks in place of the count blocks from first on; O(blocks).
    void Replace(std::size_t first, std::size_t count, const std::vector<TBlockCounts>& blocks);

    // The sums over the blocks before block (block <= BlockCount()); O(log blocks).
    TBlockCounts Before(std::size_t block) const;

    // The block holding byte pos: the one with Before.Bytes <= pos < Before.Bytes +
    // its bytes; pos at or beyond the total gives the last block. Empty blocks are
    // never chosen while a later block holds the byte.
    TPlace BlockOfByte(std::size_t pos) const;
    // The block holding line break k (counted from 0); k at or beyond the total
    // gives the last block.
    TPlace BlockOfBreak(std::size_t k) const;
    // The block holding character c (counted from 0); c at or beyond the total gives
    // the last block. Only meaningful while every block's character count is known.
    TPlace BlockOfChar(std::size_t c) const;

private:
    // Fenwick trees of the three counts, 1-based.
    template <std::size_t TBlockCounts::*Field> TPlace Find(std::size_t target) const;
    void Rebuild();

    std::vector<TBlockCounts> FBlocks;
    std::vector<TBlockCounts> FTree;
    TBlockCounts FTotal;
};

} // namespace core

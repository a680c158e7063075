// Tests of the one block of memory that goes from the read to the text buffer:
// its line breaks turned into CR LF inside it, and the outline a loader leaves
// beside its bytes. Each step must give exactly what the plain rule gives. The
// reading of files into a block is tested with the reader (TextFileReaderTest.cpp),
// the text buffer adopting a block with the buffer (TextBufferTest.cpp).
#include "core/CodePage.h"
#include "core/LineBreaks.h"
#include "core/TextBlock.h"
#include "BlockTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace blocktest;
using core::TCodePage;
using core::TTextBlock;

class TBlockNormalisation : public testing::TestWithParam<TLoadCase> {};

TEST_P(TBlockNormalisation, GivesTheSameBytesAsTheStringPathWhateverRoomTheBlockHas)
{
    const TLoadCase& c = GetParam();
    for (const TCodePage* page : {&TCodePage::Utf8(), &Gbk()}) {
        const std::string expected = core::NormalizeLineBreaks(c.Bytes, *page);
        // No room, one byte short of every break, and more room than needed.
        for (std::size_t extra : {std::size_t{0}, std::size_t{1}, c.Bytes.size() + 64}) {
            SCOPED_TRACE(page->Name() + " with room for " + std::to_string(extra));
            TTextBlock block = TTextBlock::Copy(c.Bytes, extra);
            core::NormalizeLineBreaksInPlace(block, *page);
            EXPECT_EQ(block.View(), expected);
            EXPECT_GE(block.Capacity(), block.Size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TBlockNormalisation, testing::ValuesIn(LoadCases), CaseName);

TEST(TTextBlock, NormalisationGrowsInsideTheBlockWhenItHasRoom)
{
    TTextBlock block = TTextBlock::Copy("a\nb\nc\rd", 3);
    const char* before = block.Data();
    core::NormalizeLineBreaksInPlace(block, TCodePage::Utf8());
    EXPECT_EQ(block.View(), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(block.Data(), before) << "the block was reallocated although it had room";
    EXPECT_EQ(block.Capacity(), 10u);
}

TEST(TTextBlock, NormalisationAgreesWithTheStringPathOnRandomText)
{
    // Few distinct bytes, so that breaks, lead bytes and runs of them meet often;
    // the backward walk must classify every one of them as the forward walk does.
    const unsigned char alphabet[] = {'\r', '\n', 'a', 0x81, 0xB0, 0xA1, 0x80, 0x00};
    std::mt19937 random(2024);
    for (const TCodePage* page : {&TCodePage::Utf8(), &Gbk()}) {
        for (int round = 0; round < 3000; ++round) {
            std::string input;
            const std::size_t length = random() % 40;
            for (std::size_t i = 0; i < length; ++i)
                input += static_cast<char>(alphabet[random() % sizeof alphabet]);
            TTextBlock block = TTextBlock::Copy(input, random() % 8);
            core::NormalizeLineBreaksInPlace(block, *page);
            ASSERT_EQ(block.View(), core::NormalizeLineBreaks(input, *page))
                << page->Name() << " " << testing::PrintToString(input);
        }
    }
}

// --- The outline a loader leaves beside the bytes -----------------------------------

TTextBlock::TOutline OutlineOf(std::size_t textSize, std::vector<std::size_t> ends, std::vector<std::size_t> pairs)
{
    TTextBlock::TOutline outline;
    outline.TextSize = textSize;
    outline.Ends = std::move(ends);
    outline.Pairs = std::move(pairs);
    return outline;
}

TEST(TextBlockOutline, IsKeptOnlyWhenItsPiecesRunInOrderToItsTextSizeWithinTheBytes)
{
    struct TCase {
        const char* Name;
        TTextBlock::TOutline Outline;
        bool Kept;
    };
    const TCase cases[] = {
        {"pieces to the end", OutlineOf(8, {3, 8}, {1, 1}), true},
        {"text before a last byte", OutlineOf(7, {7}, {2}), true},
        {"pieces short of the text", OutlineOf(8, {3, 6}, {1, 1}), false},
        {"pieces out of order", OutlineOf(8, {6, 3, 8}, {0, 1, 1}), false},
        {"an empty piece", OutlineOf(8, {3, 3, 8}, {1, 0, 1}), false},
        {"text beyond the bytes", OutlineOf(9, {9}, {2}), false},
        {"a count missing", OutlineOf(8, {3, 8}, {1}), false},
    };
    for (const TCase& c : cases) {
        TTextBlock block = TTextBlock::Copy("ab\r\ncd\r\n");
        block.SetOutline(c.Outline);
        const auto outline = block.TakeOutline();
        EXPECT_EQ(outline != nullptr, c.Kept) << c.Name;
        EXPECT_EQ(block.TakeOutline(), nullptr) << c.Name << ": taken twice";
    }
}

TEST(TextBlockOutline, AnyChangeOfTheBytesDropsIt)
{
    struct TCase {
        const char* Name;
        void (*Change)(TTextBlock&);
    };
    const TCase cases[] = {
        {"writable data", [](TTextBlock& b) { b.Data()[0] = '\n'; }},
        {"new size", [](TTextBlock& b) { b.SetSize(4); }},
        {"more room", [](TTextBlock& b) { b.Reserve(b.Capacity() + 100); }},
        {"less room", [](TTextBlock& b) { b.Shrink(0); }},
        {"handed on", [](TTextBlock& b) { TTextBlock taken = std::move(b); }},
        {"cleared", [](TTextBlock& b) { b.Clear(); }},
    };
    for (const TCase& c : cases) {
        TTextBlock block = TTextBlock::Copy("ab\r\ncd\r\n", 16);
        block.SetOutline(OutlineOf(8, {8}, {2}));
        c.Change(block);
        EXPECT_EQ(block.TakeOutline(), nullptr) << c.Name;
    }
    // Moving the block moves its outline with it.
    TTextBlock block = TTextBlock::Copy("ab\r\n");
    block.SetOutline(OutlineOf(4, {4}, {1}));
    TTextBlock moved = std::move(block);
    EXPECT_NE(moved.TakeOutline(), nullptr);
}

} // namespace

// Tests of the one block of memory that goes from the read to the text buffer:
// its line breaks turned into CR LF inside it, the text buffer adopting it, and
// the outline a loader leaves beside its bytes. Each step must give exactly what
// the plain rule gives. The reading of files into a block is tested with the
// reader (TextFileReaderTest.cpp).
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/LineBreaks.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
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
using core::TTextBuffer;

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

// --- The text buffer adopting a block -----------------------------------------------

TEST(TextBufferAdoption, TakesTheBlocksMemoryWithoutACopyAndEditsBeyondIt)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    TTextBlock block = TTextBlock::Copy(text, 8192);
    const char* storage = block.Data();

    TTextBuffer buffer(TCodePage::Utf8());
    ASSERT_TRUE(buffer.SetText(std::move(block)));
    EXPECT_EQ(block.Data(), nullptr) << "the caller still owns the block";
    EXPECT_EQ(buffer.All().First.data(), storage) << "the text was copied instead of adopted";
    EXPECT_EQ(buffer.Text(), text);
    ExpectLinesOf(buffer);

    // Editing goes on in the adopted memory, at the end, in the middle and beyond
    // the room the block brought with it.
    buffer.SetCaret(buffer.Length());
    buffer.Type("tail");
    buffer.SetCaret(6);
    buffer.Paste(std::string(20000, 'm') + "\n");
    std::string expected = text + "tail";
    expected.insert(6, std::string(20000, 'm') + "\r\n");
    EXPECT_EQ(buffer.Text(), expected);
    ExpectLinesOf(buffer);
}

TEST(TextBufferAdoption, ReplacesTheTextAsAnyLoadDoes)
{
    TTextBuffer buffer(TCodePage::Utf8());
    buffer.SetText("old\r\ntext");
    buffer.SetCaret(3);
    buffer.Type("X");
    buffer.SetSelection(1, 4);
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> changes;
    buffer.OnChange = [&](std::size_t pos, std::size_t removed, std::size_t inserted) {
        changes.emplace_back(pos, removed, inserted);
    };

    ASSERT_TRUE(buffer.SetText(TTextBlock::Copy("new\r\ntext\r\n")));
    EXPECT_EQ(buffer.Text(), "new\r\ntext\r\n");
    EXPECT_EQ(buffer.Caret(), 0u);
    EXPECT_EQ(buffer.SelLength(), 0u);
    EXPECT_FALSE(buffer.CanUndo());
    EXPECT_FALSE(buffer.Undo());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_tuple(std::size_t{0}, std::size_t{10}, std::size_t{11}));
    ExpectLinesOf(buffer);
}

TEST(TextBufferAdoption, TheSameTextChangesNothingAndFreesTheBlock)
{
    // Equal as given, equal after the cut at a zero byte, and equal once its lone
    // break is turned into CR LF.
    const std::vector<std::string> sameTexts = {"Zp\r\nq", std::string("Zp\r\nq\0junk", 10), "Zp\nq"};
    for (const std::string& same : sameTexts) {
        SCOPED_TRACE(testing::PrintToString(same));
        TTextBuffer buffer(TCodePage::Utf8());
        buffer.SetText("p\r\nq");
        buffer.Type("Z");
        buffer.SetSelection(1, 4);
        int changes = 0;
        buffer.OnChange = [&](std::size_t, std::size_t, std::size_t) { ++changes; };

        TTextBlock block = TTextBlock::Copy(same);
        EXPECT_FALSE(buffer.SetText(std::move(block)));
        EXPECT_EQ(block.Data(), nullptr) << "the refused block was not freed";
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(buffer.Text(), "Zp\r\nq");
        EXPECT_EQ(buffer.Anchor(), 1u);
        EXPECT_EQ(buffer.Caret(), 4u);
        ASSERT_TRUE(buffer.CanUndo());
        buffer.Undo();
        EXPECT_EQ(buffer.Text(), "p\r\nq");
    }
}

TEST(TextBufferAdoption, TakesTheTextUpToTheFirstZeroByteWithCrLfBreaks)
{
    struct TCase {
        std::string Given;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {std::string("one\r\ntwo\0three\r\n", 16), "one\r\ntwo"},
        {std::string("\0after", 6), ""},
        {std::string("a\nb\0\n\n", 6), "a\r\nb"},
        {"a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},   // callers normalise; a lone break is still not let in
        {"", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Given));
        TTextBuffer buffer(TCodePage::Utf8());
        buffer.SetText("previous");
        EXPECT_TRUE(buffer.SetText(TTextBlock::Copy(c.Given)));
        EXPECT_EQ(buffer.Text(), c.Expected);
        ExpectLinesOf(buffer);
        // The adopted storage, however small it came, takes typing.
        buffer.SetCaret(buffer.Length());
        EXPECT_TRUE(buffer.Type("!"));
        EXPECT_EQ(buffer.Text(), c.Expected + "!");
    }
}

TEST(TextBufferAdoption, ATextBeyondTheCapacityThrowsAndLeavesEverything)
{
    TTextBuffer buffer(TCodePage::Utf8(), 8);
    buffer.SetText("1234567");
    buffer.SetCaret(7);
    buffer.Type("8");
    buffer.SetSelection(2, 3);

    EXPECT_THROW(buffer.SetText(TTextBlock::Copy("123456789")), EMemoCapacity);
    // Fits as given, but not once its lone breaks become CR LF.
    EXPECT_THROW(buffer.SetText(TTextBlock::Copy("1\n2\n3\n4\n")), EMemoCapacity);
    EXPECT_EQ(buffer.Text(), "12345678");
    EXPECT_EQ(buffer.SelStart(), 2u);
    EXPECT_EQ(buffer.SelLength(), 1u);
    ASSERT_TRUE(buffer.CanUndo());

    // A text that fits only after the cut at its zero byte is taken.
    EXPECT_TRUE(buffer.SetText(TTextBlock::Copy(std::string("abc\0defghijkl", 13))));
    EXPECT_EQ(buffer.Text(), "abc");
}

TEST(TextBufferAdoption, ABlockWithFarTooMuchRoomIsTrimmed)
{
    // A block that once held a much bigger text must not keep that memory.
    TTextBlock block = TTextBlock::Copy("small\r\ntext", 8u << 20);
    TTextBuffer buffer(TCodePage::Utf8());
    ASSERT_TRUE(buffer.SetText(std::move(block)));
    EXPECT_EQ(buffer.Text(), "small\r\ntext");
    buffer.SetCaret(5);
    buffer.Type("er");
    EXPECT_EQ(buffer.Text(), "smaller\r\ntext");
    ExpectLinesOf(buffer);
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
        {"memory given away", [](TTextBlock& b) { std::free(b.Release()); }},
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

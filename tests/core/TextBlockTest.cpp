// Tests of the loading path that keeps one block of memory from the read to the
// text buffer: reading a file into a block piece by piece, turning its line breaks
// into CR LF inside the block, and the text buffer adopting the block. Each step
// must give exactly what the plain rule gives.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/TextFileReaderTuning.h"
#include "core/SysCalls.h"
#include "core/LineBreaks.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "core/TextFile.h"
#include "LineBreaksReference.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using core::TCodePage;
using core::TTextBlock;
using core::TTextBuffer;

const TCodePage& Gbk()
{
    static const auto page = TCodePage::ForName("GBK");
    return *page;
}

// The ways a file can be read: each piece looked at in turn, or looked at on a
// second thread behind the reading, with the room that the reading leaves for
// the breaks that grow as the loader makes it or so small that it runs out.
struct TWay {
    std::string Name;
    core::file::TLoadTuning Tuning;
};

std::vector<TWay> Ways(std::size_t piece)
{
    using core::file::TLoadTuning;
    std::vector<TWay> ways{{"in turn", {piece, TLoadTuning::Never, TLoadTuning::Never}},
                           {"behind the reading", {piece, 0, TLoadTuning::Never}}};
    for (std::size_t room : {0, 1, 2, 3, 8, 100})
        ways.push_back({"behind the reading with " + std::to_string(room) + " bytes of room", {piece, 0, room}});
    return ways;
}

TTextBlock Load(const std::string& path, const TCodePage& page, const core::file::TLoadTuning& tuning,
                std::size_t capacity = static_cast<std::size_t>(-1))
{
    return core::file::LoadTextFileTuned(path, page, capacity, tuning);
}

struct TLoadCase {
    const char* Name;
    std::string Bytes;
};

void PrintTo(const TLoadCase& c, std::ostream* os) { *os << c.Name; }

// Inputs that exercise every kind of break and every way the block may have to
// grow: breaks at both ends, runs of breaks, zero bytes, and GBK lead bytes that
// take the CR or LF after them.
const TLoadCase LoadCases[] = {
    {"EmptyFile", ""},
    {"NoBreakAtAll", "just one line"},
    {"EndsWithALoneLf", "one\ntwo\n"},
    {"EndsWithoutABreak", "one\ntwo"},
    {"EndsWithALoneCr", "one\rtwo\r"},
    {"EndsWithCrLf", "one\r\ntwo\r\n"},
    {"StartsWithABreak", "\nfirst line was empty"},
    {"OnlyLoneLfs", "\n\n\n\n\n"},
    {"OnlyLoneCrs", "\r\r\r"},
    {"EveryKindMixed", "a\nb\r\nc\rd\n\re\r\r\nf\r\n\ng"},
    {"ZeroBytesAmongBreaks", std::string("a\0\nb\0\r\0", 8)},
    {"LeadByteTakesTheLf", "\x81\nb\n"},
    {"LeadByteTakesTheCrOfAPair", "\x81\r\nb"},
    {"RunsOfLeadBytes", "\x81\x81\n\x81\x81\x81\n\xB0\xA1\r"},
    {"LeadByteAtTheVeryEnd", "x\n\x81"},
    {"LongLinesBetweenBreaks", std::string(5000, 'x') + "\n" + std::string(3000, 'y') + "\r" + "z"},
};

std::string CaseName(const testing::TestParamInfo<TLoadCase>& info) { return info.param.Name; }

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

// --- Reading files into a block -----------------------------------------------------

class TFileFixture : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "redaktor-block-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = FFolder + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string FFolder;
};

class TBlockLoading : public TFileFixture, public testing::WithParamInterface<TLoadCase> {};

// The live path reads in pieces; pieces of a few bytes put the seams between them
// on every byte of the small cases: a CR LF split in two, a lead byte before the
// seam and its CR or LF after it, a zero byte at the start of a piece.
TEST_P(TBlockLoading, LoadsTheTextBeforeTheFirstZeroByteNormalisedWhateverThePieces)
{
    const std::string& bytes = GetParam().Bytes;
    const std::string path = Write("case.txt", bytes);
    const std::string beforeZero = bytes.substr(0, bytes.find('\0'));
    // A text cut at a zero byte keeps that byte as the sign that the file went on.
    const std::string cutMark = beforeZero.size() < bytes.size() ? std::string(1, '\0') : std::string();

    for (const TCodePage* page : {&TCodePage::Utf8(), &Gbk()}) {
        const std::string expected = testref::ReferenceLineBreaks(beforeZero, *page) + cutMark;
        EXPECT_EQ(core::LoadTextFile(path, *page).View(), expected) << page->Name();
        for (std::size_t piece : {1, 2, 3, 7, 64, 65, 200}) {
            for (const TWay& way : Ways(piece)) {
                SCOPED_TRACE(page->Name() + " in pieces of " + std::to_string(piece) + ", " + way.Name);
                const TTextBlock block = Load(path, *page, way.Tuning);
                EXPECT_EQ(block.View(), expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TBlockLoading, testing::ValuesIn(LoadCases), CaseName);

TEST_F(TFileFixture, LoadingInPiecesAgreesWithTheByteByByteRuleOnRandomFiles)
{
    // Long enough for the 64-byte steps of the scan, with few distinct bytes so
    // that breaks and lead bytes meet at every seam.
    const unsigned char alphabet[] = {'\r', '\n', 'a', 'b', 0x81, 0xB0, 0xA1, '\r', '\n', 'c'};
    std::mt19937 random(77);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const std::size_t length = random() % 700;
        for (std::size_t i = 0; i < length; ++i)
            bytes += static_cast<char>(alphabet[random() % sizeof alphabet]);
        if (random() % 4 == 0 && !bytes.empty())
            bytes[random() % bytes.size()] = '\0';
        const std::string path = Write("random.txt", bytes);
        const std::string beforeZero = bytes.substr(0, bytes.find('\0'));
        const std::size_t piece = 1 + random() % 150;
        const std::vector<TWay> ways = Ways(piece);
        const TWay& way = ways[random() % ways.size()];
        for (const TCodePage* page : {&TCodePage::Utf8(), &Gbk()}) {
            const TTextBlock block = Load(path, *page, way.Tuning);
            const std::string cutMark = beforeZero.size() < bytes.size() ? std::string(1, '\0') : std::string();
            ASSERT_EQ(block.View(), testref::ReferenceLineBreaks(beforeZero, *page) + cutMark)
                << page->Name() << " in pieces of " << piece << ", " << way.Name << ": "
                << testing::PrintToString(bytes);
        }
    }
}

TEST_F(TFileFixture, ALoadedBlockHasRoomForTheBufferGap)
{
    const std::string path = Write("room.txt", std::string(100000, 'r'));
    const TTextBlock block = core::LoadTextFile(path, TCodePage::Utf8());
    EXPECT_EQ(block.Size(), 100000u);
    EXPECT_GE(block.Capacity(), 100000u + 100000u / 64 + (64u << 10));
}

// --- The text buffer adopting a block -----------------------------------------------

// The lines of the buffer against the lines of its text, found the plain way.
void ExpectLinesOf(const TTextBuffer& buffer)
{
    const std::string text = buffer.Text();
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n')
            starts.push_back(i + 2);
    ASSERT_EQ(buffer.LineCount(), starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line)
        ASSERT_EQ(buffer.LineStart(line), starts[line]) << "line " << line;
}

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

TEST_F(TFileFixture, ALoadedFileGoesIntoTheBufferAsTheStringPathPutsIt)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += std::string(i % 90, 'a' + i % 26) + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r");
    bytes += std::string("tail\0ignored\n", 13);
    const std::string path = Write("mixed.txt", bytes);

    TTextBuffer viaString(TCodePage::Utf8());
    viaString.SetText(core::NormalizeLineBreaks(bytes.substr(0, bytes.find('\0')), TCodePage::Utf8()));

    TTextBuffer viaBlock(TCodePage::Utf8());
    ASSERT_TRUE(viaBlock.SetText(core::LoadTextFile(path, TCodePage::Utf8())));
    EXPECT_TRUE(viaBlock.Text() == viaString.Text());
    EXPECT_EQ(viaBlock.LineCount(), viaString.LineCount());
    ExpectLinesOf(viaBlock);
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

// A single-byte load leaves the pieces the buffer cuts its blocks from, and the
// breaks it counted on the way; the buffer must come out exactly as if it had
// counted them itself, also with blocks and pieces far smaller than usual and
// after edits that change some blocks and leave the others as the loader counted
// them.
TEST_F(TFileFixture, AnOutlinedLoadGivesTheBufferTheLinesItWouldCountItself)
{
    const char alphabet[] = {'\r', '\n', 'a', 'b', ' ', '\r', '\n', 'c'};
    std::mt19937 random(12);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        if (round % 2 == 0) {
            const std::size_t length = random() % 2000;
            for (std::size_t i = 0; i < length; ++i)
                bytes += alphabet[random() % sizeof alphabet];
        } else {
            // Long CR LF lines with a rare lone break: the runs that the scan
            // passes over in its quick steps.
            for (std::size_t lines = random() % 60; lines > 0; --lines)
                bytes += std::string(random() % 200, 'l') + (random() % 10 == 0 ? "\n" : "\r\n");
        }
        if (random() % 5 == 0 && !bytes.empty())
            bytes[random() % bytes.size()] = '\0';
        const std::string path = Write("outlined.txt", bytes);
        const std::string expected = core::NormalizeLineBreaks(bytes.substr(0, bytes.find('\0')), TCodePage::Utf8());
        const std::size_t piece = round % 3 == 0 ? 1 + random() % 300 : 500 + random() % 5000;
        const std::size_t blockBytes = std::size_t{4} << (random() % 8);
        const std::vector<TWay> ways = Ways(piece);
        const TWay& way = ways[random() % ways.size()];
        SCOPED_TRACE("pieces of " + std::to_string(piece) + ", " + way.Name + ", blocks of " +
                     std::to_string(blockBytes) + ": " + testing::PrintToString(bytes));

        TTextBlock block = Load(path, TCodePage::Utf8(), way.Tuning);
        if (!expected.empty()) {
            // The outline is there to be used: without it this test would only
            // check the buffer's own counting.
            const auto outline = block.TakeOutline();
            ASSERT_NE(outline, nullptr);
            block.SetOutline(*outline);
        }
        TTextBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, blockBytes);
        buffer.SetText(std::move(block));
        ASSERT_TRUE(buffer.Text() == expected);
        ExpectLinesOf(buffer);
        for (int edit = 0; edit < 3 && buffer.Length() > 0; ++edit) {
            buffer.SetCaret(random() % buffer.Length());
            buffer.Type(edit == 1 ? "\r\n" : "xy");
            ExpectLinesOf(buffer);
        }
    }
}

// Files of many pieces read with the scan behind the reading, one for each way
// that scan can end: it looks at all (CR LF throughout, or LF throughout with the
// room it needs), it hands over to the scan in turn (LF after CR LF, lines so
// short that the room runs out, a lone CR at a seam), or the text ends at a zero
// byte. Each gives the plain rule's text, with an outline the buffer can use.
TEST_F(TFileFixture, ScanningBehindTheReadingGivesWhatScanningInTurnGives)
{
    auto lines = [](std::size_t count, std::size_t length, const char* lineBreak) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += std::string(length, static_cast<char>('a' + i % 26)) + lineBreak;
        return text;
    };
    const struct {
        const char* Name;
        std::string Bytes;
        std::size_t Room;
    } cases[] = {
        {"CR LF throughout", lines(3000, 78, "\r\n"), core::file::TLoadTuning::Never},
        {"LF throughout", lines(3000, 79, "\n"), core::file::TLoadTuning::Never},
        {"LF after CR LF", lines(1500, 78, "\r\n") + lines(1500, 79, "\n"), core::file::TLoadTuning::Never},
        {"lines so short that the room runs out", lines(20000, 3, "\n"), 4096},
        {"LF, then a zero byte", lines(2000, 79, "\n") + std::string(1, '\0') + lines(100, 5, "\n"),
         core::file::TLoadTuning::Never},
        {"CR LF, then a zero byte", lines(2000, 78, "\r\n") + std::string(1, '\0') + "rest",
         core::file::TLoadTuning::Never},
        {"lone CRs and CR LFs across the seams", lines(4000, 63, "\r") + lines(10, 62, "\r\n"),
         core::file::TLoadTuning::Never},
        {"a zero byte first", std::string(1, '\0') + lines(3000, 79, "\n"), core::file::TLoadTuning::Never},
        // Lines of 33 bytes put their CR LF across every seam of 32-byte steps.
        {"CR LF across the steps after LF", lines(100, 79, "\n") + lines(12000, 31, "\r\n"),
         core::file::TLoadTuning::Never},
        // In pieces of 4096, the first lone LF opens a piece, right after a CR LF.
        {"a lone LF that opens a piece", std::string(4094, 'p') + "\r\n" + "\n" + lines(3000, 79, "\n"),
         core::file::TLoadTuning::Never},
    };
    for (const auto& c : cases) {
        const std::string path = Write("behind.txt", c.Bytes);
        const std::string beforeZero = c.Bytes.substr(0, c.Bytes.find('\0'));
        const std::string expected = testref::ReferenceLineBreaks(beforeZero, TCodePage::Utf8()) +
                                     (beforeZero.size() < c.Bytes.size() ? std::string(1, '\0') : std::string());
        for (std::size_t piece : {4096, 4097, 65536}) {
            SCOPED_TRACE(std::string(c.Name) + " in pieces of " + std::to_string(piece));
            TTextBlock block = Load(path, TCodePage::Utf8(), {piece, 0, c.Room});
            ASSERT_EQ(block.View(), expected);
            if (beforeZero.size() < c.Bytes.size())
                continue;
            // The outline must describe the text; the buffer would count wrongly
            // with one that does not.
            ASSERT_NE(block.TakeOutline(), nullptr);
            block = Load(path, TCodePage::Utf8(), {piece, 0, c.Room});
            TTextBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, piece);
            buffer.SetText(std::move(block));
            ASSERT_TRUE(buffer.Text() == expected);
            ExpectLinesOf(buffer);
        }
    }
}

TEST_F(TFileFixture, ScanningBehindTheReadingStopsAtTheCapacityCountingTheBreaksThatGrow)
{
    // 2000 lines of 79 letters and an LF: 160000 bytes in the file, 162000 once
    // every LF has its CR.
    std::string bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += std::string(79, 'c') + "\n";
    const std::string path = Write("capacity.txt", bytes);
    const core::file::TLoadTuning behind{4096, 0, core::file::TLoadTuning::Never};
    EXPECT_EQ(Load(path, TCodePage::Utf8(), behind, 162000).Size(), 162000u);
    EXPECT_THROW(Load(path, TCodePage::Utf8(), behind, 161999), EMemoCapacity);
    // The same with CR LF breaks, which the scan looks at where they are read.
    std::string pairs;
    for (int i = 0; i < 2000; ++i)
        pairs += std::string(78, 'c') + "\r\n";
    const std::string pairsPath = Write("pairs.txt", pairs);
    EXPECT_EQ(Load(pairsPath, TCodePage::Utf8(), behind, 160000).Size(), 160000u);
    EXPECT_THROW(Load(pairsPath, TCodePage::Utf8(), behind, 159999), EMemoCapacity);
}

// Counts the bytes that reads through the seam deliver.
class TBytesRead : public core::sys::TSysCallHook {
public:
    int Before(const core::sys::TCallInfo&) override { return 0; }
    void After(const core::sys::TCallInfo& info, long long result, int) override
    {
        if (info.Call == core::sys::TCall::Read && result > 0)
            Bytes += static_cast<std::size_t>(result);
    }
    std::size_t Bytes = 0;
};

// A text that ends at a zero byte is not read far beyond it: the reading stops
// once the scan has stopped, and keeps within a few reads of it until then.
TEST_F(TFileFixture, ScanningBehindTheReadingReadsLittleBeyondAZeroByte)
{
    const std::string line = std::string(78, 'z') + "\r\n";
    std::string bytes;
    while (bytes.size() < (std::size_t{32} << 20))
        bytes += line;
    const std::size_t zero = 300000;
    bytes[zero] = '\0';
    const std::string path = Write("zero.txt", bytes);
    // Pieces of 4096 are read 32 KB at a time, at most 256 KB ahead of the scan.
    const std::size_t ahead = (256 << 10) + 2 * (32 << 10);
    for (int round = 0; round < 5; ++round) {
        TBytesRead counter;
        {
            core::sys::TScopedHook hook(counter);
            ASSERT_EQ(Load(path, TCodePage::Utf8(), {4096, 0, core::file::TLoadTuning::Never}).View(),
                      bytes.substr(0, zero) + '\0');
        }
        EXPECT_LE(counter.Bytes, zero + ahead);
    }
}

// Fails every read after the first few, as a disk that goes bad in the middle.
class TReadsFailAfter : public core::sys::TSysCallHook {
public:
    explicit TReadsFailAfter(int good) : FGood(good) {}
    int Before(const core::sys::TCallInfo& info) override
    {
        if (info.Call != core::sys::TCall::Read)
            return 0;
        return FGood-- > 0 ? 0 : EIO;
    }

private:
    int FGood;
};

TEST_F(TFileFixture, AReadThatFailsBehindWhichTheScanRunsIsAReadErrorAndEndsTheScan)
{
    // 1.6 MB: more than 30 reads of any size the loader takes in pieces of 4096.
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += std::string(79, 'r') + (i < 10000 ? "\r\n" : "\n");
    const std::string path = Write("failing.txt", bytes);
    for (int good : {0, 1, 5, 30}) {
        SCOPED_TRACE(std::to_string(good) + " reads that succeed");
        TReadsFailAfter failing(good);
        core::sys::TScopedHook hook(failing);
        EXPECT_THROW(Load(path, TCodePage::Utf8(), {4096, 0, core::file::TLoadTuning::Never}), EReadError);
    }
}

TEST_F(TFileFixture, ASingleByteLoadLeavesAnOutlineAndADoubleByteOneNone)
{
    const std::string path = Write("pages.txt", "one\ntwo\r\nthree\r");
    TTextBlock utf8 = core::file::LoadTextFileInPieces(path, TCodePage::Utf8(), static_cast<std::size_t>(-1), 5);
    const auto outline = utf8.TakeOutline();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->TextSize, utf8.Size());
    std::size_t pairs = 0;
    for (const std::size_t p : outline->Pairs)
        pairs += p;
    EXPECT_EQ(pairs, 3u);
    TTextBlock gbk = core::file::LoadTextFileInPieces(path, Gbk(), static_cast<std::size_t>(-1), 5);
    EXPECT_EQ(gbk.TakeOutline(), nullptr);
}

} // namespace

// Tests of the file reader: opening a file (the exact error texts, the locks
// between programs, what is refused), reading it into one block for the text
// buffer in each of its ways (in turn, or with the scan behind the reading on a
// second thread) with the plain rule's text and an outline the buffer can use,
// its early stops at a zero byte and at the capacity, and a file that changes
// while it is read giving a text that the file really held or a read error,
// never a mix of the two.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/LineBreaks.h"
#include "core/SysCalls.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "core/TextFile.h"
#include "core/TextFileReaderTuning.h"
#include "BlockTestSupport.h"
#include "FileTestSupport.h"
#include "../support/LineBreaksReference.h"
#include "../support/SelectedBuffer.h"
#include "../support/SysCallRecorder.h"
#include "../ChildFileHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace blocktest;
using namespace filetest;
using core::TCodePage;
using core::TTextBlock;
using core::TTextBuffer;
using core::file::TLoadTuning;

// A hook that tells the reads of the file from those of /proc/meminfo, which the
// loader reads through the same seam to learn the memory it may take.
class TFileReadHook : public core::sys::TSysCallHook {
public:
    void After(const core::sys::TCallInfo& info, long long result, int) override
    {
        if (info.Call == core::sys::TCall::Open && result >= 0 && std::string_view(info.Path) == "/proc/meminfo")
            FMemInfoFd = static_cast<int>(result);
        else if (info.Call == core::sys::TCall::Close && info.Fd == FMemInfoFd)
            FMemInfoFd = -1;
        else if (IsFileRead(info))
            ReadDone(result);
    }

protected:
    bool IsFileRead(const core::sys::TCallInfo& info) const
    {
        return info.Call == core::sys::TCall::Read && info.Fd != FMemInfoFd;
    }
    virtual void ReadDone(long long) {}

private:
    int FMemInfoFd = -1;
};

// Counts the bytes that reads of the file through the seam delivered.
class TReadCounter : public TFileReadHook {
public:
    int Before(const core::sys::TCallInfo&) override { return 0; }
    unsigned long long BytesRead() const { return FBytes; }

private:
    void ReadDone(long long result) override
    {
        if (result > 0)
            FBytes += static_cast<unsigned long long>(result);
    }

    unsigned long long FBytes = 0;
};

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

TEST_F(TFileFixture, ALoadedBlockHasRoomBeyondItsTextForTheBreaksThatGrow)
{
    const std::string path = Write("room.txt", std::string(100000, 'r'));
    const TTextBlock block = core::LoadTextFile(path, TCodePage::Utf8());
    EXPECT_EQ(block.Size(), 100000u);
    EXPECT_GE(block.Capacity(), 100000u + 100000u / 64 + (64u << 10));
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
        testref::TSelectedBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, blockBytes);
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
        TReadCounter counter;
        {
            core::sys::TScopedHook hook(counter);
            ASSERT_EQ(Load(path, TCodePage::Utf8(), {4096, 0, core::file::TLoadTuning::Never}).View(),
                      bytes.substr(0, zero) + '\0');
        }
        EXPECT_LE(counter.BytesRead(), zero + ahead);
    }
}

// Fails every read after the first few, as a disk that goes bad in the middle.
class TReadsFailAfter : public TFileReadHook {
public:
    explicit TReadsFailAfter(int good) : FGood(good) {}
    int Before(const core::sys::TCallInfo& info) override
    {
        if (!IsFileRead(info))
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

// --- Opening and reading a file, as the program does ------------------------------

using TOpenFailureTest = TFailureTest;

TEST_P(TOpenFailureTest, FailsWithTheFullPathAndTheSystemText)
{
    Check([](const std::string& name) { return Reading(name); });
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, TOpenFailureTest,
    ::testing::Values(
        TFailureCase{"a missing file",
                     [](const std::string& folder) {
                         return Named(folder + "/missing.txt", folder + "/missing.txt");
                     },
                     false, "EFOpenError: Cannot open file \"{path}\". No such file or directory"},
        TFailureCase{"a missing folder",
                     [](const std::string& folder) {
                         return Named(folder + "/nowhere/a.txt", folder + "/nowhere/a.txt");
                     },
                     false, "EFOpenError: Cannot open file \"{path}\". No such file or directory"},
        TFailureCase{"a relative name",
                     [](const std::string& folder) {
                         EXPECT_EQ(::chdir(folder.c_str()), 0);
                         char* cwd = ::getcwd(nullptr, 0);
                         std::string full = std::string(cwd) + "/missing.txt";
                         std::free(cwd);
                         return Named("./sub/../missing.txt", full);
                     },
                     false, "EFOpenError: Cannot open file \"{path}\". No such file or directory"},
        TFailureCase{"a folder",
                     [](const std::string& folder) {
                         ::mkdir((folder + "/sub").c_str(), 0755);
                         return Named(folder + "/sub", folder + "/sub");
                     },
                     false, "EFOpenError: Cannot open file \"{path}\". Is a directory"},
        TFailureCase{"a file being written by another program",
                     [](const std::string& folder) {
                         TPrepared prepared = ExistingFile(folder, 0644);
                         prepared.HeldLock = LOCK_EX;
                         return prepared;
                     },
                     false,
                     "EFOpenError: Cannot open file \"{path}\". The file is in use by another program"},
        TFailureCase{"a file we may not read",
                     [](const std::string& folder) { return ExistingFile(folder, 0000); }, true,
                     "EFOpenError: Cannot open file \"{path}\". Permission denied"}),
    FailureCaseName);

using TReadFileTest = TTempFolderTest;

TEST_F(TReadFileTest, KeepsEveryByteBeforeTheFirstZeroAndTurnsBreaksIntoCrLf)
{
    std::string bytes;
    for (int i = 1; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    bytes += "\r\n\n\rend";
    WriteRaw(Path("all.bin"), bytes + std::string(1, '\0') + "hidden\n");

    EXPECT_EQ(Outcome(Reading(Path("all.bin"))),
              "read \"" + testref::ReferenceLineBreaks(bytes, core::TCodePage::Utf8()) + std::string(1, '\0') + "\"");
}

TEST_F(TReadFileTest, ReadsAFileLargerThanOneReadCanDeliver)
{
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i % 23);
    }
    WriteRaw(Path("big.txt"), bytes);

    EXPECT_TRUE(core::LoadTextFile(Path("big.txt"), core::TCodePage::Utf8()).View() == bytes);
}

TEST_F(TReadFileTest, AnEmptyFileGivesAnEmptyText)
{
    WriteRaw(Path("empty.txt"), "");

    EXPECT_EQ(Outcome(Reading(Path("empty.txt"))), "read \"\"");
}

TEST_F(TReadFileTest, ReadersShareAFile)
{
    WriteRaw(Path("shared.txt"), "shared");
    TLockHolder otherReader(Path("shared.txt"), LOCK_SH);
    ASSERT_TRUE(otherReader.Locked());

    EXPECT_EQ(Outcome(Reading(Path("shared.txt"))), "read \"shared\"");
}

TEST_F(TReadFileTest, AFileThatAnotherProgramHasOpenForWritingIsInUse)
{
    WriteRaw(Path("written.txt"), "being written");
    {
        TUnlockedWriter writer(Path("written.txt"));
        ASSERT_TRUE(writer.Open());

        EXPECT_EQ(Outcome(Reading(Path("written.txt"))),
                  "EFOpenError: Cannot open file \"" + Path("written.txt") + "\". The file is in use by another program");
    }
    // Once the writer is gone the file opens, and the lease of the check is gone
    // too: another program may open the file for writing at once.
    EXPECT_EQ(Outcome(Reading(Path("written.txt"))), "read \"being written\"");
    testref::TSysCallRecorder recorder(FDir);
    {
        core::sys::TScopedHook hook(recorder);
        core::LoadTextFile(Path("written.txt"), core::TCodePage::Utf8());
    }
    const std::vector<std::string>& lines = recorder.Lines();
    const auto take = std::find(lines.begin(), lines.end(), "fcntl written.txt F_SETLEASE");
    ASSERT_NE(take, lines.end()) << "no lease was asked for";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "fcntl written.txt F_SETLEASE"), 2) << "the lease was not let go";
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "read written.txt") > take + 1, true)
        << "the lease was held while reading";
}

// A unix socket bound to a name in folder, for as long as the object lives.
class TBoundSocket {
public:
    explicit TBoundSocket(const std::string& path)
    {
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        FBound = FFd >= 0 && path.size() < sizeof address.sun_path &&
                 ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TBoundSocket()
    {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    bool Bound() const { return FBound; }

private:
    int FFd = -1;
    bool FBound = false;
};

// A FIFO (even without a writer), a device or a socket has no end to read to: it
// is refused at once and no read is even tried.
TEST_F(TReadFileTest, FifosDevicesAndSocketsAreRefusedAsNotRegularFiles)
{
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socket = Path("socket");
    TBoundSocket bound(socket);
    ASSERT_TRUE(bound.Bound()) << std::strerror(errno);

    for (const std::string& name : {fifo, socket, std::string("/dev/zero"), std::string("/dev/null"),
                                    std::string("/dev/urandom")}) {
        SCOPED_TRACE(name);
        TChildRun run = RunInChild(Reading(name));
        EXPECT_EQ(run.Output, "EFOpenError: Cannot open file \"" + name + "\". Not a regular file");
    }
}

// procfs and sysfs files say they are 0 bytes long and yet have a text.
TEST_F(TReadFileTest, AFileWhoseSizeReadsZeroIsReadToItsEnd)
{
    struct stat info {};
    ASSERT_EQ(::stat("/proc/cpuinfo", &info), 0);
    ASSERT_EQ(info.st_size, 0) << "the case needs a file that reports no size";
    std::string plain = ReadRaw("/proc/cpuinfo");
    ASSERT_GT(plain.size(), 0u);

    const std::string loaded(core::LoadTextFile("/proc/cpuinfo", core::TCodePage::Utf8()).View());

    // The numbers of a changing field (the clock) may differ; the lines may not.
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), '\n'), std::count(plain.begin(), plain.end(), '\n'));
    EXPECT_EQ(loaded.find("\n\n"), std::string::npos);
    EXPECT_EQ(loaded.substr(0, 9), "processor");
    EXPECT_EQ(loaded.substr(loaded.size() - 2), "\r\n");
}

// sysfs says 4096 bytes for each of its files and has fewer: a file that ends
// before its size, and neither its size nor its times change when it is read
// again, is taken as it reads.
TEST_F(TReadFileTest, AFileShorterThanTheSizeItKeepsSayingIsReadToItsEnd)
{
    for (const char* path : {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled",
                             "/sys/class/net/lo/address"}) {
        struct stat info {};
        const std::string plain = ::stat(path, &info) == 0 ? ReadRaw(path) : std::string();
        if (plain.empty() || info.st_size <= static_cast<off_t>(plain.size()))
            continue;
        EXPECT_EQ(Outcome(Reading(path)),
                  "read \"" + testref::ReferenceLineBreaks(plain, core::TCodePage::Utf8()) + "\"");
        return;
    }
    GTEST_SKIP() << "no sysfs file here says more bytes than it has";
}

unsigned long long PeakResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

// A sparse file of a terabyte, or a large file with a zero byte near its start,
// costs only the text before the zero byte: neither the memory nor the time of
// reading the rest. The peak memory of the reading process tells.
TEST_F(TReadFileTest, ReadingStopsAtTheFirstZeroByte)
{
    const std::string sparse = Path("sparse.bin");
    WriteRaw(sparse, "text\nbefore the hole");
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(1ULL << 40)), 0);
    const std::string binary = Path("binary.bin");
    std::string bytes(64u << 20, 'b');
    bytes[100] = '\0';
    WriteRaw(binary, bytes);

    // The text keeps the zero byte that ends it, as the sign that the file went on.
    for (const auto& [path, expected] :
         {std::pair<std::string, std::string>{sparse, std::string("text\r\nbefore the hole") + '\0'},
          std::pair<std::string, std::string>{binary, std::string(100, 'b') + '\0'}}) {
        SCOPED_TRACE(path);
        TChildRun run = RunInChild([path = path] {
            const unsigned long long before = PeakResidentKib();
            const std::string outcome = Reading(path)();
            return outcome + " peak grew by " + (PeakResidentKib() - before < 16 * 1024 ? "little" : "much");
        });
        EXPECT_EQ(run.Output, "read \"" + expected + "\" peak grew by little");
    }
}

// The capacity is judged on the text as it is read: a file far beyond it is not
// read to its end first, and the breaks that grow count.
TEST_F(TReadFileTest, ATextBeyondTheCapacityFailsAsSoonAsItCannotFit)
{
    struct TCapacityCase {
        const char* Title;
        std::string Bytes;
        std::string Expected;
    };
    const TCapacityCase cases[] = {
        {"just fits", std::string(100, 'x'), "read"},
        {"one byte over", std::string(101, 'x'), "EMemoCapacity: Text exceeds memo capacity"},
        {"fits before its breaks grow", std::string(60, '\n'), "EMemoCapacity: Text exceeds memo capacity"},
        {"fits with its grown breaks", std::string(50, '\n'), "read"},
        {"a zero byte cuts a long file short", std::string(90, 'y') + '\0' + std::string(5000, 'z'), "read"},
        {"a file of a megabyte", std::string(1u << 20, 'm'), "EMemoCapacity: Text exceeds memo capacity"},
    };
    for (const TCapacityCase& c : cases) {
        SCOPED_TRACE(c.Title);
        WriteRaw(Path("capacity.txt"), c.Bytes);
        TReadCounter counter;
        std::string outcome;
        {
            core::sys::TScopedHook hook(counter);
            outcome = Outcome([&] {
                core::LoadTextFile(Path("capacity.txt"), core::TCodePage::Utf8(), 100);
                return std::string("read");
            });
        }
        EXPECT_EQ(outcome, c.Expected);
        // A file larger than the capacity is first searched for its zero byte, and
        // then its text before it is read: at most twice the capacity in all.
        EXPECT_LE(counter.BytesRead(), 2u * 101u) << "read on after the text could no longer fit";
    }
}

TEST_F(TReadFileTest, AFailingReadIsAStreamReadError)
{
    WriteRaw(Path("unreadable.txt"), "text");
    testref::TSysCallRecorder recorder(FDir);
    recorder.FailEvery(core::sys::TCall::Read, EIO);
    core::sys::TScopedHook hook(recorder);

    EXPECT_EQ(Outcome(Reading(Path("unreadable.txt"))), "EReadError: Stream read error");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REDAKTOR_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define REDAKTOR_UNDER_SANITIZER 1
#endif
#endif

TEST_F(TReadFileTest, AnAllocationThatFailsIsReportedAsOutOfMemory)
{
#ifdef REDAKTOR_UNDER_SANITIZER
    GTEST_SKIP() << "the address and thread sanitizers do not run under an address-space limit";
#endif
    // A real text, not a sparse file: a sparse one ends at its first byte.
    std::string path = Path("large.txt");
    WriteRaw(path, std::string(96u << 20, 't'));

    TChildRun run = RunInChild([path] {
        // Room for what the process already has and a little more, but not for
        // the file: the allocation itself must fail.
        std::ifstream status("/proc/self/status");
        std::string line;
        unsigned long long vmSizeKib = 0;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) {
                vmSizeKib = std::stoull(line.substr(7));
            }
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = (vmSizeKib + 32 * 1024) * 1024;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            return std::string("setrlimit failed");
        }
        return Reading(path)();
    });

    EXPECT_EQ(run.Output, "EOutOfMemory: Out of memory");
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Whether this system's /proc/meminfo tells the available memory, as the loader
// reads it first.
bool MemInfoTellsAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.rfind("MemAvailable:", 0) == 0)
            return true;
    }
    return false;
}

// The loader learns the free memory from /proc/meminfo and, where that tells
// nothing, from the free pages sysconf counts; where neither can be read it does
// not judge, and the file opens.
TEST_F(TReadFileTest, TheFreeMemoryIsAskedOfMemInfoThenOfSysconfAndWithNeitherTheFileStillOpens)
{
    struct TCase {
        const char* Name;
        bool MemInfoOpenFails;
        bool MemInfoReadFails;
        bool SysconfFails;
        bool AsksSysconf;
    };
    const TCase cases[] = {
        {"MemInfoTells", false, false, false, false},
        {"MemInfoCannotBeOpened", true, false, false, true},
        {"MemInfoCannotBeRead", false, true, false, true},
        {"NeitherCanBeRead", true, false, true, true},
    };
    WriteRaw(Path("short.txt"), "a short text");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.MemInfoOpenFails && !c.MemInfoReadFails && !MemInfoTellsAvailable()) {
            std::cout << "[ SKIPPED  ] row " << c.Name << ": this /proc/meminfo has no MemAvailable\n";
            continue;
        }
        testref::TSysCallRecorder recorder(FDir);
        bool memInfoJustOpened = false;
        recorder.FailWhen([&](const core::sys::TCallInfo& info) {
            if (info.Call == core::sys::TCall::Open && info.Path && std::string_view(info.Path) == "/proc/meminfo") {
                memInfoJustOpened = !c.MemInfoOpenFails;
                return c.MemInfoOpenFails ? EACCES : 0;
            }
            // The loader reads /proc/meminfo right after opening it.
            if (info.Call == core::sys::TCall::Read && memInfoJustOpened) {
                memInfoJustOpened = false;
                return c.MemInfoReadFails ? EIO : 0;
            }
            if (info.Call == core::sys::TCall::Sysconf)
                return c.SysconfFails ? EINVAL : 0;
            return 0;
        });
        std::string outcome;
        {
            core::sys::TScopedHook hook(recorder);
            outcome = Outcome(Reading(Path("short.txt")));
        }
        EXPECT_EQ(outcome, "read \"a short text\"");
        const std::vector<std::string>& lines = recorder.Lines();
        EXPECT_TRUE(Contains(lines, c.MemInfoOpenFails ? "open /proc/meminfo -> fails" : "open /proc/meminfo"));
        if (!c.MemInfoOpenFails) {
            EXPECT_TRUE(Contains(lines, c.MemInfoReadFails ? "read /proc/meminfo -> fails" : "read /proc/meminfo"));
            EXPECT_TRUE(Contains(lines, "close /proc/meminfo")) << "the descriptor of /proc/meminfo was left open";
        }
        const std::string fails = c.SysconfFails ? " -> fails" : "";
        EXPECT_EQ(Contains(lines, "sysconf _SC_AVPHYS_PAGES" + fails), c.AsksSysconf);
        EXPECT_EQ(Contains(lines, "sysconf _SC_PAGESIZE" + fails), c.AsksSysconf);
    }
}

// With the free memory the system reports, a text that cannot be held is refused
// as out of memory before it is read, and one with a zero byte keeps only the text
// before it. The figure is the one sysconf gives when /proc/meminfo cannot be
// opened: a few pages, answered through the seam.
TEST_F(TReadFileTest, ATextLargerThanTheFreeMemoryIsRefusedAsOutOfMemory)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const std::size_t available = 4 * static_cast<std::size_t>(page);
    struct TCase {
        const char* Name;
        std::string Bytes;
        bool PageSizeFails;
        std::string Expected;
    };
    const std::string large(2 * available, 't');
    const TCase cases[] = {
        {"AQuarterOfTheFreeMemory", std::string(available / 4, 'q'), false, "read " + std::to_string(available / 4)},
        {"ThreeQuartersOfTheFreeMemory", std::string(available * 3 / 4, 'q'), false,
         "read " + std::to_string(available * 3 / 4)},
        {"TwiceTheFreeMemory", large, false, "EOutOfMemory: Out of memory"},
        // The text keeps the zero byte that ends it.
        {"TwiceTheFreeMemoryAfterAZeroByte", std::string(1000, 'z') + '\0' + large, false, "read 1001"},
        {"TwiceTheFreeMemoryWithThePageSizeUnknown", large, true, "read " + std::to_string(large.size())},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Path("text.txt");
        WriteRaw(path, c.Bytes);
        testref::TSysCallRecorder recorder(FDir);
        recorder.FailWhen([&](const core::sys::TCallInfo& info) {
            if (info.Call == core::sys::TCall::Open && info.Path && std::string_view(info.Path) == "/proc/meminfo")
                return ENOENT;
            if (info.Call == core::sys::TCall::Sysconf && info.Arg == _SC_PAGESIZE && c.PageSizeFails)
                return EINVAL;
            return 0;
        });
        recorder.AnswerSysconf(_SC_AVPHYS_PAGES, 4);
        std::string outcome;
        {
            core::sys::TScopedHook hook(recorder);
            outcome = Outcome([&] {
                return "read " + std::to_string(core::LoadTextFile(path, core::TCodePage::Utf8()).View().size());
            });
        }
        EXPECT_EQ(outcome, c.Expected);
        EXPECT_TRUE(Contains(recorder.Lines(), "sysconf _SC_AVPHYS_PAGES -> answered"));
    }
}

// A text as a line short enough to read in a failure: a long one by its size,
// its two ends (where a mix of two versions of a file shows) and a hash of all.
std::string Shown(std::string_view text)
{
    if (text.size() <= 200)
        return std::string(text);
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return std::to_string(text.size()) + " bytes from \"" + std::string(text.substr(0, 40)) + "\" to \"" +
           std::string(text.substr(text.size() - 40)) + "\", hash " + std::to_string(hash);
}

// What a load ended with: its text, or the kind of failure.
std::string LoadOutcome(const std::function<TTextBlock()>& load)
{
    try {
        return "text " + Shown(load().View());
    } catch (const EReadError& e) {
        return std::string("EReadError: ") + e.what();
    } catch (const EMemoCapacity& e) {
        return std::string("EMemoCapacity: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
}

// --- A file that changes while it is read -------------------------------------------

// Lines of 80 bytes with CR LF breaks, each line telling its number and which
// version of the file it belongs to, so that a mix of two versions shows.
std::string Version(char version, std::size_t lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = std::string(1, version) + std::to_string(i);
        line.resize(78, version);
        text += line + "\r\n";
    }
    return text;
}

// Stands for another program that changes the file while the loader reads it:
// before chosen reads of the file (counted from 0 over the whole load, its tries
// again included) it runs a change on the file's name. It also counts the fstat calls,
// which tell how often the loader started over.
class TChangesWhileRead : public TFileReadHook {
public:
    using TChange = std::function<void()>;
    // Runs change before the read with this number, or before every read from it on
    // when every is set.
    TChangesWhileRead(std::size_t atRead, TChange change, bool every = false)
        : FAtRead(atRead), FChange(std::move(change)), FEvery(every)
    {
    }
    int Before(const core::sys::TCallInfo& info) override
    {
        if (info.Call == core::sys::TCall::Fstat)
            ++Fstats;
        if (IsFileRead(info)) {
            if (FReads == FAtRead || (FEvery && FReads > FAtRead))
                FChange();
            ++FReads;
        }
        return 0;
    }
    std::size_t Fstats = 0;

private:
    const std::size_t FAtRead;
    const TChange FChange;
    const bool FEvery;
    std::size_t FReads = 0;
};

void Truncate(const std::string& path, off_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

// Overwrites the file with bytes of the same length and gives it a modification
// time of its own, so that only the time tells the change (a rewrite within one
// tick of the clock would otherwise keep the old time).
void Overwrite(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    times[1].tv_sec -= 100;
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// Changes the inode and nothing else (the permission bits, back and forth) until
// its change time differs from the one it had.
void TouchInode(const std::string& path)
{
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    struct stat now = before;
    for (int i = 0; i < 1000 && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                    now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
         ++i) {
        ASSERT_EQ(::chmod(path.c_str(), (i % 2 == 0) ? 0600 : 0644), 0);
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        if (now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(::chmod(path.c_str(), before.st_mode & 07777), 0);
}

// The ways of reading that a change may meet: in turn, and behind the reading on
// a second thread.
struct TReadWay {
    const char* Name;
    TLoadTuning Tuning;
};

const TReadWay ReadWays[] = {
    {"in turn", {4096, TLoadTuning::Never, TLoadTuning::Never}},
    {"behind the reading", {4096, 0, TLoadTuning::Never}},
};

constexpr std::size_t NoLimit = static_cast<std::size_t>(-1);

TTextBlock LoadWith(const std::string& path, const TReadWay& way, std::size_t capacity = NoLimit)
{
    return core::file::LoadTextFileTuned(path, TCodePage::Utf8(), capacity, way.Tuning);
}

// 2000 lines: 160000 bytes, read 4096 at a time in turn and 32 KB at a time
// behind the reading.
constexpr std::size_t OldLines = 2000;

TEST_F(TFileFixture, AFileThatChangesWhileItIsReadIsReadAgainAndGivesWhatItThenHolds)
{
    const std::string old = Version('a', OldLines);
    const std::string shorter = Version('b', 700);
    const std::string longer = Version('c', OldLines + 10);
    const std::string rewritten = Version('d', OldLines);
    struct TCase {
        const char* Name;
        std::function<void(const std::string& path)> Change;
        std::string Expected;
    };
    const TCase cases[] = {
        // Cut to 700 lines, as by truncate: its reads end before the old size.
        {"it shrinks", [&](const std::string& path) { Overwrite(path, shorter), Truncate(path, shorter.size()); },
         shorter},
        {"it is cut to nothing", [&](const std::string& path) { Truncate(path, 0); }, ""},
        // It grows beyond the size read: the reading does not see it end early,
        // the size afterwards tells.
        {"it grows", [&](const std::string& path) { Overwrite(path, longer); }, longer},
        // The same size with new bytes: the modification time tells.
        {"it is rewritten in place", [&](const std::string& path) { Overwrite(path, rewritten); }, rewritten},
    };
    for (const TReadWay& way : ReadWays) {
        for (const TCase& c : cases) {
            for (std::size_t atRead : {0, 1, 3}) {
                SCOPED_TRACE(std::string(c.Name) + " before read " + std::to_string(atRead) + ", " + way.Name);
                const std::string path = Write("changing.txt", old);
                TChangesWhileRead changer(atRead, [&] { c.Change(path); });
                std::string outcome;
                {
                    core::sys::TScopedHook hook(changer);
                    outcome = LoadOutcome([&] { return LoadWith(path, way); });
                }
                EXPECT_EQ(outcome, "text " + Shown(c.Expected));
                // Once before each try and once after each that read a sized file
                // to its end: the change made one try more, and one was enough. (An
                // empty file is read to its end without a size to compare.)
                if (!c.Expected.empty()) {
                    EXPECT_GE(changer.Fstats, 3u);
                }
                EXPECT_LE(changer.Fstats, 4u);
            }
        }
    }
}

// Where the file is larger than the capacity its zero byte is looked for first;
// a file that ends before its size there has shrunk, and its end is no zero byte.
TEST_F(TFileFixture, AFileThatShrinksWhileItsZeroByteIsLookedForIsReadAgain)
{
    std::string old = Version('a', OldLines);
    old[100000] = '\0';
    const std::string shorter = Version('b', 600);
    for (const TReadWay& way : ReadWays) {
        SCOPED_TRACE(way.Name);
        const std::string path = Write("searched.txt", old);
        TChangesWhileRead changer(0, [&] { Overwrite(path, shorter), Truncate(path, shorter.size()); });
        core::sys::TScopedHook hook(changer);
        EXPECT_EQ(LoadOutcome([&] { return LoadWith(path, way, 150000); }), "text " + Shown(shorter));
    }
}

TEST_F(TFileFixture, AChangedInodeIsReadAgain)
{
    const std::string old = Version('a', OldLines);
    for (const TReadWay& way : ReadWays) {
        SCOPED_TRACE(way.Name);
        const std::string path = Write("inode.txt", old);
        TChangesWhileRead changer(1, [&] { TouchInode(path); });
        core::sys::TScopedHook hook(changer);
        EXPECT_EQ(LoadOutcome([&] { return LoadWith(path, way); }), "text " + Shown(old));
        EXPECT_EQ(changer.Fstats, 4u);
    }
}

TEST_F(TFileFixture, AFileThatKeepsChangingIsAReadErrorAfterAFewTries)
{
    struct TCase {
        const char* Name;
        std::function<void(const std::string& path)> Change;
    };
    const TCase cases[] = {
        // Each read finds the file a line shorter than the one before.
        {"it keeps shrinking",
         [](const std::string& path) {
             struct stat info {};
             ASSERT_EQ(::stat(path.c_str(), &info), 0);
             Truncate(path, std::max<off_t>(info.st_size - 80, 0));
         }},
        // Each read finds a line more at the end.
        {"it keeps growing",
         [](const std::string& path) {
             std::ofstream out(path, std::ios::binary | std::ios::app);
             out << Version('e', 1);
         }},
    };
    for (const TReadWay& way : ReadWays) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", " + way.Name);
            const std::string path = Write("changing.txt", Version('a', OldLines));
            TChangesWhileRead changer(0, [&] { c.Change(path); }, true);
            core::sys::TScopedHook hook(changer);
            EXPECT_EQ(LoadOutcome([&] { return LoadWith(path, way); }), "EReadError: Stream read error");
        }
    }
}

// The loader's own early stops end the reading before the size it took, and are
// no sign of a change: the file is read once.
TEST_F(TFileFixture, StoppingAtAZeroByteOrTheCapacityIsNoChange)
{
    const std::string text = Version('a', OldLines);
    const std::string withZero = text.substr(0, 5000) + '\0' + text;
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::size_t Capacity;
        std::string Expected;
    };
    const TCase cases[] = {
        {"a zero byte", withZero, NoLimit, "text " + Shown(text.substr(0, 5000) + '\0')},
        {"a zero byte beyond the capacity", withZero, 9000, "text " + Shown(text.substr(0, 5000) + '\0')},
        {"the capacity", text, 9000, "EMemoCapacity: Text exceeds memo capacity"},
    };
    for (const TReadWay& way : ReadWays) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", " + way.Name);
            const std::string path = Write("stops.txt", c.Bytes);
            TChangesWhileRead counter(static_cast<std::size_t>(-1), [] {});
            core::sys::TScopedHook hook(counter);
            EXPECT_EQ(LoadOutcome([&] { return LoadWith(path, way, c.Capacity); }), c.Expected);
            EXPECT_LE(counter.Fstats, 2u) << "the file was read again";
        }
    }
}

// Another thread truncates the file while the loader, slowed down, is in the
// middle of it, as `truncate -s` from a shell would: the load gives the text the
// file holds after the cut, not the old text cut off where the reads ended.
TEST_F(TFileFixture, AFileTruncatedByAnotherThreadWhileItIsReadGivesWhatItThenHolds)
{
    const std::string old = Version('a', 20000); // 1.6 MB, 50 reads behind the reading
    const std::string path = Write("truncated.txt", old);
    const std::size_t cut = 80 * 300;

    // The reads stop at the fifth until the other thread has made its cut.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    int cutResult = -1;
    TChangesWhileRead slowed(5, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
        cutResult = ::truncate(path.c_str(), static_cast<off_t>(cut));
        done = true;
        changed.notify_all();
    });
    std::string outcome;
    {
        core::sys::TScopedHook hook(slowed);
        outcome = LoadOutcome([&] { return LoadWith(path, ReadWays[1]); });
    }
    other.join();
    ASSERT_EQ(cutResult, 0);
    EXPECT_EQ(outcome, "text " + Shown(old.substr(0, cut)));
}

// --- The read limit -----------------------------------------------------------------

// One byte beyond the capacity is read, to tell a text that does not fit from one
// that ends there: a zero byte right after a text that fills the capacity ends it.
TEST_F(TFileFixture, AZeroByteRightAfterATextThatFillsTheCapacityEndsIt)
{
    const std::string path = Write("full.txt", std::string("abcdefgh") + '\0' + "more text");
    for (const TReadWay& way : ReadWays) {
        SCOPED_TRACE(way.Name);
        EXPECT_EQ(LoadOutcome([&] { return LoadWith(path, way, 8); }),
                  std::string("text abcdefgh") + '\0');
    }
    const std::string longer = Write("longer.txt", "abcdefghi");
    EXPECT_EQ(LoadOutcome([&] { return core::LoadTextFile(longer, TCodePage::Utf8(), 8); }),
              "EMemoCapacity: Text exceeds memo capacity");
}

// The same behind the reading, where the scan moves lines with LF breaks down into
// their place many bytes at a time: the zero byte is put at each place in such a
// step, so that one of them meets it where a step starts, with the text before it
// filling the capacity to its last byte.
TEST_F(TFileFixture, AZeroByteAfterAGrownTextThatFillsTheCapacityEndsItBehindTheReading)
{
    std::string lines;   // lines of 64 bytes with LF breaks, and what they load as
    std::string grown;
    for (int line = 0; line < 200; ++line) {
        lines += std::string(63, static_cast<char>('a' + line % 26)) + "\n";
        grown += std::string(63, static_cast<char>('a' + line % 26)) + "\r\n";
    }
    for (std::size_t size = 10240; size < 10240 + 64; ++size) {
        SCOPED_TRACE("a zero byte after " + std::to_string(size) + " bytes");
        const std::string text = lines.substr(0, size);
        const std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        const std::string loaded = grown.substr(0, size + breaks);
        // The file ends where the capacity and the one byte more are read, so all
        // of it is read and the scan meets the zero byte; what follows it is more
        // than a step long.
        const std::string path = Write("full.txt", text + '\0' + std::string(loaded.size() - size, 'z'));
        EXPECT_EQ(LoadOutcome([&] { return LoadWith(path, ReadWays[1], loaded.size()); }),
                  "text " + Shown(loaded + '\0'));
    }
}

// --- Short lines, one character per line, empty lines ---------------------------

// Texts of short lines, where putting a CR before every LF (or an LF after every
// CR) adds a large share of the text: the room the loader leaves for that is
// judged from what it has seen, and grows where it runs out.
struct TShortKind {
    const char* Name;
    std::size_t Characters; // per line, before its break
};
const TShortKind ShortKinds[] = {
    {"lines of 45 bytes", 44}, {"lines of 20 bytes", 19}, {"one character per line", 1}, {"empty lines", 0}};
const char* const LineEnds[] = {"LF", "CR", "CRLF", "mixed"};

// About size bytes of lines of the kind, each ended by the next break of the
// line end; mixed takes LF, CR LF and CR in turn (a CR then an LF of the next
// empty line read as one pair, as any reader of the file takes them).
std::string ShortLines(const TShortKind& kind, const std::string& lineEnd, std::size_t size)
{
    const std::vector<std::string> breaks = lineEnd == "LF"     ? std::vector<std::string>{"\n"}
                                            : lineEnd == "CR"   ? std::vector<std::string>{"\r"}
                                            : lineEnd == "CRLF" ? std::vector<std::string>{"\r\n"}
                                                                : std::vector<std::string>{"\n", "\r\n", "\r", "\n", "\r"};
    std::string text;
    for (std::size_t line = 0; text.size() < size; ++line) {
        for (std::size_t c = 0; c < kind.Characters; ++c)
            text += static_cast<char>('!' + (line * 7 + c * 3) % 90);
        text += breaks[line % breaks.size()];
    }
    return text;
}

// The ways of reading that the short lines take: in turn, behind the reading
// with the room the loader judges, and with a room of one byte that runs out at
// once, and behind the reading from a size that only a text whose breaks grow
// reaches (the others are read in turn after their first piece), and behind the
// reading with a third thread faulting the room's pages in; in pieces of 4 KB,
// so that a few hundred kilobytes make many of them.
std::vector<TWay> ShortLineWays()
{
    return {{"in turn", {4096, TLoadTuning::Never, TLoadTuning::Never}},
            {"behind the reading", {4096, 0, TLoadTuning::Never}},
            {"behind the reading with one byte of room", {4096, 0, 1}},
            {"behind the reading where the breaks grow", {4096, 600000, TLoadTuning::Never}},
            // The room's pages faulted in by a third thread while the scan
            // writes into them, whatever the room's size.
            {"behind the reading with the room's pages faulted in ahead", {4096, 0, TLoadTuning::Never, nullptr, 0}}};
}

TEST_F(TFileFixture, ShortLinesOfEveryKindLoadAsTheRuleSaysWithEveryLineEnd)
{
    for (const TShortKind& kind : ShortKinds) {
        for (const std::string lineEnd : LineEnds) {
            const std::string bytes = ShortLines(kind, lineEnd, 300000);
            const std::string expected = testref::ReferenceLineBreaks(bytes, TCodePage::Utf8());
            const std::string path = Write("short.txt", bytes);
            for (const TWay& way : ShortLineWays()) {
                SCOPED_TRACE(std::string(kind.Name) + ", " + lineEnd + ", " + way.Name);
                TTextBlock block = Load(path, TCodePage::Utf8(), way.Tuning, TTextBuffer::DefaultCapacity);
                ASSERT_TRUE(block.View() == expected) << "the text differs from the rule's";
                // The outline says where the pieces are; the buffer takes the
                // text from it without counting, and must count what it would.
                TTextBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 4096);
                buffer.SetText(std::move(block));
                EXPECT_EQ(buffer.LineCount(),
                          static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n')) + 1);
                EXPECT_TRUE(buffer.Text() == expected);
            }
        }
    }
}

// The capacity holds the text with its grown breaks, or the load fails as soon
// as the text cannot fit, as for any other text: one byte short fails, the
// exact size loads, and a small capacity fails having read at most what a load
// reads of a file larger than its capacity (its zero byte looked for first, then
// the text before it).
TEST_F(TFileFixture, ShortLinesStopAtTheCapacityCountingTheBreaksThatGrow)
{
    for (const TShortKind& kind : ShortKinds) {
        for (const std::string lineEnd : LineEnds) {
            const std::string bytes = ShortLines(kind, lineEnd, 200000);
            const std::string expected = testref::ReferenceLineBreaks(bytes, TCodePage::Utf8());
            const std::string path = Write("short.txt", bytes);
            for (const TWay& way : ShortLineWays()) {
                SCOPED_TRACE(std::string(kind.Name) + ", " + lineEnd + ", " + way.Name);
                EXPECT_TRUE(Load(path, TCodePage::Utf8(), way.Tuning, expected.size()).View() == expected);
                EXPECT_THROW(Load(path, TCodePage::Utf8(), way.Tuning, expected.size() - 1), EMemoCapacity);
                TReadCounter counter;
                {
                    core::sys::TScopedHook hook(counter);
                    EXPECT_THROW(Load(path, TCodePage::Utf8(), way.Tuning, 5000), EMemoCapacity);
                }
                EXPECT_LE(counter.BytesRead(), 2u * 5001u) << "read on after the text could no longer fit";
            }
        }
    }
}

// The memory a load holds at its peak is its block's pages as far as it has
// written into them (nothing else it holds is of the text's size): at most a
// quarter more than the text, and 64 KB, whatever the kind of lines, where the
// loader judges the room. Files of 6 MB take the second thread that large files
// take; the way in turn touches no more than the text and a piece.
TEST_F(TFileFixture, ALoadOfShortLinesHoldsLittleMoreThanItsText)
{
    for (const TShortKind& kind : ShortKinds) {
        for (const std::string lineEnd : LineEnds) {
            const std::string bytes = ShortLines(kind, lineEnd, std::size_t{6} << 20);
            const std::string path = Write("short.txt", bytes);
            const struct {
                const char* Name;
                TLoadTuning Tuning;
                double Share;  // of the text, beyond it
                std::size_t More;
            } ways[] = {
                {"as the program reads", {(128u << 10), 0, TLoadTuning::Never}, 0.25, 64u << 10},
                {"in turn", {(128u << 10), TLoadTuning::Never, TLoadTuning::Never}, 0.0, 2 * (128u << 10)},
            };
            for (const auto& way : ways) {
                SCOPED_TRACE(std::string(kind.Name) + ", " + lineEnd + ", " + way.Name);
                std::size_t touched = 0;
                TLoadTuning tuning = way.Tuning;
                tuning.Touched = &touched;
                const TTextBlock block = Load(path, TCodePage::Utf8(), tuning, TTextBuffer::DefaultCapacity);
                const double text = static_cast<double>(block.Size());
                ASSERT_GT(block.Size(), bytes.size() / 2);
                EXPECT_LE(static_cast<double>(touched), text * (1.0 + way.Share) + static_cast<double>(way.More))
                    << "held " << static_cast<double>(touched) / text << " times the text";
                EXPECT_GE(touched, block.Size());
            }
        }
    }
}

// The kibibytes of a line of this process's status, 0 where there is none.
unsigned long long StatusKib(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stoull(line.substr(key.size()));
    return 0;
}

// The same as the system counts it: the peak of the resident memory (VmHWM)
// while a file is loaded and adopted by a text buffer, and what stays after,
// beyond what the process held before, against the text as held. Each load runs
// in a child process of its own whose peak is first set back to what it holds
// (clear_refs), so that the peak is that of the load alone. A file of 20-byte
// lines with LF breaks once took twice its text: the block, too small for the
// CRs, was copied into a larger one.
TEST_F(TFileFixture, TheMemoryOfLoadingShortLinesAsTheSystemCountsItStaysCloseToTheText)
{
#ifdef REDAKTOR_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers' own memory would be counted with the load's";
#endif
    const struct {
        TShortKind Kind;
        const char* LineEnd;
    } cases[] = {{ShortKinds[1], "LF"}, {ShortKinds[3], "LF"}, {ShortKinds[2], "CR"}, {ShortKinds[1], "mixed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Kind.Name) + ", " + c.LineEnd);
        const std::string path = Write("short.txt", ShortLines(c.Kind, c.LineEnd, std::size_t{32} << 20));
        const TChildRun run = RunInChild([path] {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
            clear.close();
            if (!clear)
                return std::string("skip: the peak cannot be set back here");
            const unsigned long long before = StatusKib("VmRSS:");
            if (StatusKib("VmHWM:") > before + 1024)
                return std::string("skip: the peak did not go back");
            TTextBuffer buffer(TCodePage::Utf8());
            buffer.SetText(core::LoadTextFile(path, TCodePage::Utf8()));
            const unsigned long long peak = StatusKib("VmHWM:");
            const unsigned long long after = StatusKib("VmRSS:");
            return std::to_string(peak - before) + " " + std::to_string(after - before) + " " +
                   std::to_string(buffer.Length());
        });
        if (run.Skipped || run.Output.find("skip: ") != std::string::npos)
            GTEST_SKIP() << run.Output;
        unsigned long long peakKib = 0, afterKib = 0;
        std::size_t text = 0;
        ASSERT_EQ(std::sscanf(run.Output.c_str(), "%llu %llu %zu", &peakKib, &afterKib, &text), 3) << run.Output;
        // A big block is a mapping of whole huge pages where the system gives
        // them: up to one more 2 MiB page than the text needs is resident.
        const double hugePage = 2.0 * 1024 * 1024;
        EXPECT_LE(static_cast<double>(peakKib) * 1024.0, 1.3 * static_cast<double>(text) + hugePage) << run.Output;
        EXPECT_LE(static_cast<double>(afterKib) * 1024.0, 1.05 * static_cast<double>(text) + hugePage)
            << run.Output;
    }
}

// The loader grows its block where the breaks need more room than it judged:
// a big block keeps its pages as it grows, and is never copied into a new one
// (which would hold the text twice at the peak). Counted as the system counts it,
// in a child process whose peak is first set back to what it holds.
TEST_F(TFileFixture, ABigBlockGrowsWithoutACopyOfItsBytes)
{
#ifdef REDAKTOR_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers' own memory would be counted with the block's";
#endif
    const TChildRun run = RunInChild([] {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.close();
        if (!clear)
            return std::string("skip: the peak cannot be set back here");
        const unsigned long long before = StatusKib("VmRSS:");
        if (StatusKib("VmHWM:") > before + 1024)
            return std::string("skip: the peak did not go back");
        constexpr std::size_t Size = std::size_t{48} << 20;
        TTextBlock block(Size);
        std::memset(block.Data(), 'g', Size);
        block.SetSize(Size);
        block.Reserve(Size * 2);
        const bool kept = block.Size() == Size && block.View().find_first_not_of('g') == std::string_view::npos;
        std::memset(block.Data() + Size, 'h', Size / 2);
        return std::string(kept ? "kept " : "lost ") + std::to_string(StatusKib("VmHWM:") - before);
    });
    if (run.Skipped || run.Output.find("skip: ") != std::string::npos)
        GTEST_SKIP() << run.Output;
    unsigned long long peakKib = 0;
    char kept[8] = {};
    ASSERT_EQ(std::sscanf(run.Output.c_str(), "%7s %llu", kept, &peakKib), 2) << run.Output;
    EXPECT_STREQ(kept, "kept");
    // 48 MB written, then 24 MB more after growing: 72 MB, and a little.
    EXPECT_LE(peakKib, (std::size_t{76} << 20) / 1024) << run.Output;
}

} // namespace

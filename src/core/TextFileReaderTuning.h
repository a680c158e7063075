// The file reader's seam for tests, benchmarks and fuzz targets: how it reads a
// file (the size of its reads, when it looks at them on a second thread, the room
// it leaves), so that the seams between pieces can be put anywhere and each of its
// ways taken on small files. The program uses LoadTextFile (TextFile.h), which
// reads with the default tuning. Private to src/core and its tests.
#pragma once

#include "core/CodePage.h"
#include "core/TextBlock.h"

#include <cstddef>
#include <string>

namespace core::file {

// Files of at least this many bytes are scanned behind the reading by default: 4 MB,
// or never where there is only one core to run both.
std::size_t ScanBehindFromByDefault();

// The room of a round behind the reading whose pages are faulted in on a third
// thread by default: from 4 MB, or never where there are fewer than three cores.
std::size_t FillRoomFromByDefault();

// How LoadTextFile reads. The threaded path is taken by the size of the file and
// ScanBehindFrom alone, so a test that sets it takes that path on any machine.
struct TLoadTuning {
    static constexpr std::size_t Never = static_cast<std::size_t>(-1);
    // How much is read at once.
    std::size_t PieceSize = std::size_t{128} << 10;
    // Files of at least this many bytes in a single-byte code page are scanned on
    // a second thread, one piece behind the reading; Never: always in turn.
    std::size_t ScanBehindFrom = ScanBehindFromByDefault();
    // The room allocated beyond the file's size, for the breaks that grow;
    // Never: a 64th of the size and 64 KB more.
    std::size_t Room = Never;
    // Where given, receives how far into its block the load has written: the
    // block is filled from its start, so this is the memory that the block held
    // at the load's peak (its pages beyond are never touched). Kept up to date
    // as the load goes, so that it also tells a load that failed.
    std::size_t* Touched = nullptr;
    // Where the scan behind the reading has at least this much room for the
    // breaks that grow, a third thread faults the room's pages in from its top
    // down while the scan fills it from its bottom up, so that the scan, which
    // the reading waits for where lines are short, does not also clear them;
    // Never: the scan faults in what it writes.
    std::size_t FillRoomFrom = FillRoomFromByDefault();
};

TTextBlock LoadTextFileTuned(const std::string& fileName, const TCodePage& codePage, std::size_t capacity,
                             const TLoadTuning& tuning);

// LoadTextFile reading pieceSize bytes at a time, each piece looked at in turn.
inline TTextBlock LoadTextFileInPieces(const std::string& fileName, const TCodePage& codePage, std::size_t capacity,
                                       std::size_t pieceSize)
{
    return LoadTextFileTuned(fileName, codePage, capacity,
                             TLoadTuning{pieceSize, TLoadTuning::Never, TLoadTuning::Never});
}

} // namespace core::file

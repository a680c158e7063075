// How long opening a big file takes, from the call to the end of the first complete
// paint of the main window's editing area, beside one read() of the same file into
// fresh memory measured in the same run, iteration by iteration. For a file with LF
// breaks, whose text grows by one byte a line, the baseline also copies the text
// once more into fresh memory (one memcpy). Every file is read once before the runs,
// so both sides read from the page cache. The figures are the typical (median) and
// the worst run of each side, and of the ratio of the two. Run it on the offscreen
// platform; --benchmark_filter=100MB leaves out the 1 GB files.
//
// Then files of short lines, as source code, logs and man pages have them: 100 MB
// of lines of 20 bytes with LF, CR, CR LF and mixed breaks, and of one character
// and of none with LF breaks, each opened to the first paint in turn with 100 MB
// of 80-byte lines with the same breaks, iteration by iteration; the typical and
// the worst ratio of the two are printed.
#include "MemoBench.h"
#include "app/Unit4.h"
#include "core/TextBlock.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace memobench;

constexpr std::size_t MiB = std::size_t{1} << 20;

// A file of lines of 80 columns (breaks included), written a megabyte at a time.
void WriteColumns(const std::string& name, std::size_t size, const char* lineBreak)
{
    const std::size_t breakSize = std::strlen(lineBreak);
    std::string line(80 - breakSize, ' ');
    const char words[] = "The quick brown fox jumps over the lazy dog, and the editor keeps pace with it. ";
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = words[i % (sizeof words - 1)];
    line += lineBreak;
    std::string piece;
    while (piece.size() + 80 <= MiB)
        piece += line;
    WriteRepeated(name, piece, size);
}

// The whole file into fresh memory, allocated as the loader allocates its block,
// with as few read() calls as the system allows. Returns the block.
core::TTextBlock ReadBlock(const std::string& name)
{
    core::TTextBlock block;
    block.SetSize(ReadWhole(name, [&](std::size_t size) {
        block = core::TTextBlock(size);
        return block.Data();
    }));
    return block;
}

// Both sides in turn, each iteration: the baseline first, then the open to the
// first paint. The memory of either is given back outside the timed part.
void OpenBesideRead(benchmark::State& state, const std::string& file, bool grows)
{
    const std::string path = PathOf(file);
    ReadBlock(path); // into the page cache
    TRunTimes read, open, ratio;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        core::TTextBlock block = ReadBlock(path);
        core::TTextBlock copy;
        if (grows) {
            copy = core::TTextBlock(block.Size());
            std::memcpy(copy.Data(), block.Data(), block.Size());
            benchmark::DoNotOptimize(copy.Data());
        }
        benchmark::DoNotOptimize(block.Data());
        const double readMs = MillisecondsSince(start);
        block.Clear();
        copy.Clear();

        auto memo = NewMemo();
        start = std::chrono::steady_clock::now();
        memo->Lines()->LoadFromFile(path);
        benchmark::DoNotOptimize(memo->grab());
        const double openMs = MillisecondsSince(start);
        memo.reset();

        read.Add(readMs);
        open.Add(openMs);
        ratio.Add(openMs / readMs);
    }
    const std::string readName = grows ? "read_memcpy_ms" : "read_ms";
    read.Report(state, readName + "_typical", readName + "_worst");
    open.Report(state, "open_ms_typical", "open_ms_worst");
    ratio.Report(state, "ratio_typical", "ratio_worst");
}

// A file of lines of textLength characters, ended in turn by the breaks given,
// written a megabyte at a time.
void WriteLines(const std::string& name, std::size_t size, std::size_t textLength,
                const std::vector<std::string>& breaks)
{
    std::string piece;
    for (std::size_t i = 0; piece.size() < MiB; ++i) {
        for (std::size_t column = 0; column < textLength; ++column)
            piece += static_cast<char>('!' + (i * 31 + column * 7) % 94);
        piece += breaks[i % breaks.size()];
    }
    WriteRepeated(name, piece, size);
}

double MillisecondsToFirstPaint(const std::string& path)
{
    auto memo = NewMemo();
    const auto start = std::chrono::steady_clock::now();
    memo->Lines()->LoadFromFile(path);
    benchmark::DoNotOptimize(memo->grab());
    const double ms = MillisecondsSince(start);
    memo.reset();
    return ms;
}

// The open of a file of short lines beside that of 80-byte lines with the same
// breaks, in turn, each iteration; which goes first alternates.
void OpenShortBesideLong(benchmark::State& state, const std::string& file, const std::string& longFile)
{
    const std::string path = PathOf(file);
    const std::string longPath = PathOf(longFile);
    ReadBlock(path); // into the page cache
    ReadBlock(longPath);
    TRunTimes shortLines, longLines, ratio;
    bool first = true;
    for (auto _ : state) {
        double shortMs = 0;
        double longMs = 0;
        if (first) {
            longMs = MillisecondsToFirstPaint(longPath);
            shortMs = MillisecondsToFirstPaint(path);
        } else {
            shortMs = MillisecondsToFirstPaint(path);
            longMs = MillisecondsToFirstPaint(longPath);
        }
        first = !first;
        shortLines.Add(shortMs);
        longLines.Add(longMs);
        ratio.Add(shortMs / longMs);
    }
    longLines.Report(state, "long_lines_ms_typical", "long_lines_ms_worst");
    shortLines.Report(state, "open_ms_typical", "open_ms_worst");
    ratio.Report(state, "ratio_typical", "ratio_worst");
}

void BM_OpenShort_100MB_20Bytes_Lf(benchmark::State& state) { OpenShortBesideLong(state, "short20-lf.txt", "long-lf.txt"); }
void BM_OpenShort_100MB_20Bytes_Cr(benchmark::State& state) { OpenShortBesideLong(state, "short20-cr.txt", "long-cr.txt"); }
void BM_OpenShort_100MB_20Bytes_CrLf(benchmark::State& state)
{
    OpenShortBesideLong(state, "short20-crlf.txt", "long-crlf.txt");
}
void BM_OpenShort_100MB_20Bytes_Mixed(benchmark::State& state)
{
    OpenShortBesideLong(state, "short20-mixed.txt", "long-mixed.txt");
}
void BM_OpenShort_100MB_OneCharacter_Lf(benchmark::State& state) { OpenShortBesideLong(state, "short1-lf.txt", "long-lf.txt"); }
void BM_OpenShort_100MB_Empty_Lf(benchmark::State& state) { OpenShortBesideLong(state, "short0-lf.txt", "long-lf.txt"); }
BENCHMARK(BM_OpenShort_100MB_20Bytes_Lf)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_OpenShort_100MB_20Bytes_Cr)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_OpenShort_100MB_20Bytes_CrLf)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_OpenShort_100MB_20Bytes_Mixed)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_OpenShort_100MB_OneCharacter_Lf)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_OpenShort_100MB_Empty_Lf)->Unit(benchmark::kMillisecond)->Iterations(11);

void BM_Open_100MB_CrLf(benchmark::State& state) { OpenBesideRead(state, "crlf100.txt", false); }
void BM_Open_100MB_Lf(benchmark::State& state) { OpenBesideRead(state, "lf100.txt", true); }
void BM_Open_1GB_CrLf(benchmark::State& state) { OpenBesideRead(state, "crlf1000.txt", false); }
void BM_Open_1GB_Lf(benchmark::State& state) { OpenBesideRead(state, "lf1000.txt", true); }
BENCHMARK(BM_Open_100MB_CrLf)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Open_100MB_Lf)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_Open_1GB_CrLf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_1GB_Lf)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    TProgram program(argc, argv);
    // The main window as the program builds it, for its editing area's
    // geometry and font.
    TakeRealMemo(argv[0], false);
    benchmark::Initialize(&argc, argv);
    // Only the files that the chosen benchmarks open are written.
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool big = filter.empty() || filter == "all" || filter == "." || filter.find("1GB") != std::string::npos;
    WriteColumns(PathOf("crlf100.txt"), 100 * MiB, "\r\n");
    WriteColumns(PathOf("lf100.txt"), 100 * MiB, "\n");
    if (big) {
        WriteColumns(PathOf("crlf1000.txt"), 1000 * MiB, "\r\n");
        WriteColumns(PathOf("lf1000.txt"), 1000 * MiB, "\n");
    }
    if (filter.empty() || filter == "all" || filter == "." || filter.find("Short") != std::string::npos) {
        const std::pair<const char*, std::vector<std::string>> endings[] = {
            {"lf", {"\n"}}, {"cr", {"\r"}}, {"crlf", {"\r\n"}}, {"mixed", {"\n", "\r\n", "\r", "\n", "\n", "\r\n"}}};
        for (const auto& [name, breaks] : endings) {
            WriteLines(PathOf(std::string("long-") + name + ".txt"), 100 * MiB, 80 - breaks[0].size(), breaks);
            WriteLines(PathOf(std::string("short20-") + name + ".txt"), 100 * MiB, 20 - breaks[0].size(), breaks);
        }
        WriteLines(PathOf("short1-lf.txt"), 100 * MiB, 1, {"\n"});
        WriteLines(PathOf("short0-lf.txt"), 100 * MiB, 0, {"\n"});
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

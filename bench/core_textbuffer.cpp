// Benchmarks of the text buffer at 100 MB and 1 GB, each beside a baseline measured
// in the same run that does the same work:
//  - single edits at random places (every one a far jump) and typing near the last
//    edit, the first edit after each jump included, beside the same in a 1 KB text;
//  - replacing the whole text with a string (one copy) beside a memcpy of it;
//  - taking a block over without a copy (one pass that indexes it) beside one memchr
//    pass over the same bytes;
//  - opening a file as the program does (read, normalise, take over) beside one
//    read() of the file into fresh memory;
//  - saving the text as the program does beside writing the same bytes from one
//    contiguous string with the same writer;
//  - the memory a 100 MB text takes beside the string it came from.
// Every timed figure is printed as typical (median) and worst (p99 and max) case.
#include "core/CodePage.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "core/TextFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using core::TCodePage;
using core::TTextBuffer;

constexpr std::size_t SmallSize = 1u << 10;
constexpr std::size_t MiB100 = 100u << 20;
constexpr std::size_t GiB1 = 1u << 30;

// --- How the program reads the buffer, in one place ----------------------------------

// Save: the pieces of the text, as the editing area hands them to the file writer,
// in one logical write and without joining them first.
void SaveAsTheProgramDoes(const TTextBuffer& buffer, const std::string& fileName)
{
    const std::vector<std::string_view> pieces = buffer.PieceList();
    core::WriteFileBytes(fileName, core::TPieces(pieces));
}

// --- Texts and figures ---------------------------------------------------------------

// A text of 80-column lines (78 characters and CR LF), the shape of a big log file.
std::string MakeText(std::size_t size)
{
    std::string text;
    text.reserve(size);
    std::string line;
    for (int i = 0; i < 78; ++i)
        line += static_cast<char>('a' + i % 26);
    line += "\r\n";
    while (text.size() + line.size() <= size)
        text += line;
    text.append(size - text.size(), 'z');
    return text;
}

const std::string& TextOf(std::size_t size)
{
    static std::map<std::size_t, std::string> texts;
    auto it = texts.find(size);
    if (it == texts.end())
        it = texts.emplace(size, MakeText(size)).first;
    return it->second;
}

std::string SizeName(std::size_t size)
{
    return size >= GiB1 ? std::to_string(size >> 30) + " GB"
           : size >= (1u << 20) ? std::to_string(size >> 20) + " MB"
                                : std::to_string(size >> 10) + " KB";
}

// Per-operation times of one benchmark, in seconds.
struct TTimes {
    std::vector<double> Values;
    double Quantile(double q) const
    {
        if (Values.empty())
            return 0;
        std::vector<double> sorted = Values;
        std::sort(sorted.begin(), sorted.end());
        const auto k = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
        return sorted[std::min(k, sorted.size() - 1)];
    }
    double Median() const { return Quantile(0.5); }
    double P99() const { return Quantile(0.99); }
    double Max() const { return Values.empty() ? 0 : *std::max_element(Values.begin(), Values.end()); }
};

std::map<std::string, TTimes> GTimes;

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void Record(benchmark::State& state, const std::string& name, TTimes& times)
{
    state.counters["median_us"] = times.Median() * 1e6;
    state.counters["p99_us"] = times.P99() * 1e6;
    state.counters["max_us"] = times.Max() * 1e6;
    GTimes[name] = times;
}

std::string TempFile(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("redaktor-bench-") + name)).string();
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
std::size_t StatusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
            return std::strtoull(line.c_str() + keyLength + 1, nullptr, 10);
    }
    return 0;
}

// Starts the peak figure afresh from the current size; false where the kernel
// does not allow it, and then the peak reported is the one since start.
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

std::map<std::string, double> GCounters;

// --- Memory ------------------------------------------------------------------------

// Memory first, while the process is still small. Each run makes the string and
// the buffer afresh; the summary gives the typical (median) and the largest
// figure of the runs.
void BM_MemoryOfA100MBText(benchmark::State& state)
{
    TextOf(MiB100);   // the template is made before the first figure is taken
    std::vector<double> strings, buffers, peaks;
    bool peakResetAlways = true;
    for (auto _ : state) {
        const double before = static_cast<double>(StatusKiB("VmRSS"));
        std::string text = TextOf(MiB100);
        const double withString = static_cast<double>(StatusKiB("VmRSS"));
        const bool peakReset = ResetPeak();
        TTextBuffer buffer(TCodePage::Utf8());
        buffer.SetText(std::move(text));
        text = std::string();
        const double after = static_cast<double>(StatusKiB("VmRSS"));
        const double peak = static_cast<double>(StatusKiB("VmHWM"));
        const double size = static_cast<double>(MiB100) / 1024.0;
        strings.push_back((withString - before) / size);
        buffers.push_back((after - before) / size);
        peaks.push_back((peak - before) / size);
        peakResetAlways = peakResetAlways && peakReset;
        benchmark::DoNotOptimize(buffer.Length());
    }
    const auto keep = [](const std::string& name, const std::vector<double>& values) {
        TTimes figures{values};
        GCounters[name] = figures.Median();
        GCounters[name + "_worst"] = figures.Max();
    };
    keep("string_x", strings);
    keep("buffer_x", buffers);
    keep("peak_x", peaks);
    GCounters["peak_reset"] = peakResetAlways ? 1 : 0;
}
BENCHMARK(BM_MemoryOfA100MBText)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- Editing ---------------------------------------------------------------------------

// One character typed at a random place each time: every edit is the first after a
// far jump.
void BM_TypeAtRandomPlaces(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    TTextBuffer buffer(TCodePage::Utf8());
    core::TSelection selection;
    buffer.SetText(TextOf(size));
    std::mt19937_64 random(7);
    TTimes times;
    for (auto _ : state) {
        const std::size_t place = random() % buffer.Length();
        const auto start = std::chrono::steady_clock::now();
        buffer.SetCaret(selection, place);
        buffer.Type(selection, "x");
        const auto end = std::chrono::steady_clock::now();
        times.Values.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    Record(state, "random/" + std::to_string(size), times);
}
BENCHMARK(BM_TypeAtRandomPlaces)->Arg(SmallSize)->Iterations(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeAtRandomPlaces)->Arg(MiB100)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeAtRandomPlaces)->Arg(GiB1)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A jump to a random place, then 64 characters typed close to it, a few bytes apart.
// Every edit is timed, the first after the jump as much as the others.
void BM_TypeNearAfterAJump(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    constexpr int nearby = 64;
    TTextBuffer buffer(TCodePage::Utf8());
    core::TSelection selection;
    buffer.SetText(TextOf(size));
    std::mt19937_64 random(11);
    TTimes all;
    TTimes first;
    for (auto _ : state) {
        const std::size_t place = random() % buffer.Length();
        double total = 0;
        for (int i = 0; i <= nearby; ++i) {
            const std::size_t at = i == 0 ? place : place + random() % 32;
            const auto start = std::chrono::steady_clock::now();
            buffer.SetCaret(selection, at);
            buffer.Type(selection, i == 0 ? "j" : "n");
            const auto end = std::chrono::steady_clock::now();
            all.Values.push_back(Seconds(start, end));
            if (i == 0)
                first.Values.push_back(Seconds(start, end));
            total += Seconds(start, end);
        }
        state.SetIterationTime(total / (nearby + 1));
    }
    Record(state, "near/" + std::to_string(size), all);
    GTimes["near-first/" + std::to_string(size)] = first;
}
BENCHMARK(BM_TypeNearAfterAJump)->Arg(SmallSize)->Iterations(2000)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TypeNearAfterAJump)->Arg(MiB100)->Iterations(100)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TypeNearAfterAJump)->Arg(GiB1)->Iterations(100)->UseManualTime()->Unit(benchmark::kNanosecond);

// --- Replacing the whole text -------------------------------------------------------

// Replacing the whole text with a string handed over by value: one copy of the text.
void BM_SetTextString(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    TTextBuffer buffer(TCodePage::Utf8());
    buffer.SetText(TextOf(size));
    char flip = 'A';
    TTimes times;
    for (auto _ : state) {
        std::string text = TextOf(size);
        text[0] = flip++;   // a different text each time, so it is really replaced
        const auto start = std::chrono::steady_clock::now();
        buffer.SetText(std::move(text));
        const auto end = std::chrono::steady_clock::now();
        times.Values.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    Record(state, "settext/" + std::to_string(size), times);
}
BENCHMARK(BM_SetTextString)->Arg(MiB100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetTextString)->Arg(GiB1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Its baseline: one copy of the same bytes into fresh memory, the old block freed.
void BM_Memcpy(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string& source = TextOf(size);
    char* previous = nullptr;
    TTimes times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        char* block = static_cast<char*>(std::malloc(source.size()));
        std::memcpy(block, source.data(), source.size());
        std::free(previous);
        previous = block;
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        times.Values.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    std::free(previous);
    Record(state, "memcpy/" + std::to_string(size), times);
}
BENCHMARK(BM_Memcpy)->Arg(MiB100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(GiB1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Taking a block over as the buffer's storage: no copy, only the pass that indexes
// the text. The block, with the room a file read leaves after its bytes, is made
// outside the timing.
void BM_AdoptBlock(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    TTextBuffer buffer(TCodePage::Utf8());
    buffer.SetText(TextOf(size));
    char flip = 'A';
    TTimes times;
    for (auto _ : state) {
        core::TTextBlock block = core::TTextBlock::Copy(TextOf(size), size / 64 + (64u << 10));
        block.Data()[0] = flip++;
        const auto start = std::chrono::steady_clock::now();
        buffer.SetText(std::move(block));
        const auto end = std::chrono::steady_clock::now();
        times.Values.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    Record(state, "adopt/" + std::to_string(size), times);
}
BENCHMARK(BM_AdoptBlock)->Arg(MiB100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdoptBlock)->Arg(GiB1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Its baseline: one memchr pass over the same bytes counting line feeds, the least
// any index of the lines must do.
void BM_CountLineFeeds(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    core::TTextBlock block = core::TTextBlock::Copy(TextOf(size), size / 64 + (64u << 10));
    TTimes times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t count = 0;
        const char* p = block.Data();
        const char* end = p + block.Size();
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
            ++count;
            ++p;
        }
        benchmark::DoNotOptimize(count);
        const auto stop = std::chrono::steady_clock::now();
        times.Values.push_back(Seconds(start, stop));
        state.SetIterationTime(Seconds(start, stop));
    }
    Record(state, "scan/" + std::to_string(size), times);
}
BENCHMARK(BM_CountLineFeeds)->Arg(MiB100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLineFeeds)->Arg(GiB1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- Open and Save ------------------------------------------------------------------

// The file with LF breaks: opening turns each into CR LF, as for most files.
const std::string& FileOf(std::size_t size)
{
    static std::map<std::size_t, std::string> files;
    auto it = files.find(size);
    if (it == files.end()) {
        std::string text = TextOf(size);
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        const std::string name = TempFile(("open-" + std::to_string(size)).c_str());
        const std::string_view pieces[] = {text};
        core::WriteFileBytes(name, core::TPieces(pieces));
        it = files.emplace(size, name).first;
    }
    return it->second;
}

// Opening as the program does: the file read into one block, its breaks made CR LF,
// the block taken over.
void BM_Open(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string& file = FileOf(size);
    TTimes times;
    for (auto _ : state) {
        TTextBuffer buffer(TCodePage::Utf8());
        const auto start = std::chrono::steady_clock::now();
        buffer.SetText(core::LoadTextFile(file, TCodePage::Utf8()));
        const auto end = std::chrono::steady_clock::now();
        times.Values.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    Record(state, "open/" + std::to_string(size), times);
}
BENCHMARK(BM_Open)->Arg(MiB100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Arg(GiB1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Its baseline: one read() of the file into fresh memory.
void BM_ReadFile(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string& file = FileOf(size);
    TTimes times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        core::TTextBlock block(std::filesystem::file_size(file) + 1);
        std::size_t got = 0;
        for (ssize_t n; (n = ::read(fd, block.Data() + got, block.Capacity() - got)) > 0;)
            got += static_cast<std::size_t>(n);
        ::close(fd);
        benchmark::DoNotOptimize(got);
        const auto end = std::chrono::steady_clock::now();
        times.Values.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    Record(state, "read/" + std::to_string(size), times);
}
BENCHMARK(BM_ReadFile)->Arg(MiB100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFile)->Arg(GiB1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Saving as the program does, after a few edits spread over the text, beside its
// baseline: the same writer with the same bytes in one string. Both are timed in
// every iteration, in turns, so that the disk's and the machine's moods weigh on
// both alike; the figure timed by the benchmark is the save.
void BM_Save(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    TTextBuffer buffer(TCodePage::Utf8());
    buffer.SetText(TextOf(size));
    core::TSelection selection;
    for (std::size_t k = 1; k < 16; ++k) {
        buffer.SetCaret(selection, size / 16 * k);
        buffer.Type(selection, "edit");
    }
    const std::string text = buffer.Text();
    const std::string file = TempFile("save");
    const std::string baselineFile = TempFile("write");
    const std::string_view wholeText = text;
    TTimes saves, writes;
    bool saveFirst = true;
    for (auto _ : state) {
        double saveSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool save = (turn == 0) == saveFirst;
            const auto start = std::chrono::steady_clock::now();
            if (save)
                SaveAsTheProgramDoes(buffer, file);
            else
                core::WriteFileBytes(baselineFile, core::TPieces(&wholeText, 1));
            const auto end = std::chrono::steady_clock::now();
            (save ? saves : writes).Values.push_back(Seconds(start, end));
            if (save)
                saveSeconds = Seconds(start, end);
        }
        saveFirst = !saveFirst;
        state.SetIterationTime(saveSeconds);
    }
    std::filesystem::remove(file);
    std::filesystem::remove(baselineFile);
    // The counters show the save; the summary prints both.
    Record(state, "write/" + std::to_string(size), writes);
    Record(state, "save/" + std::to_string(size), saves);
}
BENCHMARK(BM_Save)->Arg(MiB100)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(GiB1)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- Summary ------------------------------------------------------------------------

void PrintLine(const char* what, const std::string& name, const std::string& baseline, const char* baseWhat,
               double unit, const char* unitName)
{
    const auto it = GTimes.find(name), base = GTimes.find(baseline);
    if (it == GTimes.end() || base == GTimes.end())
        return;
    const TTimes& t = it->second;
    const TTimes& b = base->second;
    std::printf("  %-34s median %9.1f  p99 %9.1f  max %9.1f %s | %s median %9.1f max %9.1f (x%.2f typical, x%.2f worst)\n",
                what, t.Median() * unit, t.P99() * unit, t.Max() * unit, unitName, baseWhat, b.Median() * unit,
                b.Max() * unit, b.Median() > 0 ? t.Median() / b.Median() : 0.0, b.Max() > 0 ? t.Max() / b.Max() : 0.0);
}

void PrintSummary()
{
    std::printf("\nSummary (each figure beside its baseline from this run)\n");
    const std::string small = std::to_string(SmallSize);
    for (const std::size_t size : {MiB100, GiB1}) {
        const std::string s = std::to_string(size);
        const std::string n = SizeName(size);
        std::printf(" %s\n", n.c_str());
        PrintLine(("an edit at a random place, " + n).c_str(), "random/" + s, "random/" + small, "1 KB", 1e6, "us");
        PrintLine(("typing near the last edit, " + n).c_str(), "near/" + s, "near/" + small, "1 KB", 1e6, "us");
        PrintLine("  of it the first after the jump", "near-first/" + s, "near-first/" + small, "1 KB", 1e6,
                  "us");
        PrintLine("replacing with a string", "settext/" + s, "memcpy/" + s, "memcpy", 1e3, "ms");
        PrintLine("taking a block over", "adopt/" + s, "scan/" + s, "one memchr pass", 1e3, "ms");
        PrintLine("opening a file (LF breaks)", "open/" + s, "read/" + s, "read()", 1e3, "ms");
        PrintLine("saving", "save/" + s, "write/" + s, "one string", 1e3, "ms");
    }
    std::printf(" memory of a 100 MB text: buffer %.3fx the text (worst %.3fx), peak while replacing %.3fx (worst "
                "%.3fx), the string alone %.3fx (worst %.3fx)%s\n",
                GCounters["buffer_x"], GCounters["buffer_x_worst"], GCounters["peak_x"], GCounters["peak_x_worst"],
                GCounters["string_x"], GCounters["string_x_worst"],
                GCounters["peak_reset"] > 0 ? "" : " (peak since start)");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    for (const std::size_t size : {MiB100, GiB1})
        std::filesystem::remove(TempFile(("open-" + std::to_string(size)).c_str()));
    benchmark::Shutdown();
    return 0;
}

// Benchmarks of the text buffer: typing into a 100 MB text beside the same into a
// 1 KB one, replacing a 100 MB text (handed over as a string, or as a block that
// the buffer adopts) beside a plain memcpy of it, and the memory a 100 MB text takes
// beside the string it came from. A summary at the end prints each figure next to
// its baseline from the same run.
#include "core/CodePage.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace {

using core::CodePage;
using core::TextBuffer;

constexpr std::size_t BigSize = 100u << 20;
constexpr std::size_t SmallSize = 1u << 10;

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

const std::string& BigText()
{
    static const std::string text = MakeText(BigSize);
    return text;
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

// Memory first, while the process is still small.
void BM_MemoryOfA100MBText(benchmark::State& state)
{
    BigText();   // the template is made before the first figure is taken
    for (auto _ : state) {
        const double before = static_cast<double>(StatusKiB("VmRSS"));
        std::string text = BigText();
        const double withString = static_cast<double>(StatusKiB("VmRSS"));
        const bool peakReset = ResetPeak();
        TextBuffer buffer(CodePage::Utf8());
        buffer.SetText(std::move(text));
        text = std::string();
        const double after = static_cast<double>(StatusKiB("VmRSS"));
        const double peak = static_cast<double>(StatusKiB("VmHWM"));
        const double size = static_cast<double>(BigSize) / 1024.0;
        state.counters["string_x"] = (withString - before) / size;
        state.counters["buffer_x"] = (after - before) / size;
        state.counters["peak_x"] = (peak - before) / size;
        state.counters["peak_reset"] = peakReset ? 1 : 0;
        benchmark::DoNotOptimize(buffer.Length());
    }
}
BENCHMARK(BM_MemoryOfA100MBText)->Iterations(1)->Unit(benchmark::kMillisecond);

// One character typed at a random place each time: the gap moves a third of the
// text on average, which is the cost of a jump.
void BM_TypeAtRandomPlaces(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    TextBuffer buffer(CodePage::Utf8());
    buffer.SetText(size == BigSize ? BigText() : MakeText(size));
    std::mt19937_64 random(7);
    for (auto _ : state) {
        buffer.SetCaret(random() % buffer.Length());
        buffer.Type("x");
    }
}
BENCHMARK(BM_TypeAtRandomPlaces)->Arg(SmallSize)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeAtRandomPlaces)->Arg(BigSize)->Iterations(60)->Unit(benchmark::kMicrosecond);

// After a jump to a random place (not timed) 64 characters are typed close to it,
// a few bytes apart: only the first edit after a jump moves the gap far.
void BM_TypeNearAfterAJump(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    constexpr int nearby = 64;
    TextBuffer buffer(CodePage::Utf8());
    buffer.SetText(size == BigSize ? BigText() : MakeText(size));
    std::mt19937_64 random(11);
    double firstEdits = 0;
    for (auto _ : state) {
        const std::size_t place = random() % buffer.Length();
        const auto jumpStart = std::chrono::steady_clock::now();
        buffer.SetCaret(place);
        buffer.Type("j");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < nearby; ++i) {
            buffer.SetCaret(place + random() % 32);
            buffer.Type("n");
        }
        const auto end = std::chrono::steady_clock::now();
        firstEdits += std::chrono::duration<double>(start - jumpStart).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / nearby);
    }
    state.counters["first_edit_us"] = firstEdits * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TypeNearAfterAJump)->Arg(SmallSize)->Iterations(2000)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TypeNearAfterAJump)->Arg(BigSize)->Iterations(60)->UseManualTime()->Unit(benchmark::kNanosecond);

// Replacing the whole text with a 100 MB string handed over by value, as loading
// a file does; the string is made outside the timing.
void BM_SetText100MB(benchmark::State& state)
{
    TextBuffer buffer(CodePage::Utf8());
    buffer.SetText(BigText());
    char flip = 'A';
    for (auto _ : state) {
        std::string text = BigText();
        text[0] = flip++;   // a different text each time, so it is really replaced
        const auto start = std::chrono::steady_clock::now();
        buffer.SetText(std::move(text));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_SetText100MB)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same with a block that the buffer takes over as its storage, as loading a
// file through one block does; the block, with the room a file read leaves after
// its bytes, is made outside the timing.
void BM_SetTextBlock100MB(benchmark::State& state)
{
    TextBuffer buffer(CodePage::Utf8());
    buffer.SetText(BigText());
    char flip = 'A';
    for (auto _ : state) {
        core::TextBlock block = core::TextBlock::Copy(BigText(), BigSize / 64 + (64u << 10));
        block.Data()[0] = flip++;
        const auto start = std::chrono::steady_clock::now();
        buffer.SetText(std::move(block));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_SetTextBlock100MB)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baseline: a fresh block of 100 MB filled by memcpy, the old one freed, which
// is the least that taking over a new text can cost.
void BM_Memcpy100MB(benchmark::State& state)
{
    const std::string& source = BigText();
    char* previous = nullptr;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        char* block = static_cast<char*>(std::malloc(source.size()));
        std::memcpy(block, source.data(), source.size());
        std::free(previous);
        previous = block;
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::free(previous);
}
BENCHMARK(BM_Memcpy100MB)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// Prints the runs as usual and keeps their figures for the summary.
class TSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            FSeconds[run.benchmark_name()] = seconds;
            for (const auto& [name, counter] : run.counters)
                FCounters[run.benchmark_name() + ":" + name] = counter.value;
        }
    }

    void PrintSummary() const
    {
        const std::string big = std::to_string(BigSize);
        const std::string small = std::to_string(SmallSize);
        auto seconds = [&](const std::string& name) {
            auto it = FSeconds.find(name);
            return it == FSeconds.end() ? 0.0 : it->second;
        };
        auto counter = [&](const std::string& name) {
            auto it = FCounters.find(name);
            return it == FCounters.end() ? 0.0 : it->second;
        };
        std::printf("\nSummary (figure beside its baseline from this run)\n");
        const double jumpBig = seconds("BM_TypeAtRandomPlaces/" + big + "/iterations:60");
        const double jumpSmall = seconds("BM_TypeAtRandomPlaces/" + small + "/iterations:20000");
        std::printf("  typing at random places: 100 MB %.1f us/edit, 1 KB %.3f us/edit (x%.0f)\n",
                    jumpBig * 1e6, jumpSmall * 1e6, jumpSmall > 0 ? jumpBig / jumpSmall : 0.0);
        const std::string nearBigName = "BM_TypeNearAfterAJump/" + big + "/iterations:60/manual_time";
        const double nearBig = seconds(nearBigName);
        const double nearSmall =
            seconds("BM_TypeNearAfterAJump/" + small + "/iterations:2000/manual_time");
        std::printf("  typing near the last edit: 100 MB %.0f ns/edit, 1 KB %.0f ns/edit (x%.2f); "
                    "first edit after the jump %.1f us\n",
                    nearBig * 1e9, nearSmall * 1e9, nearSmall > 0 ? nearBig / nearSmall : 0.0,
                    counter(nearBigName + ":first_edit_us"));
        const double setText = seconds("BM_SetText100MB/iterations:6/manual_time");
        const double copy = seconds("BM_Memcpy100MB/iterations:6/manual_time");
        std::printf("  replacing a 100 MB text: %.1f ms, memcpy of 100 MB %.1f ms (x%.2f)\n",
                    setText * 1e3, copy * 1e3, copy > 0 ? setText / copy : 0.0);
        const double adopt = seconds("BM_SetTextBlock100MB/iterations:6/manual_time");
        std::printf("  replacing a 100 MB text by adopting a block: %.1f ms, memcpy of 100 MB %.1f ms "
                    "(x%.2f)\n",
                    adopt * 1e3, copy * 1e3, copy > 0 ? adopt / copy : 0.0);
        const std::string memory = "BM_MemoryOfA100MBText/iterations:1";
        std::printf("  memory of a 100 MB text: buffer %.3fx the text, peak while replacing %.3fx, "
                    "the string alone %.3fx%s\n",
                    counter(memory + ":buffer_x"), counter(memory + ":peak_x"),
                    counter(memory + ":string_x"),
                    counter(memory + ":peak_reset") > 0 ? "" : " (peak since start)");
    }

private:
    std::map<std::string, double> FSeconds;
    std::map<std::string, double> FCounters;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}

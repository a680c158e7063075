// Opening a large file: the load (read, zero-byte search, line breaks turned into
// CR LF, capacity check) against the plain work it cannot avoid, measured side by
// side in one run, for 100 MB and 1 GB files with CR LF and with LF breaks:
//   - CR LF files, where nothing grows, against one read() into fresh memory;
//   - LF files, where every break grows by a byte, against one read() into fresh
//     memory plus one memcpy of the text into another fresh block.
// Fresh memory on both sides is a TTextBlock of the file's size: page-aligned and
// advised for huge pages, as the load's own block. The load is also measured as
// far as the text buffer adopting the block (what the editing area does before
// its first paint). Each figure is the median of the repetitions, printed beside
// the slowest one; the peak memory of loading into a text buffer is printed last.
//
// Then the kinds of text whose lines are not long: 100 MB of lines of 45 and 20
// bytes, of one character and of none, with LF, CR, CR LF and mixed breaks, each
// opened (loaded and adopted by a text buffer) in turn with 100 MB of 80-byte
// lines with the same breaks, pair by pair in the same run; the ratio of each
// pair is printed, typical (median) and worst. The memory of each is measured in
// a fresh process of its own, so that each peak is its own: the high-water mark
// (VmHWM) and what stays after the load (VmRSS), against the text as it is held,
// its breaks turned into CR LF. --benchmark_filter=Kind runs only these.
#include "core/CodePage.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "core/TextFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t LineLength = 80; // 78 or 79 characters and the break

struct TFile {
    std::string Name;      // as the benchmarks are called
    std::string Path;
    std::size_t Size = 0;
    std::size_t Breaks = 0;
    bool CrLf = false;
};

std::vector<TFile> GFiles;

void MakeFile(const std::string& path, std::size_t size, bool crLf, std::size_t& breaks)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string line(LineLength, ' ');
    breaks = 0;
    for (std::size_t written = 0, i = 0; written < size; ++i) {
        const std::size_t text = LineLength - (crLf ? 2 : 1);
        for (std::size_t column = 0; column < text; ++column)
            line[column] = static_cast<char>('!' + (i + column * 7) % 94);
        if (crLf) {
            line[LineLength - 2] = '\r';
        }
        line[LineLength - 1] = '\n';
        const std::size_t n = std::min(line.size(), size - written);
        out.write(line.data(), static_cast<std::streamsize>(n));
        written += n;
        breaks += n == line.size() ? 1 : 0;
    }
}

// The baseline: the whole file in one read() into a fresh block of its size.
core::TTextBlock ReadFresh(const TFile& file)
{
    core::TTextBlock block(file.Size);
    const int fd = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    std::size_t got = 0;
    while (got < file.Size) {
        const ssize_t n = ::read(fd, block.Data() + got, file.Size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    block.SetSize(got);
    return block;
}

void BM_Read(benchmark::State& state, const TFile* file)
{
    for (auto _ : state) {
        core::TTextBlock block = ReadFresh(*file);
        benchmark::DoNotOptimize(block.Data());
        benchmark::ClobberMemory();
    }
}

// The LF baseline: the read, then the text copied once into a fresh block with
// room for the CR of every break.
void BM_ReadAndCopy(benchmark::State& state, const TFile* file)
{
    for (auto _ : state) {
        core::TTextBlock block = ReadFresh(*file);
        core::TTextBlock copy(file->Size + file->Breaks);
        std::memcpy(copy.Data(), block.Data(), block.Size());
        copy.SetSize(block.Size());
        benchmark::DoNotOptimize(copy.Data());
        benchmark::ClobberMemory();
    }
}

void BM_Load(benchmark::State& state, const TFile* file)
{
    for (auto _ : state) {
        core::TTextBlock block = core::LoadTextFile(file->Path, core::TCodePage::Utf8());
        if (block.Size() != file->Size + (file->CrLf ? 0 : file->Breaks)) {
            state.SkipWithError("the load gave a text of the wrong length");
            return;
        }
        benchmark::DoNotOptimize(block.Data());
        benchmark::ClobberMemory();
    }
}

void BM_LoadAndAdopt(benchmark::State& state, const TFile* file)
{
    for (auto _ : state) {
        core::TTextBuffer buffer(core::TCodePage::Utf8());
        buffer.SetText(core::LoadTextFile(file->Path, core::TCodePage::Utf8()));
        benchmark::DoNotOptimize(buffer.Length());
        benchmark::ClobberMemory();
    }
}

// Keeps the time per iteration of every repetition, by benchmark name.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                FSeconds[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                               static_cast<double>(run.iterations));
            }
        }
    }
    double Median(const std::string& name) const
    {
        std::vector<double> times = Times(name);
        if (times.empty())
            return 0;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
    double Worst(const std::string& name) const
    {
        const std::vector<double> times = Times(name);
        return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    }

private:
    std::vector<double> Times(const std::string& name) const
    {
        auto found = FSeconds.find(name);
        return found == FSeconds.end() ? std::vector<double>() : found->second;
    }
    std::map<std::string, std::vector<double>> FSeconds;
};

unsigned long long StatusKib(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0)
            return std::stoull(line.substr(keyLength));
    }
    return 0;
}

// Runs in a fresh process that does nothing else, so that its high-water mark is
// the cost of loading alone (plus the small program itself, reported beside it).
int LoadOnly(const char* fileName)
{
    const unsigned long long before = StatusKib("VmHWM:");
    core::TTextBuffer buffer(core::TCodePage::Utf8());
    buffer.SetText(core::LoadTextFile(fileName, core::TCodePage::Utf8()));
    const unsigned long long peak = StatusKib("VmHWM:");
    const unsigned long long after = StatusKib("VmRSS:");
    std::printf("%llu %llu %llu %zu\n", before, peak, after, buffer.Length());
    return 0;
}

struct TPeak {
    unsigned long long BeforeKib = 0;
    unsigned long long PeakKib = 0;
    unsigned long long AfterKib = 0;
    std::size_t TextSize = 0;
};

bool MeasurePeak(const std::string& fileName, TPeak& result)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        ::execl("/proc/self/exe", "/proc/self/exe", "--load-only", fileName.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(output.c_str(), "%llu %llu %llu %zu", &result.BeforeKib, &result.PeakKib, &result.AfterKib,
                       &result.TextSize) == 4;
}


// --- Kinds of lines -----------------------------------------------------------

struct TKindFile {
    std::string Kind;      // "80 bytes", "20 bytes", ...
    std::string Ending;    // "LF", "CR", "CRLF", "mixed"
    std::string Path;
    std::size_t Size = 0;
};

constexpr std::size_t KindFileSize = 100'000'000;

// A file of lines with textLength characters each (printable, varied), ended in
// turn by the breaks of the ending, written a megabyte at a time.
void MakeKindFile(const std::string& path, std::size_t textLength, const std::string& ending)
{
    const std::vector<std::string> breaks =
        ending == "LF" ? std::vector<std::string>{"\n"}
        : ending == "CR" ? std::vector<std::string>{"\r"}
        : ending == "CRLF" ? std::vector<std::string>{"\r\n"}
                           : std::vector<std::string>{"\n", "\r\n", "\r", "\n", "\n", "\r\n"};
    std::string piece;
    for (std::size_t i = 0; piece.size() < (std::size_t{1} << 20); ++i) {
        for (std::size_t column = 0; column < textLength; ++column)
            piece += static_cast<char>('!' + (i * 31 + column * 7) % 94);
        piece += breaks[i % breaks.size()];
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < KindFileSize;) {
        const std::size_t n = std::min(piece.size(), KindFileSize - written);
        out.write(piece.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

std::vector<TKindFile> GKindFiles;

const TKindFile* KindFile(const std::string& kind, const std::string& ending)
{
    for (const TKindFile& file : GKindFiles)
        if (file.Kind == kind && file.Ending == ending)
            return &file;
    return nullptr;
}

double MillisecondsOfOpen(const TKindFile& file)
{
    const auto start = std::chrono::steady_clock::now();
    core::TTextBuffer buffer(core::TCodePage::Utf8());
    buffer.SetText(core::LoadTextFile(file.Path, core::TCodePage::Utf8()));
    benchmark::DoNotOptimize(buffer.Length());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ms;
}

struct TPair {
    std::vector<double> Baseline, Kind, Ratio;
};
std::map<std::string, TPair> GPairs;

// The open of one kind and of the 80-byte lines with the same breaks, in turn,
// each iteration; the baseline goes first in odd iterations and second in even
// ones, so that neither always follows the other's freeing of its memory.
void BM_OpenKind(benchmark::State& state, const TKindFile* file, const TKindFile* baseline)
{
    TPair& pair = GPairs[file->Kind + "/" + file->Ending];
    bool first = true;
    for (auto _ : state) {
        double base = 0;
        double kind = 0;
        if (first) {
            base = MillisecondsOfOpen(*baseline);
            kind = MillisecondsOfOpen(*file);
        } else {
            kind = MillisecondsOfOpen(*file);
            base = MillisecondsOfOpen(*baseline);
        }
        first = !first;
        pair.Baseline.push_back(base);
        pair.Kind.push_back(kind);
        pair.Ratio.push_back(kind / base);
    }
}

double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double WorstOf(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load-only") == 0)
        return LoadOnly(argv[2]);

    std::string folder = (std::filesystem::temp_directory_path() / "redaktor-readfile-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Only the files that the chosen benchmarks open are written.
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool all = filter.empty() || filter == "all" || filter == ".";
    const bool kinds = all || filter.find("Kind") != std::string::npos;
    const bool plain = all || filter.find("Kind") == std::string::npos;
    const std::pair<const char*, std::size_t> plainSizes[] = {{"100MB", 100'000'000}, {"1GB", 1'000'000'000}};
    for (const auto& [label, size] : plain ? std::span(plainSizes) : std::span(plainSizes).first(0)) {
        for (bool crLf : {true, false}) {
            TFile file;
            file.Name = std::string(label) + (crLf ? "/CRLF" : "/LF");
            file.Path = folder + "/" + label + (crLf ? "-crlf.txt" : "-lf.txt");
            file.Size = size;
            file.CrLf = crLf;
            MakeFile(file.Path, size, crLf, file.Breaks);
            GFiles.push_back(file);
        }
    }
    const std::pair<const char*, std::size_t> kindLengths[] = {
        {"80 bytes", 79}, {"45 bytes", 44}, {"20 bytes", 19}, {"1 character", 1}, {"empty", 0}};
    if (kinds) {
        for (const char* ending : {"LF", "CR", "CRLF", "mixed"}) {
            for (const auto& [kind, length] : kindLengths) {
                TKindFile file;
                file.Kind = kind;
                file.Ending = ending;
                file.Path = folder + "/kind-" + std::to_string(length) + "-" + ending + ".txt";
                file.Size = KindFileSize;
                MakeKindFile(file.Path, length, ending);
                GKindFiles.push_back(file);
            }
        }
    }
    // Every measurement starts from a warm page cache.
    for (const TFile& file : GFiles)
        ReadFresh(file);
    for (const TKindFile& file : GKindFiles)
        MillisecondsOfOpen(file);

    for (const TFile& file : GFiles) {
        const int iterations = file.Size > 500'000'000 ? 1 : 4;
        auto add = [&](const std::string& what, void (*function)(benchmark::State&, const TFile*)) {
            benchmark::RegisterBenchmark((what + "/" + file.Name).c_str(), function, &file)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(iterations)
                ->Repetitions(7)
                ->ReportAggregatesOnly(false);
        };
        add("BM_Read", BM_Read);
        if (!file.CrLf)
            add("BM_ReadAndCopy", BM_ReadAndCopy);
        add("BM_Load", BM_Load);
        add("BM_LoadAndAdopt", BM_LoadAndAdopt);
    }
    for (const TKindFile& file : GKindFiles) {
        if (file.Kind == "80 bytes")
            continue;
        benchmark::RegisterBenchmark(("BM_OpenKind/" + file.Kind + "/" + file.Ending).c_str(), BM_OpenKind, &file,
                                     KindFile("80 bytes", file.Ending))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(9);
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nopen against its baseline, median (slowest) of 7 repetitions:\n");
    for (const TFile& file : GFiles) {
        const std::string baselineName = (file.CrLf ? "BM_Read/" : "BM_ReadAndCopy/") + file.Name;
        const double typical = reporter.Median(baselineName);
        const double worst = reporter.Worst(baselineName);
        if (typical <= 0)
            continue;
        std::printf("  %-10s baseline %s: %.1f ms (%.1f ms)\n", file.Name.c_str(),
                    file.CrLf ? "read() into fresh memory" : "read() + memcpy", typical * 1e3, worst * 1e3);
        for (const char* what : {"BM_Load/", "BM_LoadAndAdopt/"}) {
            const std::string name = what + file.Name;
            std::printf("    %-26s %.1f ms (%.1f ms), ratio %.2fx (%.2fx); target at most 1.10x\n", name.c_str(),
                        reporter.Median(name) * 1e3, reporter.Worst(name) * 1e3, reporter.Median(name) / typical,
                        reporter.Worst(name) / worst);
        }
    }

    std::printf("memory of loading into a text buffer, as a share of the text:\n");
    for (const TFile& file : GFiles) {
        TPeak peak;
        if (!MeasurePeak(file.Path, peak) || peak.TextSize == 0) {
            std::printf("  %-10s could not be measured\n", file.Name.c_str());
            continue;
        }
        const double text = static_cast<double>(peak.TextSize);
        std::printf("  %-10s peak (VmHWM) %.2fx, of which loading added %.2fx; afterwards (VmRSS) %.2fx; "
                    "text %zu bytes\n",
                    file.Name.c_str(), static_cast<double>(peak.PeakKib) * 1024.0 / text,
                    static_cast<double>(peak.PeakKib - peak.BeforeKib) * 1024.0 / text,
                    static_cast<double>(peak.AfterKib) * 1024.0 / text, peak.TextSize);
    }

    if (!GPairs.empty()) {
        std::printf("\nopen (load and adopt) of 100 MB of each kind beside 100 MB of 80-byte lines with the same "
                    "breaks, in turn, median (worst) of the pairs:\n");
        double worstRatio = 0;
        std::string worstName;
        for (const TKindFile& file : GKindFiles) {
            const auto found = GPairs.find(file.Kind + "/" + file.Ending);
            if (found == GPairs.end())
                continue;
            const TPair& pair = found->second;
            std::printf("  %-12s %-6s %6.1f ms (%6.1f ms) beside %6.1f ms (%6.1f ms): ratio %.2fx (worst %.2fx)\n",
                        file.Kind.c_str(), file.Ending.c_str(), MedianOf(pair.Kind), WorstOf(pair.Kind),
                        MedianOf(pair.Baseline), WorstOf(pair.Baseline), MedianOf(pair.Ratio), WorstOf(pair.Ratio));
            if (file.Kind != "1 character" && file.Kind != "empty" && WorstOf(pair.Ratio) > worstRatio) {
                worstRatio = WorstOf(pair.Ratio);
                worstName = file.Kind + " " + file.Ending;
            }
        }
        if (!worstName.empty())
            std::printf("  worst pair of the lines of 20 and 45 bytes: %.2fx (%s); target at most 1.20x\n", worstRatio,
                        worstName.c_str());
    }
    if (!GKindFiles.empty()) {
        std::printf("\nmemory of opening each kind, each in a fresh process, against the text as held "
                    "(breaks as CR LF); targets: peak at most 1.30x, after the load at most 1.05x:\n");
        double worstPeak = 0, worstAfter = 0;
        for (const TKindFile& file : GKindFiles) {
            TPeak peak;
            if (!MeasurePeak(file.Path, peak) || peak.TextSize == 0) {
                std::printf("  %-12s %-6s could not be measured\n", file.Kind.c_str(), file.Ending.c_str());
                continue;
            }
            const double text = static_cast<double>(peak.TextSize);
            const double peakRatio = static_cast<double>(peak.PeakKib) * 1024.0 / text;
            const double afterRatio = static_cast<double>(peak.AfterKib) * 1024.0 / text;
            std::printf("  %-12s %-6s text %9zu bytes: peak (VmHWM) %.3fx, after the load (VmRSS) %.3fx; "
                        "the program before the load %.3fx\n",
                        file.Kind.c_str(), file.Ending.c_str(), peak.TextSize, peakRatio, afterRatio,
                        static_cast<double>(peak.BeforeKib) * 1024.0 / text);
            worstPeak = std::max(worstPeak, peakRatio);
            worstAfter = std::max(worstAfter, afterRatio);
        }
        std::printf("  worst: peak %.3fx, after the load %.3fx\n", worstPeak, worstAfter);
    }

    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}

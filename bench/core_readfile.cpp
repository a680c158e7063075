// Loading a large file: how much slower than a bare read() of the same bytes it is
// to read a file and turn its line breaks into CR LF, and how much memory it takes
// to load the file into a text buffer, at the peak and afterwards, compared with the
// size of the text. Both the path through one block (read, normalise and adopt in
// place) and the older path through std::string are measured, side by side.
#include "core/CodePage.h"
#include "core/LineBreaks.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "core/TextFile.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// 1,250,000 lines of 79 characters and an LF: 100,000,000 bytes.
constexpr std::size_t LineCount = 1'250'000;
constexpr std::size_t LineLength = 80;
constexpr std::size_t FileSize = LineCount * LineLength;

std::string GFileName;

std::string MakeText()
{
    std::string text;
    text.reserve(FileSize);
    std::string line(LineLength, ' ');
    for (std::size_t i = 0; i < LineCount; ++i) {
        for (std::size_t column = 0; column + 1 < LineLength; ++column) {
            line[column] = static_cast<char>('!' + (i + column * 7) % 94);
        }
        line.back() = '\n';
        text += line;
    }
    return text;
}

// The baseline: the bytes of the file into a buffer that already exists.
std::size_t PlainRead(std::vector<char>& buffer)
{
    int fd = ::open(GFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    std::size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got;
}

void BM_PlainRead(benchmark::State& state)
{
    std::vector<char> buffer(FileSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainRead(buffer));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize));
}

void BM_ReadFileAndNormalize(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text = core::ReadFileBytes(GFileName);
        core::NormalizeLineBreaksInPlace(text, core::CodePage::Utf8());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize));
}

void BM_ReadBlockAndNormalize(benchmark::State& state)
{
    for (auto _ : state) {
        core::TextBlock block = core::ReadFileBlock(GFileName);
        core::NormalizeLineBreaksInPlace(block, core::CodePage::Utf8());
        benchmark::DoNotOptimize(block.Data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize));
}

// Prints as usual and remembers the time per iteration of every benchmark.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                FSeconds[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
    double Seconds(const std::string& name) const
    {
        auto found = FSeconds.find(name);
        return found == FSeconds.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> FSeconds;
};

unsigned long long StatusKib(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0) {
            return std::stoull(line.substr(keyLength));
        }
    }
    return 0;
}

// Runs in a fresh process that does nothing else, so that its high-water mark is
// the cost of loading alone (plus the small program itself, reported beside it).
// The file goes all the way into a text buffer, as the editing area loads it; what
// the process holds once loading is over is reported too.
int LoadOnly(const char* how, const char* fileName)
{
    unsigned long long before = StatusKib("VmHWM:");
    core::TextBuffer buffer(core::CodePage::Utf8());
    if (std::strcmp(how, "block") == 0) {
        buffer.SetText(core::LoadTextFile(fileName, core::CodePage::Utf8()));
    } else {
        std::string text = core::ReadFileBytes(fileName);
        core::NormalizeLineBreaksInPlace(text, core::CodePage::Utf8());
        buffer.SetText(std::move(text));
    }
    unsigned long long peak = StatusKib("VmHWM:");
    unsigned long long after = StatusKib("VmRSS:");
    std::printf("%llu %llu %llu %zu\n", before, peak, after, buffer.Length());
    return 0;
}

struct TPeak {
    unsigned long long BeforeKib = 0;
    unsigned long long PeakKib = 0;
    unsigned long long AfterKib = 0;
    std::size_t TextSize = 0;
};

bool MeasurePeak(const char* self, const char* how, TPeak& result)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return false;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        ::execl(self, self, "--load-only", how, GFileName.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(output.c_str(), "%llu %llu %llu %zu", &result.BeforeKib, &result.PeakKib,
                       &result.AfterKib, &result.TextSize) == 4;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--load-only") == 0) {
        return LoadOnly(argv[2], argv[3]);
    }

    std::string folder =
        (std::filesystem::temp_directory_path() / "redaktor-readfile-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    GFileName = folder + "/lines.txt";
    {
        std::string text = MakeText();
        core::WriteFileBytes(GFileName, text);
    }
    // Both measurements start from a warm page cache.
    {
        std::vector<char> warm(FileSize);
        PlainRead(warm);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_PlainRead", BM_PlainRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadFileAndNormalize", BM_ReadFileAndNormalize)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadBlockAndNormalize", BM_ReadBlockAndNormalize)
        ->Unit(benchmark::kMillisecond);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double baseline = reporter.Seconds("BM_PlainRead");
    if (baseline > 0) {
        std::printf("\nload of %zu bytes (LF lines), plain read() baseline: %.1f ms\n", FileSize,
                    baseline * 1e3);
        for (const char* name : {"BM_ReadBlockAndNormalize", "BM_ReadFileAndNormalize"}) {
            double figure = reporter.Seconds(name);
            std::printf("  %-26s %.1f ms, ratio %.2fx (target at most 2.00x for the block path)\n",
                        name, figure * 1e3, figure / baseline);
        }
    }

    std::printf("memory of loading into a text buffer, as a share of the text:\n");
    for (const char* how : {"block", "string"}) {
        TPeak peak;
        if (!MeasurePeak("/proc/self/exe", how, peak) || peak.TextSize == 0) {
            std::printf("  %-6s could not be measured\n", how);
            continue;
        }
        const double text = static_cast<double>(peak.TextSize);
        std::printf("  %-6s peak (VmHWM) %.2fx, of which loading added %.2fx (target at most 2.10x); "
                    "afterwards (VmRSS) %.2fx (target at most 1.15x); text %zu bytes\n",
                    how, static_cast<double>(peak.PeakKib) * 1024.0 / text,
                    static_cast<double>(peak.PeakKib - peak.BeforeKib) * 1024.0 / text,
                    static_cast<double>(peak.AfterKib) * 1024.0 / text, peak.TextSize);
    }

    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}

// Benchmark of Find Next over 100 MB of text that does not hold the pattern: the
// search with case and without case, each beside a plain memmem scan of the same
// bytes measured in the same run. The targets are at most twice memmem's time with
// case and at most five times without; the ratios are printed at the end.
#include "core/CodePage.h"
#include "core/Search.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t TextSize = 100u << 20;

// Lines of words drawn from a vocabulary; the pattern is a word that is not in it,
// but begins with letters that are frequent in it, so that a skip over the first
// character is not made artificially easy.
std::string MakeText(const std::vector<std::string>& words)
{
    std::mt19937 random(7);
    std::string text;
    text.reserve(TextSize + 128);
    std::size_t lineLength = 0;
    while (text.size() < TextSize) {
        const std::string& word = words[random() % words.size()];
        text += word;
        lineLength += word.size();
        if (lineLength > 70) {
            text += "\r\n";
            lineLength = 0;
        } else {
            text += ' ';
            ++lineLength;
        }
    }
    return text;
}

struct TCorpus {
    std::string Text;
    std::string Pattern;
};

const TCorpus& Latin()
{
    static const TCorpus corpus = [] {
        TCorpus c{MakeText({"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                            "Search", "text", "editor", "window", "menu", "Save", "open",
                            "file", "line", "break", "String", "memory", "sentence", "set",
                            "Start", "stop", "system", "is", "of", "and", "to", "in"}),
                  "sentimental"};
        return c;
    }();
    return corpus;
}

const TCorpus& Cyrillic()
{
    static const TCorpus corpus = [] {
        // Words in Russian: every letter shares its first byte with its case forms.
        TCorpus c{MakeText({"\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82",          // текст
                            "\xD0\xA0\xD0\xB5\xD0\xB4\xD0\xB0\xD0\xBA\xD1\x82\xD0\xBE\xD1\x80", // Редактор
                            "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB",                  // файл
                            "\xD0\xBE\xD0\xBA\xD0\xBD\xD0\xBE",                  // окно
                            "\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E",                  // меню
                            "\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB0",  // строка
                            "\xD0\xB8", "\xD0\xB2", "\xD0\xBD\xD0\xB0"}),        // и в на
                  // правка: not in the vocabulary, starts like nothing frequent there
                  "\xD0\x9F\xD0\xA0\xD0\x90\xD0\x92\xD0\x9A\xD0\x90"};
        return c;
    }();
    return corpus;
}

void Memmem(benchmark::State& state, const TCorpus& (*corpus)())
{
    const TCorpus& c = corpus();
    for (auto _ : state) {
        const void* hit = memmem(c.Text.data(), c.Text.size(), c.Pattern.data(), c.Pattern.size());
        benchmark::DoNotOptimize(hit);
        if (hit)
            state.SkipWithError("the pattern is in the text");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Text.size()));
}

void Find(benchmark::State& state, const TCorpus& (*corpus)(), bool matchCase)
{
    const TCorpus& c = corpus();
    const core::SearchOptions options{true, matchCase, false};
    for (auto _ : state) {
        auto match = core::FindText(c.Text, 0, c.Pattern, options, core::CodePage::Utf8());
        benchmark::DoNotOptimize(match);
        if (match)
            state.SkipWithError("the pattern is in the text");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Text.size()));
}

// Keeps each run's time per iteration so that the ratios can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const auto& run : reports)
            if (!run.error_occurred)
                FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(reports);
    }

    void PrintRatio(const std::string& name, const std::string& baseline, double target) const
    {
        const auto it = FTimes.find(name), base = FTimes.find(baseline);
        if (it == FTimes.end() || base == FTimes.end() || base->second <= 0)
            return;
        std::printf("%-28s %6.2fx memmem (target at most %.0fx)\n", name.c_str(),
                    it->second / base->second, target);
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Latin/memmem", Memmem, Latin)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Latin/MatchCase", Find, Latin, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Latin/IgnoreCase", Find, Latin, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Cyrillic/memmem", Memmem, Cyrillic)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Cyrillic/MatchCase", Find, Cyrillic, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Cyrillic/IgnoreCase", Find, Cyrillic, false)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.PrintRatio("Latin/MatchCase", "Latin/memmem", 2);
    reporter.PrintRatio("Latin/IgnoreCase", "Latin/memmem", 5);
    reporter.PrintRatio("Cyrillic/MatchCase", "Cyrillic/memmem", 2);
    reporter.PrintRatio("Cyrillic/IgnoreCase", "Cyrillic/memmem", 5);
    benchmark::Shutdown();
    return 0;
}

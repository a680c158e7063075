// Benchmark of Find Next over 100 MB and 1 GB of text that does not hold the pattern,
// run on the editing area's buffer as Find Next runs it: right after the text was
// loaded, and again right after an edit in its middle. Each search, with case and
// without, is printed beside a plain memmem scan of the same bytes measured in the
// same run (a harder baseline than any search of folded case), typical and worst
// case. The targets are at most twice memmem's time with case and without.
#include "core/CodePage.h"
#include "core/Search.h"
#include "core/TextBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t MiB100 = 100u << 20;
constexpr std::size_t GiB1 = 1u << 30;

// Find Next as the editing area runs it.
std::optional<core::TSearchMatch> FindNext(const core::TTextBuffer& buffer, const std::string& pattern,
                                          const core::TSearchOptions& options)
{
    return core::FindText(buffer, 0, pattern, options);
}

// Lines of words drawn from a vocabulary; the pattern is a word that is not in it,
// but begins with letters that are frequent in it, so that a skip over the first
// character is not made artificially easy.
std::string MakeText(const std::vector<std::string>& words, std::size_t size)
{
    std::mt19937 random(7);
    std::string text;
    text.reserve(size + 128);
    std::size_t lineLength = 0;
    while (text.size() < size) {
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

const std::vector<std::string>& LatinWords()
{
    static const std::vector<std::string> words = {
        "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "Search", "text",
        "editor", "window", "menu", "Save", "open", "file", "line", "break", "String", "memory",
        "sentence", "set", "Start", "stop", "system", "is", "of", "and", "to", "in"};
    return words;
}

const std::vector<std::string>& CyrillicWords()
{
    // Words in Russian: every letter shares its first byte with its case forms.
    static const std::vector<std::string> words = {
        "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82",                             // текст
        "\xD0\xA0\xD0\xB5\xD0\xB4\xD0\xB0\xD0\xBA\xD1\x82\xD0\xBE\xD1\x80", // Редактор
        "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB",                                     // файл
        "\xD0\xBE\xD0\xBA\xD0\xBD\xD0\xBE",                                     // окно
        "\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E",                                     // меню
        "\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB0",                     // строка
        "\xD0\xB8", "\xD0\xB2", "\xD0\xBD\xD0\xB0"};                               // и в на
    return words;
}

const TCorpus& Corpus(bool latin, std::size_t size)
{
    static std::map<std::pair<bool, std::size_t>, TCorpus> corpora;
    auto it = corpora.find({latin, size});
    if (it == corpora.end()) {
        // The pattern is not in the vocabulary but begins with letters that are
        // frequent in it, so that a skip over its first character is not made
        // artificially easy. правка starts like nothing frequent in the Russian.
        TCorpus corpus{MakeText(latin ? LatinWords() : CyrillicWords(), size),
                       latin ? "sentimental" : "\xD0\x9F\xD0\xA0\xD0\x90\xD0\x92\xD0\x9A\xD0\x90"};
        it = corpora.emplace(std::make_pair(latin, size), std::move(corpus)).first;
    }
    return it->second;
}

std::map<std::string, std::vector<double>> GTimes;

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void Memmem(benchmark::State& state, bool latin, std::size_t size, std::string name)
{
    const TCorpus& c = Corpus(latin, size);
    std::vector<double>& times = GTimes[name];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const void* hit = memmem(c.Text.data(), c.Text.size(), c.Pattern.data(), c.Pattern.size());
        benchmark::DoNotOptimize(hit);
        const auto end = std::chrono::steady_clock::now();
        if (hit)
            state.SkipWithError("the pattern is in the text");
        times.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Text.size()));
}

// Find Next over the text in a buffer that took it over as a file load does;
// edited: after one character typed in the middle of the text.
void Find(benchmark::State& state, bool latin, std::size_t size, bool matchCase, bool edited, std::string name)
{
    const TCorpus& c = Corpus(latin, size);
    core::TTextBuffer buffer(core::TCodePage::Utf8());
    buffer.SetText(core::TTextBlock::Copy(c.Text, c.Text.size() / 64));
    if (edited) {
        buffer.SetCaret(buffer.Length() / 2);
        buffer.Type("x");
    }
    const core::TSearchOptions options{true, matchCase, false};
    std::vector<double>& times = GTimes[name];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto match = FindNext(buffer, c.Pattern, options);
        benchmark::DoNotOptimize(match);
        const auto end = std::chrono::steady_clock::now();
        if (match)
            state.SkipWithError("the pattern is in the text");
        times.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Text.size()));
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void PrintRatio(const std::string& name, const std::string& baseline, double target)
{
    const auto it = GTimes.find(name), base = GTimes.find(baseline);
    if (it == GTimes.end() || base == GTimes.end() || Median(base->second) <= 0)
        return;
    std::printf("  %-36s median %7.1f ms max %7.1f ms | memmem median %7.1f ms max %7.1f ms: x%.2f typical, "
                "x%.2f worst (target at most %.0fx)\n",
                name.c_str(), Median(it->second) * 1e3, Max(it->second) * 1e3, Median(base->second) * 1e3,
                Max(base->second) * 1e3, Median(it->second) / Median(base->second),
                Max(it->second) / Max(base->second), target);
}

} // namespace

int main(int argc, char** argv)
{
    struct TRun {
        std::string Name;
        std::string Baseline;
    };
    std::vector<TRun> runs;
    for (const std::size_t size : {MiB100, GiB1}) {
        const std::string sizeName = size == GiB1 ? "1GB" : "100MB";
        for (const bool latin : {true, false}) {
            const std::string prefix = (latin ? "Latin/" : "Cyrillic/") + sizeName + "/";
            const int iterations = size == GiB1 ? 3 : 10;
            benchmark::RegisterBenchmark((prefix + "memmem").c_str(), Memmem, latin, size, prefix + "memmem")
                ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
            for (const bool matchCase : {true, false}) {
                for (const bool edited : {false, true}) {
                    const std::string name =
                        prefix + (matchCase ? "MatchCase" : "IgnoreCase") + (edited ? "/after an edit" : "");
                    benchmark::RegisterBenchmark(name.c_str(), Find, latin, size, matchCase, edited, name)
                        ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
                    runs.push_back({name, prefix + "memmem"});
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nFind Next on the buffer beside memmem over the same bytes\n");
    for (const TRun& run : runs)
        PrintRatio(run.Name, run.Baseline, 2);
    benchmark::Shutdown();
    return 0;
}

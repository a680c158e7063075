// Benchmark of line-break normalisation on loading a 100 MB file of 80-column lines.
// The baseline is a plain copy of the same bytes into a new string (allocation and
// memcpy), which any loader has to pay; normalisation should stay within a small
// factor of it.
#include "core/CodePage.h"
#include "core/LineBreaks.h"
#include "core/TextBlock.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t TextSize = 100 * 1000 * 1000;

// Lines of 79 printable bytes and an LF (or 78 and CR LF).
std::string MakeLines(const std::string& lineBreak)
{
    std::string line;
    for (std::size_t i = 0; line.size() + lineBreak.size() < 80; ++i)
        line += static_cast<char>('a' + i % 26);
    line += lineBreak;
    std::string text;
    text.reserve(TextSize + line.size());
    while (text.size() < TextSize)
        text += line;
    return text;
}

// GBK lines: 39 two-byte characters, one ASCII byte and an LF.
std::string MakeGbkLines()
{
    std::string line;
    for (int i = 0; i < 39; ++i)
        line += "\xB0\xA1";
    line += "x\n";
    std::string text;
    text.reserve(TextSize + line.size());
    while (text.size() < TextSize)
        text += line;
    return text;
}

const std::string& LfLines()
{
    static const std::string text = MakeLines("\n");
    return text;
}

void BM_BaselineCopy(benchmark::State& state)
{
    const std::string& input = LfLines();
    for (auto _ : state) {
        std::string copy(input);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_NormalizeLfLines(benchmark::State& state)
{
    const std::string& input = LfLines();
    for (auto _ : state) {
        std::string out = core::NormalizeLineBreaks(input, core::TCodePage::Utf8());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_NormalizeInPlaceCrLfLines(benchmark::State& state)
{
    // Already normalised: only the scan, no copy.
    core::TTextBlock text = core::TTextBlock::Copy(MakeLines("\r\n"));
    for (auto _ : state) {
        core::NormalizeLineBreaksInPlace(text, core::TCodePage::Utf8());
        benchmark::DoNotOptimize(text.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.Size()));
}

void BM_NormalizeGbkLfLines(benchmark::State& state)
{
    static const std::string input = MakeGbkLines();
    const auto gbk = core::TCodePage::ForName("GBK");
    for (auto _ : state) {
        std::string out = core::NormalizeLineBreaks(input, *gbk);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

} // namespace

BENCHMARK(BM_BaselineCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NormalizeLfLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NormalizeInPlaceCrLfLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NormalizeGbkLfLines)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();

// The first Ctrl+End on a single line of 20 MB that needs shaping, to the end of
// its repaint, beside the same on a 20 MB line of ASCII words measured in the same
// run: Hebrew with Latin words, Arabic words, CJK without spaces, Devanagari with
// conjuncts, and emoji sequences (joined families, flags, skin tones, keycaps).
// Every row of the line before its end is wrapped once, so this is the cost of
// one pass over a long line. Each run is a fresh memo with the size and the font
// of the main window's own editing area; the typical and the worst run of each
// side are reported, and their ratios. Run it on the offscreen platform.
#include "MemoBench.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace memobench;

constexpr std::size_t LineSize = 20u << 20;

// A single line of about LineSize bytes: the words given, in turn.
std::string Line(const std::vector<std::string>& words)
{
    std::string line;
    line.reserve(LineSize + 64);
    for (std::size_t i = 0; line.size() < LineSize; ++i)
        line += words[i % words.size()];
    return line;
}

// Ctrl+End and the paint at the end, on a fresh memo that has only painted its
// first rows.
double FirstCtrlEndMs(const std::string& name)
{
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(PathOf(name));
    benchmark::DoNotOptimize(memo->grab());
    const auto start = std::chrono::steady_clock::now();
    SendKey(memo.get(), Qt::Key_End, Qt::ControlModifier);
    benchmark::DoNotOptimize(memo->grab());
    return MillisecondsSince(start);
}

// ASCII and the script in turn, each iteration, so that both sides see the same
// state of the machine.
void AsciiAgainst(benchmark::State& state, const char* file)
{
    std::vector<double> ascii, other;
    for (auto _ : state) {
        ascii.push_back(FirstCtrlEndMs("ascii.txt"));
        other.push_back(FirstCtrlEndMs(file));
    }
    const TFigures a = FiguresOf(ascii), o = FiguresOf(other);
    state.counters["ascii_typical_ms"] = a.Typical;
    state.counters["ascii_worst_ms"] = a.Worst;
    state.counters["script_typical_ms"] = o.Typical;
    state.counters["script_worst_ms"] = o.Worst;
    state.counters["typical_to_ascii"] = o.Typical / a.Typical;
    state.counters["worst_to_ascii"] = o.Worst / a.Worst;
}

void BM_FirstCtrlEnd_20MB_HebrewLatin(benchmark::State& state) { AsciiAgainst(state, "hebrew.txt"); }
void BM_FirstCtrlEnd_20MB_Arabic(benchmark::State& state) { AsciiAgainst(state, "arabic.txt"); }
void BM_FirstCtrlEnd_20MB_CjkWithoutSpaces(benchmark::State& state) { AsciiAgainst(state, "cjk.txt"); }
void BM_FirstCtrlEnd_20MB_DevanagariConjuncts(benchmark::State& state) { AsciiAgainst(state, "devanagari.txt"); }
void BM_FirstCtrlEnd_20MB_EmojiSequences(benchmark::State& state) { AsciiAgainst(state, "emoji.txt"); }
BENCHMARK(BM_FirstCtrlEnd_20MB_HebrewLatin)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstCtrlEnd_20MB_Arabic)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstCtrlEnd_20MB_CjkWithoutSpaces)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstCtrlEnd_20MB_DevanagariConjuncts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstCtrlEnd_20MB_EmojiSequences)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    SetUpProgram();
    QApplication app(argc, argv);
    TakeRealMemo(argv[0], true);
    Form1 = nullptr;
    QTemporaryDir dir;
    Dir = &dir;
    WriteFile(PathOf("ascii.txt"), Line({"alpha ", "beta ", "gamma ", "delta "}));
    // שלום, עולם, ספר with Latin words between them.
    WriteFile(PathOf("hebrew.txt"), Line({"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", "world ",
                                          "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ", "text ",
                                          "\xD7\xA1\xD7\xA4\xD7\xA8 "}));
    // مرحبا, بالعالم, كتاب.
    WriteFile(PathOf("arabic.txt"), Line({"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 ",
                                          "\xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 ",
                                          "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8 "}));
    // 你好世界, 中文文本, 编辑器: no spaces at all.
    WriteFile(PathOf("cjk.txt"), Line({"\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C",
                                       "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC",
                                       "\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8"}));
    // क्षत्रिय, स्त्री, विद्या: conjuncts and vowel signs.
    WriteFile(PathOf("devanagari.txt"),
              Line({"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xBF\xE0\xA4\xAF ",
                    "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA5\x80 ",
                    "\xE0\xA4\xB5\xE0\xA4\xBF\xE0\xA4\xA6\xE0\xA5\x8D\xE0\xA4\xAF\xE0\xA4\xBE "}));
    // A family, two flags, a thumb with a skin tone, a keycap.
    WriteFile(PathOf("emoji.txt"),
              Line({"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ",
                    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA ",
                    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ", "1\xEF\xB8\x8F\xE2\x83\xA3 "}));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RealMemoFont.reset();
    return 0;
}

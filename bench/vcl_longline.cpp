// Ctrl+End on a single line of 20 MB that needs shaping, to the end of its
// repaint, beside the same on a 20 MB line of ASCII words measured in the same
// run: Hebrew with Latin words, Arabic words, CJK without spaces, Devanagari with
// conjuncts, and emoji sequences (joined families, flags, skin tones, keycaps).
// Each line is measured as it is, and followed by a line break (the caret then
// lands on the empty line after it, below the long line's last rows). The first
// Ctrl+End wraps every row of the line once, so it is the cost of one pass over
// a long line; a second one, after Ctrl+Home, finds the last rows from the
// checkpoints that pass left. After each, the screen must show the long line's
// last rows down to the caret, or the benchmark fails: a fast empty screen is no
// result. Each run is a fresh memo with the size and the font of the main
// window's own editing area; the typical and the worst run of each side are
// reported, and their ratios. Run it on the offscreen platform.
#include "MemoBench.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Empty when the memo shows what Ctrl+End must show: a full screen whose last
// full row holds the caret at the text's end, the rows above it the long line's
// last rows, one after the other up to the line's end; else what is wrong.
std::string CtrlEndScreenFault(TMemo& memo)
{
    const core::TTextBuffer& buffer = memo.Buffer();
    const std::vector<std::size_t> shown = memo.VisibleRowStarts();
    const QRect caret = memo.CaretRect();
    if (caret.isNull())
        return "the caret is off screen";
    const int rowHeight = caret.height();
    const auto fullRows = static_cast<std::size_t>(std::max(1, memo.TextRect().height() / rowHeight));
    if (shown.size() < fullRows)
        return std::to_string(shown.size()) + " rows shown of " + std::to_string(fullRows);
    if (memo.Selection().Caret() != buffer.Length())
        return "the caret is not at the end";
    if (caret.top() != memo.TextRect().top() + static_cast<int>(fullRows - 1) * rowHeight)
        return "the caret is not on the last full row";
    const std::size_t lineEnd = buffer.LineEnd(0);
    for (std::size_t i = 0; i + 1 < fullRows; ++i) {
        const auto [start, end] = memo.RowOfPos(shown[i]);
        if (start != shown[i] || end <= start || end > lineEnd)
            return "row " + std::to_string(i) + " is no row of the long line";
        const std::size_t next = end == lineEnd && lineEnd < buffer.Length() ? end + 2 : end;
        if (shown[i + 1] != next)
            return "row " + std::to_string(i + 1) + " does not follow row " + std::to_string(i);
    }
    return {};
}

struct TEndTimes {
    double First = 0, Second = 0;
};

// Ctrl+End and the paint at the end, on a fresh memo that has only painted its
// first rows; then Ctrl+Home and a second Ctrl+End. Fails the benchmark when
// the screen after either is not what it must be.
TEndTimes CtrlEndTwiceMs(benchmark::State& state, const std::string& name)
{
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(PathOf(name));
    benchmark::DoNotOptimize(memo->grab());
    TEndTimes times;
    for (double* figure : {&times.First, &times.Second}) {
        const auto start = std::chrono::steady_clock::now();
        SendKey(memo.get(), Qt::Key_End, Qt::ControlModifier);
        benchmark::DoNotOptimize(memo->grab());
        *figure = MillisecondsSince(start);
        const std::string fault = CtrlEndScreenFault(*memo);
        if (!fault.empty())
            state.SkipWithError((name + ": after Ctrl+End " + fault).c_str());
        SendKey(memo.get(), Qt::Key_Home, Qt::ControlModifier);
        benchmark::DoNotOptimize(memo->grab());
    }
    return times;
}

// ASCII and the script in turn, each iteration, so that both sides see the same
// state of the machine; with a line break after the line when breakAfter is set.
void AsciiAgainst(benchmark::State& state, const std::string& script, bool breakAfter)
{
    const std::string suffix = breakAfter ? "_break.txt" : ".txt";
    std::vector<double> asciiFirst, asciiSecond, scriptFirst, scriptSecond;
    for (auto _ : state) {
        const TEndTimes a = CtrlEndTwiceMs(state, "ascii" + suffix);
        const TEndTimes o = CtrlEndTwiceMs(state, script + suffix);
        asciiFirst.push_back(a.First);
        asciiSecond.push_back(a.Second);
        scriptFirst.push_back(o.First);
        scriptSecond.push_back(o.Second);
    }
    ReportBeside(state, "ascii_first", FiguresOf(asciiFirst), "script_first", FiguresOf(scriptFirst));
    ReportBeside(state, "ascii_second", FiguresOf(asciiSecond), "script_second", FiguresOf(scriptSecond));
}

#define LONG_LINE_CASES(script, file)                                                                       \
    void BM_CtrlEnd_20MB_##script(benchmark::State& state) { AsciiAgainst(state, file, false); }             \
    void BM_CtrlEnd_20MB_##script##_ThenALineBreak(benchmark::State& state) { AsciiAgainst(state, file, true); } \
    BENCHMARK(BM_CtrlEnd_20MB_##script)->Unit(benchmark::kMillisecond)->Iterations(5);                      \
    BENCHMARK(BM_CtrlEnd_20MB_##script##_ThenALineBreak)->Unit(benchmark::kMillisecond)->Iterations(5);

LONG_LINE_CASES(HebrewLatin, "hebrew")
LONG_LINE_CASES(Arabic, "arabic")
LONG_LINE_CASES(CjkWithoutSpaces, "cjk")
LONG_LINE_CASES(DevanagariConjuncts, "devanagari")
LONG_LINE_CASES(EmojiSequences, "emoji")

} // namespace

int main(int argc, char** argv)
{
    TProgram program(argc, argv);
    TakeRealMemo(argv[0], true);
    // Each line as it is, and with a line break after it.
    const auto writeLine = [](const std::string& name, const std::string& line) {
        WriteFile(PathOf(name + ".txt"), line);
        WriteFile(PathOf(name + "_break.txt"), line + "\r\n");
    };
    writeLine("ascii", Line({"alpha ", "beta ", "gamma ", "delta "}));
    // שלום, עולם, ספר with Latin words between them.
    writeLine("hebrew", Line({"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", "world ",
                                          "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ", "text ",
                                          "\xD7\xA1\xD7\xA4\xD7\xA8 "}));
    // مرحبا, بالعالم, كتاب.
    writeLine("arabic", Line({"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 ",
                                          "\xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 ",
                                          "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8 "}));
    // 你好世界, 中文文本, 编辑器: no spaces at all.
    writeLine("cjk", Line({"\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C",
                                       "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC",
                                       "\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8"}));
    // क्षत्रिय, स्त्री, विद्या: conjuncts and vowel signs.
    writeLine("devanagari",
              Line({"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xBF\xE0\xA4\xAF ",
                    "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA5\x80 ",
                    "\xE0\xA4\xB5\xE0\xA4\xBF\xE0\xA4\xA6\xE0\xA5\x8D\xE0\xA4\xAF\xE0\xA4\xBE "}));
    // A family, two flags, a thumb with a skin tone, a keycap.
    writeLine("emoji",
              Line({"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ",
                    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA ",
                    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ", "1\xEF\xB8\x8F\xE2\x83\xA3 "}));

    return RunBenchmarks(argc, argv);
}

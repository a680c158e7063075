// The editing area on the world's text, each figure beside a baseline measured in
// the same run doing the same work on pure ASCII: opening 100 MB of 80-column
// lines that mix Latin, Arabic, Hebrew, CJK, combining marks and joined emoji, a
// character typed in the middle of it, and a character typed at the end of 100 MB
// while an accessibility client listens (long single lines are vcl_longline's).
// Every memo has the size and the font of the main window's own editing area;
// every figure gives the worst case beside the typical one. Run it on the
// offscreen platform.
#include "MemoBench.h"
#include "app/Unit4.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace memobench;

constexpr std::size_t MiB = 1 << 20;
constexpr std::size_t BigSize = 100 * MiB;

// Lines of 80 columns (characters), LF breaks, cycling through the lines given.
std::string Lines(const std::vector<std::string>& lines, std::size_t size)
{
    std::string text;
    text.reserve(size + 512);
    for (std::size_t i = 0; text.size() < size; ++i)
        text += lines[i % lines.size()];
    return text;
}

std::string AsciiText(std::size_t size)
{
    return Lines({"The quick brown fox jumps over the lazy dog, and the editor keeps pace with it.\n"}, size);
}

// Every line mixes scripts, so that every row on screen needs shaping.
std::string MixedText(std::size_t size)
{
    return Lines({
                     // Latin with Arabic and digits.
                     "Arabic: 123 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9"
                     "\xD8\xA7\xD9\x84\xD9\x85 and back to Latin text that fills the line up to eighty.\n",
                     // Hebrew and CJK.
                     "Hebrew \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D, CJK \xE4\xBD"
                     "\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C and more words to reach the end of row.\n",
                     // Combining marks and joined emoji.
                     "cafe\xCC\x81 re\xCC\x81sume\xCC\x81 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80"
                     "\x8D\xF0\x9F\x91\xA7 family \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA flag, then plain words here.\n",
                 },
                 size);
}

// ASCII and the other text in turn, each iteration, timed in milliseconds by
// measure, so that both sides see the same state of the machine. The typical
// and the worst of each side are reported under its name; returns both sides'
// figures, ASCII first.
std::pair<TFigures, TFigures> AsciiAgainst(benchmark::State& state, double (*measure)(const std::string&),
                                           const char* asciiFile, const std::string& otherName,
                                           const char* otherFile)
{
    std::vector<double> ascii, other;
    for (auto _ : state) {
        ascii.push_back(measure(asciiFile));
        other.push_back(measure(otherFile));
    }
    const TFigures a = FiguresOf(ascii), o = FiguresOf(other);
    state.counters["ascii_typical_ms"] = a.Typical;
    state.counters["ascii_worst_ms"] = a.Worst;
    state.counters[otherName + "_typical_ms"] = o.Typical;
    state.counters[otherName + "_worst_ms"] = o.Worst;
    return {a, o};
}

// --- Opening -----------------------------------------------------------------------------

// Open to the first complete paint, mixed text against ASCII of the same size,
// alternating so that both see the same state of the machine.
void BM_Open_100MB_MixedAgainstAscii(benchmark::State& state)
{
    const auto [a, m] = AsciiAgainst(state, OpenAndPaintMs, "ascii100.txt", "mixed", "mixed100.txt");
    state.counters["mixed_to_ascii"] = m.Typical / a.Typical;
}
BENCHMARK(BM_Open_100MB_MixedAgainstAscii)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- Typing --------------------------------------------------------------------------------

// Keystrokes in the middle of a file, each to the end of its repaint, in
// microseconds; the first one (the first edit after the jump) included.
std::vector<double> TypeInTheMiddle(const char* name, int keys)
{
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(PathOf(name));
    memo->SetSelStart(static_cast<int>(memo->Buffer().Length() / 2));
    benchmark::DoNotOptimize(memo->grab());
    std::vector<double> micros;
    for (int i = 0; i < keys; ++i) {
        const auto start = std::chrono::steady_clock::now();
        SendKey(memo.get(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        benchmark::DoNotOptimize(memo->grab());
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return micros;
}

void BM_TypeInTheMiddle_100MB_MixedAgainstAscii(benchmark::State& state)
{
    for (auto _ : state) {
        const TFigures a = FiguresOf(TypeInTheMiddle("ascii100.txt", 1000));
        const TFigures m = FiguresOf(TypeInTheMiddle("mixed100.txt", 1000));
        state.counters["ascii_p50_us"] = a.Typical;
        state.counters["ascii_p99_us"] = a.P99;
        state.counters["ascii_worst_us"] = a.Worst;
        state.counters["mixed_p50_us"] = m.Typical;
        state.counters["mixed_p99_us"] = m.P99;
        state.counters["mixed_worst_us"] = m.Worst;
    }
}
BENCHMARK(BM_TypeInTheMiddle_100MB_MixedAgainstAscii)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Accessibility ----------------------------------------------------------------------------

// What a screen reader does after every keystroke: asks where the caret is and
// for the text of its line. It is done here in person, because the offscreen
// platform has no accessibility bridge to deliver the area's events to a client.
void ScreenReader(TMemo* memo)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(memo);
    if (QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr) {
        const int caret = text->cursorPosition();
        int start = 0, end = 0;
        benchmark::DoNotOptimize(text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end));
    }
}

std::vector<double> TypeAtTheEnd(const char* name, int keys, bool client)
{
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(PathOf(name));
    memo->SetSelStart(static_cast<int>(memo->Buffer().Length()));
    benchmark::DoNotOptimize(memo->grab());
    if (client)
        ScreenReader(memo.get());   // the client connects before the typing starts
    std::vector<double> micros;
    for (int i = 0; i < keys; ++i) {
        const auto start = std::chrono::steady_clock::now();
        SendKey(memo.get(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        benchmark::DoNotOptimize(memo->grab());
        if (client)
            ScreenReader(memo.get());
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return micros;
}

void BM_TypeAtTheEnd_100MB_WithAndWithoutAnAccessibilityClient(benchmark::State& state)
{
    for (auto _ : state) {
        const TFigures without = FiguresOf(TypeAtTheEnd("ascii100.txt", 200, false));
        const TFigures with = FiguresOf(TypeAtTheEnd("ascii100.txt", 200, true));
        state.counters["without_p50_us"] = without.Typical;
        state.counters["without_worst_us"] = without.Worst;
        state.counters["with_p50_us"] = with.Typical;
        state.counters["with_worst_us"] = with.Worst;
        state.counters["with_to_without"] = with.Typical / without.Typical;
    }
}
BENCHMARK(BM_TypeAtTheEnd_100MB_WithAndWithoutAnAccessibilityClient)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    SetUpProgram();
    QApplication app(argc, argv);
    TakeRealMemo(argv[0], true);
    Form1 = nullptr;
    QTemporaryDir dir;
    Dir = &dir;
    WriteFile(PathOf("ascii100.txt"), AsciiText(BigSize));
    WriteFile(PathOf("mixed100.txt"), MixedText(BigSize));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RealMemoFont.reset();
    return 0;
}

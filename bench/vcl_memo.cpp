// How fast the editing area opens, moves and types on big texts, each figure
// beside a baseline measured in the same run: reading the file and throwing it
// away, a memchr scan, Qt's own plain-text editor, and the same keystroke in a
// small text. Every memo has the size and the font of the main window's own
// editing area, taken from the window built from its layout; every figure gives
// the worst case beside the typical one. Run it on the offscreen platform.
#include "MemoBench.h"
#include "app/Unit4.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace memobench;

constexpr std::size_t MiB = 1 << 20;
constexpr std::size_t BigSize = 100 * MiB;
constexpr std::size_t LongLineSize = 50 * MiB;
constexpr std::size_t QtEditorSize = 10 * MiB;   // Qt's editor is too slow for 100 MB in a short run

// One line of words, no break at all.
std::string LongLine(std::size_t size)
{
    std::string text;
    text.reserve(size);
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon "};
    for (std::size_t i = 0; text.size() < size; ++i)
        text += words[i % 5];
    text.resize(size);
    return text;
}

// --- Opening ---------------------------------------------------------------------------------

// Baseline: the file read and thrown away, as `cat file > /dev/null` does.
void BM_Baseline_ReadAndDiscard_100MB(benchmark::State& state)
{
    std::vector<char> chunk(MiB);
    TRunTimes times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int fd = ::open(PathOf("columns100.txt").c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t total = 0;
        for (ssize_t got; (got = ::read(fd, chunk.data(), chunk.size())) > 0;)
            total += static_cast<std::size_t>(got);
        ::close(fd);
        benchmark::DoNotOptimize(total);
        times.Add(MillisecondsSince(start));
    }
    times.Report(state, "typical_ms", "worst_ms");
}
BENCHMARK(BM_Baseline_ReadAndDiscard_100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Memo_LoadToFirstPaint_100MB(benchmark::State& state)
{
    TRunTimes times;
    for (auto _ : state)
        times.Add(OpenAndPaintMs("columns100.txt"));
    times.Report(state, "typical_ms", "worst_ms");
}
BENCHMARK(BM_Memo_LoadToFirstPaint_100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: Qt's plain-text editor with word wrap, on a tenth of the text, a
// fresh editor each run; the counters give the typical and the worst run scaled
// to 100 MB.
void BM_Baseline_QPlainTextEdit_10MB(benchmark::State& state)
{
    const QString text = QString::fromUtf8(ColumnText(QtEditorSize));
    std::vector<double> scaled;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QPlainTextEdit editor;
        editor.resize(RealMemoSize);
        editor.setFont(RealMemoFont->ToQFont());
        editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        editor.setPlainText(text);
        benchmark::DoNotOptimize(editor.grab());
        scaled.push_back(MillisecondsSince(start) * (static_cast<double>(BigSize) / QtEditorSize));
    }
    const TFigures figures = FiguresOf(scaled);
    state.counters["scaled_to_100MB_ms"] = figures.Typical;
    state.counters["scaled_to_100MB_worst_ms"] = figures.Worst;
}
BENCHMARK(BM_Baseline_QPlainTextEdit_10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- A 50 MB single line ----------------------------------------------------------------------

void BM_Baseline_Memchr_50MB(benchmark::State& state)
{
    const std::string text = LongLine(LongLineSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(text.data(), '\n', text.size()));
}
BENCHMARK(BM_Baseline_Memchr_50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Memo_Open_50MB_Columns(benchmark::State& state)
{
    TRunTimes times;
    for (auto _ : state)
        times.Add(OpenAndPaintMs("columns50.txt"));
    times.Report(state, "typical_ms", "worst_ms");
}
BENCHMARK(BM_Memo_Open_50MB_Columns)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole way to the end of a 50 MB line: open, Ctrl+End, the caret painted
// at the end. Its budget is 1.2 times the open of a file of 80-column lines of
// the same size plus ten memchr scans of the line; both are measured here, in
// the same run, between the timed iterations (and the 100 MB open is shown as
// well, for the same rule applied to the bigger file).
void BM_Memo_Open_CtrlEnd_Paint_50MB_OneLine(benchmark::State& state)
{
    const std::string line = LongLine(LongLineSize);
    double totalMs = 0, endMs = 0, columns50Ms = 0, columns100Ms = 0, memchrMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto memo = NewMemo();
        memo->Lines()->LoadFromFile(PathOf("longline50.txt"));
        benchmark::DoNotOptimize(memo->grab());
        const auto end = std::chrono::steady_clock::now();
        SendKey(memo.get(), Qt::Key_End, Qt::ControlModifier);
        benchmark::DoNotOptimize(memo->grab());
        endMs += MillisecondsSince(end);
        totalMs += MillisecondsSince(start);

        state.PauseTiming();
        // Once the end has been found, moving about near it costs next to nothing.
        const auto again = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; ++i)
            SendKey(memo.get(), Qt::Key_Up, Qt::NoModifier);
        SendKey(memo.get(), Qt::Key_End, Qt::ControlModifier);
        benchmark::DoNotOptimize(memo->grab());
        state.counters["near_end_moves_ms"] = MillisecondsSince(again);
        memo.reset();

        columns50Ms += OpenAndPaintMs("columns50.txt");
        columns100Ms += OpenAndPaintMs("columns100.txt");
        const auto scan = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(std::memchr(line.data(), '\n', line.size()));
        memchrMs += MillisecondsSince(scan);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    const double budget = 1.2 * columns50Ms / runs + 10 * memchrMs / runs;
    state.counters["total_ms"] = totalMs / runs;
    state.counters["ctrl_end_and_paint_ms"] = endMs / runs;
    state.counters["open_50MB_columns_ms"] = columns50Ms / runs;
    state.counters["open_100MB_columns_ms"] = columns100Ms / runs;
    state.counters["memchr_50MB_ms"] = memchrMs / runs;
    state.counters["budget_ms"] = budget;
    state.counters["budget_100MB_ms"] = 1.2 * columns100Ms / runs + 10 * memchrMs / runs;
    state.counters["total_to_budget"] = totalMs / runs / budget;
}
BENCHMARK(BM_Memo_Open_CtrlEnd_Paint_50MB_OneLine)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- Typing ---------------------------------------------------------------------------------------

// One typed character in the middle of the text to the end of its repaint: each
// run a fresh memo, its caret put in the middle, then keystrokes. The counters
// give the median, the 99th percentile and the worst of the keystrokes of all
// runs, and the first of each run apart (its median and its worst): it is the
// first edit after the caret jumped to the middle of the text.
constexpr int TypingRuns = 5;
constexpr int KeysPerRun = 1000;

void TypeInTheMiddle(benchmark::State& state, const std::string& file, const std::string& text)
{
    std::vector<double> micros, firsts;
    double rowsPainted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto memo = NewMemo();
        if (!file.empty())
            memo->Lines()->LoadFromFile(file);
        else
            memo->SetText(text);
        memo->SetSelStart(static_cast<int>(memo->Buffer().Length() / 2));
        benchmark::DoNotOptimize(memo->grab());
        state.ResumeTiming();
        const std::vector<double> run = TypeKeys(*memo, KeysPerRun);
        firsts.push_back(run.front());
        micros.insert(micros.end(), run.begin(), run.end());
        rowsPainted = static_cast<double>(memo->VisibleRowStarts().size());
        state.PauseTiming();
        memo.reset();
        state.ResumeTiming();
    }
    const TFigures keys = FiguresOf(micros), first = FiguresOf(firsts);
    state.counters["first_us"] = first.Typical;
    state.counters["first_worst_us"] = first.Worst;
    state.counters["p50_us"] = keys.Typical;
    state.counters["p99_us"] = keys.P99;
    state.counters["worst_us"] = keys.Worst;
    state.counters["rows_painted"] = rowsPainted;
}

// Enough lines to fill the area, so that both repaint the same rows.
void BM_Baseline_TypeInTheMiddle_8KB(benchmark::State& state)
{
    TypeInTheMiddle(state, {}, ColumnText(8 * 1024));
}
BENCHMARK(BM_Baseline_TypeInTheMiddle_8KB)->Unit(benchmark::kMillisecond)->Iterations(TypingRuns);

void BM_Memo_TypeInTheMiddle_100MB(benchmark::State& state)
{
    TypeInTheMiddle(state, PathOf("columns100.txt"), {});
}
BENCHMARK(BM_Memo_TypeInTheMiddle_100MB)->Unit(benchmark::kMillisecond)->Iterations(TypingRuns);

// --- Repainting what a key changed ---------------------------------------------------------

// Paragraphs of Hebrew and Latin words, each wrapping over several rows, so
// that every row needs shaping.
std::string ShapedParagraphs(std::size_t size)
{
    static const char* const words[] = {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", "quick ",
                                        "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ", "brown ",
                                        "\xD7\xA1\xD7\xA4\xD7\xA8 ", "editor "};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += words[i % 6];
        if (i % 60 == 59)
            text += "\n";
    }
    return text;
}

// Keystrokes of "x" in a memo on screen, each to the end of the paint that Qt
// makes of the window's pending updates: with whole, the area is asked to
// repaint everything after each key, as every key did before the memo asked
// for only the rows it changed. Both sides type the same keys into the same
// text and paint through the same backing store.
std::vector<double> TypeOnScreen(const std::string& text, int keys, bool whole, double& rowsPerKey)
{
    auto memo = NewMemo();
    memo->SetText(text);
    memo->SetSelStart(static_cast<int>(memo->Buffer().Snap(memo->Buffer().Length() / 2)));
    memo->show();
    memo->setFocus();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    const std::uint64_t rowsBefore = memo->RowsPainted();
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(keys));
    for (int i = 0; i < keys; ++i) {
        const auto start = std::chrono::steady_clock::now();
        SendKey(memo.get(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        if (whole)
            memo->update();
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        micros.push_back(MicrosecondsSince(start));
    }
    rowsPerKey = static_cast<double>(memo->RowsPainted() - rowsBefore) / keys;
    return micros;
}

void TypeOnScreenAgainstWhole(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        double changedRows = 0;
        double wholeRows = 0;
        const TFigures whole = FiguresOf(TypeOnScreen(text, 500, true, wholeRows));
        const TFigures changed = FiguresOf(TypeOnScreen(text, 500, false, changedRows));
        state.counters["whole_p50_us"] = whole.Typical;
        state.counters["whole_worst_us"] = whole.Worst;
        state.counters["changed_p50_us"] = changed.Typical;
        state.counters["changed_worst_us"] = changed.Worst;
        state.counters["changed_to_whole_p50"] = changed.Typical / whole.Typical;
        state.counters["changed_to_whole_worst"] = changed.Worst / whole.Worst;
        state.counters["whole_rows_per_key"] = wholeRows;
        state.counters["changed_rows_per_key"] = changedRows;
    }
}

void BM_Memo_TypeOnScreen_ShapedParagraphs_ChangedAgainstWhole(benchmark::State& state)
{
    TypeOnScreenAgainstWhole(state, ShapedParagraphs(16 * 1024));
}
BENCHMARK(BM_Memo_TypeOnScreen_ShapedParagraphs_ChangedAgainstWhole)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Memo_TypeOnScreen_Columns_ChangedAgainstWhole(benchmark::State& state)
{
    TypeOnScreenAgainstWhole(state, ColumnText(16 * 1024));
}
BENCHMARK(BM_Memo_TypeOnScreen_Columns_ChangedAgainstWhole)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Memory ---------------------------------------------------------------------------------------

// What the resident memory grows by when the text is loaded into a fresh memo,
// over several runs: the typical and the largest growth.
void BM_Memo_MemoryAfterLoading_100MB(benchmark::State& state)
{
    std::vector<double> growths;
    for (auto _ : state) {
        auto memo = NewMemo();
        benchmark::DoNotOptimize(memo->grab());
        const long before = StatusKiB("VmRSS:");
        memo->Lines()->LoadFromFile(PathOf("columns100.txt"));
        benchmark::DoNotOptimize(memo->grab());
        growths.push_back(static_cast<double>(StatusKiB("VmRSS:") - before) * 1024);
    }
    const TFigures growth = FiguresOf(growths);
    state.counters["rss_growth_MB"] = growth.Typical / MiB;
    state.counters["rss_growth_worst_MB"] = growth.Worst / MiB;
    state.counters["ratio_to_text"] = growth.Typical / BigSize;
    state.counters["ratio_to_text_worst"] = growth.Worst / BigSize;
}
BENCHMARK(BM_Memo_MemoryAfterLoading_100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    TProgram program(argc, argv);
    // The main window as the program builds it, for its editing area's
    // geometry and font; the benchmarks make memos of their own like it.
    TakeRealMemo(argv[0], true);
    WriteFile(PathOf("columns100.txt"), ColumnText(BigSize));
    WriteFile(PathOf("columns50.txt"), ColumnText(LongLineSize));
    WriteFile(PathOf("longline50.txt"), LongLine(LongLineSize));

    return RunBenchmarks(argc, argv);
}

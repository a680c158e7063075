// What an assistive tool costs the editing area at the end of a 100 MB file: a
// typed character, a caret move, a jump between the ends of the text, and the
// whole text deleted and put back by Undo, each to the end of its repaint, with
// a screen reader connected beside the same keys with none, measured in the
// same run, key by key in alternation. The screen reader does what Orca does on
// every caret move: it asks for the caret's offset, the character count, the
// line, the word and the attribute run there; of a selection change it asks
// for the selection, and of a change it takes the position and the text. The
// memo has the size and the font of the main window's own editing area, taken
// from the window built from its layout. Run it on the offscreen platform.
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

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace memobench;

constexpr std::size_t BigSize = std::size_t{100} << 20;
// Each benchmark runs several times, each run on a fresh memo that opens the
// file again, and its figures are taken over the keys of all runs, so that no
// single opening decides the worst case.
constexpr int Runs = 5;
constexpr int Pairs = 1000;   // in each run

// What the screen reader read, so that nothing of it is optimised away.
long long ReaderSink = 0;
int ReaderCalls = 0;

QPlatformAccessibility* PlatformAccessibility()
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

// A screen reader: on every caret move it reads the caret's offset, the count,
// and the line, the word and the attribute run at the caret; of a selection
// change the selection; of a change it takes the position and the text.
void ScreenReader(QAccessibleEvent* event)
{
    QAccessibleInterface* accessible = event->accessibleInterface();
    QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
    if (!text)
        return;
    ++ReaderCalls;
    switch (event->type()) {
    case QAccessible::TextCaretMoved: {
        const int caret = text->cursorPosition();
        int start = 0, end = 0;
        ReaderSink += caret + text->characterCount();
        ReaderSink += text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end).size();
        ReaderSink += text->textAtOffset(caret, QAccessible::WordBoundary, &start, &end).size();
        ReaderSink += text->attributes(caret, &start, &end).size() + end - start;
        break;
    }
    case QAccessible::TextSelectionChanged: {
        int start = 0, end = 0;
        text->selection(0, &start, &end);
        ReaderSink += end - start;
        break;
    }
    case QAccessible::TextInserted:
        ReaderSink += static_cast<QAccessibleTextInsertEvent*>(event)->textInserted().size();
        break;
    case QAccessible::TextRemoved:
        ReaderSink += static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved().size();
        break;
    case QAccessible::TextUpdated:
        ReaderSink += static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted().size();
        ReaderSink += static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved().size();
        break;
    default: break;
    }
}

// Connects and disconnects the screen reader.
void SetReaderConnected(bool connected)
{
    static QAccessible::UpdateHandler previous = nullptr;
    if (connected) {
        previous = QAccessible::installUpdateHandler(ScreenReader);
        PlatformAccessibility()->setActive(true);
    } else {
        PlatformAccessibility()->setActive(false);
        QAccessible::installUpdateHandler(previous);
    }
}

// Keys at the end of the text, each timed to the end of its repaint, in pairs:
// one key with no screen reader and one with a connected one, the order
// swapped from pair to pair, so that both sides see the same load of the
// machine. The ratio of each pair is kept as well as the times of both sides.
// Each run opens the file in a fresh memo and sends its pairs.
enum class TKeys { Typing, CaretMove, Jump, DeleteAllAndUndo };

void AtTheEnd(benchmark::State& state, TKeys keys, int pairs)
{
    std::unique_ptr<TMemo> memo;
    std::vector<double> without, with, ratios;
    const int callsBefore = ReaderCalls;
    int keyNumber = 0;
    const auto key = [&] {
        const auto start = std::chrono::steady_clock::now();
        switch (keys) {
        case TKeys::Typing: SendKey(memo.get(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); break;
        case TKeys::CaretMove:
            SendKey(memo.get(), keyNumber % 2 == 0 ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
            break;
        case TKeys::Jump:
            SendKey(memo.get(), keyNumber % 2 == 0 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
            break;
        case TKeys::DeleteAllAndUndo:
            // Both changes of 100 MB: one removal and one insertion, each told.
            SendKey(memo.get(), Qt::Key_A, Qt::ControlModifier);
            SendKey(memo.get(), Qt::Key_Delete, Qt::NoModifier);
            SendKey(memo.get(), Qt::Key_Z, Qt::ControlModifier);
            SendKey(memo.get(), Qt::Key_End, Qt::ControlModifier);
            break;
        }
        ++keyNumber;
        benchmark::DoNotOptimize(memo->grab());
        return MicrosecondsSince(start);
    };
    const auto withReader = [&] {
        SetReaderConnected(true);
        const double micros = key();
        SetReaderConnected(false);
        return micros;
    };
    for (auto _ : state) {
        state.PauseTiming();
        memo = NewMemo();
        memo->Lines()->LoadFromFile(PathOf("columns100.txt"));
        memo->SetSelStart(static_cast<int>(memo->Buffer().Length()));
        benchmark::DoNotOptimize(memo->grab());
        keyNumber = 0;
        // The tool's first questions build its view of the area once.
        withReader();
        state.ResumeTiming();
        for (int pair = 0; pair < pairs; ++pair) {
            double plain, reader;
            if (pair % 2 == 0) {
                plain = key();
                reader = withReader();
            } else {
                reader = withReader();
                plain = key();
            }
            without.push_back(plain);
            with.push_back(reader);
            ratios.push_back(reader / plain);
        }
        state.PauseTiming();
        memo.reset();
        state.ResumeTiming();
    }
    const TFigures base = FiguresOf(without);
    const TFigures reader = FiguresOf(with);
    const TFigures ratio = FiguresOf(ratios);
    state.counters["base_p50_us"] = base.Typical;
    state.counters["base_p99_us"] = base.P99;
    state.counters["base_worst_us"] = base.Worst;
    state.counters["reader_p50_us"] = reader.Typical;
    state.counters["reader_p99_us"] = reader.P99;
    state.counters["reader_worst_us"] = reader.Worst;
    state.counters["ratio_of_p50"] = reader.Typical / base.Typical;
    state.counters["ratio_of_p99"] = reader.P99 / base.P99;
    state.counters["ratio_of_worst"] = reader.Worst / base.Worst;
    state.counters["pair_ratio_p50"] = ratio.Typical;
    state.counters["reader_calls"] = ReaderCalls - callsBefore;
}

void BM_Accessible_TypeAtTheEnd_100MB(benchmark::State& state) { AtTheEnd(state, TKeys::Typing, Pairs); }
BENCHMARK(BM_Accessible_TypeAtTheEnd_100MB)->Unit(benchmark::kMillisecond)->Iterations(Runs);

void BM_Accessible_CaretMoveAtTheEnd_100MB(benchmark::State& state) { AtTheEnd(state, TKeys::CaretMove, Pairs); }
BENCHMARK(BM_Accessible_CaretMoveAtTheEnd_100MB)->Unit(benchmark::kMillisecond)->Iterations(Runs);

// Ctrl+Home and Ctrl+End in turn: the caret lands where nothing was asked
// before, so the tool's questions go to the buffer's index, not to a place known
// nearby. Fewer pairs: each key repaints a different screen.
void BM_Accessible_JumpBetweenTheEnds_100MB(benchmark::State& state) { AtTheEnd(state, TKeys::Jump, Pairs / 10); }
BENCHMARK(BM_Accessible_JumpBetweenTheEnds_100MB)->Unit(benchmark::kMillisecond)->Iterations(Runs);

// Ctrl+A, Delete, Ctrl+Z and Ctrl+End as one step: the tool hears of a removal
// and an insertion of 100 MB, each with the first megabyte of its text. The
// buffer's own work is proportional to the text here; the tool's must not add
// more than its bounded share. Few pairs: each step moves the whole text.
void BM_Accessible_DeleteAllAndUndo_100MB(benchmark::State& state)
{
    AtTheEnd(state, TKeys::DeleteAllAndUndo, Pairs / 50);
}
BENCHMARK(BM_Accessible_DeleteAllAndUndo_100MB)->Unit(benchmark::kMillisecond)->Iterations(Runs);

} // namespace

int main(int argc, char** argv)
{
    TProgram program(argc, argv);
    if (!PlatformAccessibility()) {
        std::printf("The platform %s has no accessibility: nothing to measure\n",
                    QGuiApplication::platformName().toUtf8().constData());
        return 0;
    }
    // The main window as the program builds it, for its editing area's
    // geometry and font; the benchmarks make memos of their own like it.
    TakeRealMemo(argv[0], true);
    WriteFile(PathOf("columns100.txt"), ColumnText(BigSize));

    RunBenchmarks(argc, argv);
    std::printf("Screen reader calls: %d (read %lld)\n", ReaderCalls, ReaderSink);
    return 0;
}

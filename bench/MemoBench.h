// What the editing-area benchmarks share: the size and the font of the main
// window's own editing area, memos made like it, the temporary folder of their
// files, the file makers, a key sent as a user types it, the clock in
// milliseconds and the typical and worst of a set of runs. Header-only, so that each benchmark program stays one source.
#pragma once

#include "app/Unit4.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"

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
#include <vector>

namespace memobench {

inline QTemporaryDir* Dir = nullptr;
// The main window's editing area: its size and font as the layout makes them.
inline QSize RealMemoSize;
inline std::unique_ptr<TFont> RealMemoFont;

// The user's locale, and the offscreen platform unless one is named: to be
// called before the application object is made.
inline void SetUpProgram()
{
    std::setlocale(LC_ALL, "");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline std::string PathOf(const std::string& name)
{
    return Dir->filePath(QString::fromStdString(name)).toStdString();
}

// Builds the main window as the program does and keeps its editing area's
// geometry and font, for the benchmarks to make memos of their own like it.
// Prints the geometry, and the font as well when withFont is set.
inline void TakeRealMemo(const char* argv0, bool withFont)
{
    int appArgc = 1;
    char* appArgv[] = {const_cast<char*>(argv0), nullptr};
    TApplication application(appArgc, appArgv);
    Application->CreateForm(Form1);
    RealMemoSize = Form1->Memo1->size();
    RealMemoFont = std::make_unique<TFont>();
    RealMemoFont->Assign(*Form1->Memo1->Font());
    if (withFont)
        std::printf("Editing area: %dx%d, font %s %d (drawn with %s)\n", RealMemoSize.width(),
                    RealMemoSize.height(), RealMemoFont->Name().c_str(), RealMemoFont->Height(),
                    QFontInfo(RealMemoFont->ToQFont()).family().toUtf8().constData());
    else
        std::printf("Editing area: %dx%d\n", RealMemoSize.width(), RealMemoSize.height());
}

// Lines of 80 columns of words, LF breaks.
inline std::string ColumnText(std::size_t size)
{
    static const char line[] =
        "The quick brown fox jumps over the lazy dog, and the editor keeps pace with it.\n";
    static_assert(sizeof(line) - 1 == 80);
    std::string text;
    text.reserve(size);
    while (text.size() + 80 <= size)
        text.append(line, 80);
    return text;
}

inline void WriteFile(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::unique_ptr<TMemo> NewMemo()
{
    auto memo = std::make_unique<TMemo>();
    memo->resize(RealMemoSize);
    memo->Font()->Assign(*RealMemoFont);
    return memo;
}

inline double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void SendKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(widget, &release);
}

// A fresh memo opening a file, to the end of its first paint.
inline double OpenAndPaintMs(const std::string& name)
{
    const auto start = std::chrono::steady_clock::now();
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(PathOf(name));
    benchmark::DoNotOptimize(memo->grab());
    return MillisecondsSince(start);
}

// The typical (median), the 99th percentile and the worst of a set of runs.
struct TFigures {
    double Typical = 0, P99 = 0, Worst = 0;
};

inline TFigures FiguresOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 99 / 100], values.back()};
}

// A figure beside its baseline: the typical and the worst of each, in
// milliseconds, as <name>_typical_ms and <name>_worst_ms, and their ratios as
// <name>_to_<base>_typical and <name>_to_<base>_worst.
inline void ReportBeside(benchmark::State& state, const std::string& base, const TFigures& baseline,
                         const std::string& name, const TFigures& figures)
{
    state.counters[base + "_typical_ms"] = baseline.Typical;
    state.counters[base + "_worst_ms"] = baseline.Worst;
    state.counters[name + "_typical_ms"] = figures.Typical;
    state.counters[name + "_worst_ms"] = figures.Worst;
    state.counters[name + "_to_" + base + "_typical"] = figures.Typical / baseline.Typical;
    state.counters[name + "_to_" + base + "_worst"] = figures.Worst / baseline.Worst;
}

// Times of the runs of one benchmark, reported as the typical and the worst run
// beside the mean that the benchmark prints itself.
class TRunTimes {
public:
    void Add(double value) { FValues.push_back(value); }
    void Report(benchmark::State& state, const std::string& typicalName, const std::string& worstName) const
    {
        const TFigures figures = FiguresOf(FValues);
        state.counters[typicalName] = figures.Typical;
        state.counters[worstName] = figures.Worst;
    }

private:
    std::vector<double> FValues;
};

} // namespace memobench

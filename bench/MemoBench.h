// What the editing-area benchmarks share: the size and the font of the main
// window's own editing area, memos made like it, the program around the
// benchmarks (the application and the temporary folder of their files), the
// file makers and readers, a key sent as a user types it, the clock in
// milliseconds and microseconds, the memory read from /proc, the runs in a fresh
// process of the program itself, and the typical and worst of a set of runs.
// Header-only, so that each benchmark program stays one source.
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
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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
// geometry and font, for the benchmarks to make memos of their own like it; the
// window goes again at once. Prints the geometry, and the font as well when
// withFont is set.
inline void TakeRealMemo(const char* argv0, bool withFont)
{
    {
        int appArgc = 1;
        char* appArgv[] = {const_cast<char*>(argv0), nullptr};
        TApplication application(appArgc, appArgv);
        Application->CreateForm(Form1);
        RealMemoSize = Form1->Memo1->size();
        RealMemoFont = std::make_unique<TFont>();
        RealMemoFont->Assign(*Form1->Memo1->Font());
    }
    Form1 = nullptr;   // the application took its forms with it
    if (withFont)
        std::printf("Editing area: %dx%d, font %s %d (drawn with %s)\n", RealMemoSize.width(),
                    RealMemoSize.height(), RealMemoFont->Name().c_str(), RealMemoFont->Height(),
                    QFontInfo(RealMemoFont->ToQFont()).family().toUtf8().constData());
    else
        std::printf("Editing area: %dx%d\n", RealMemoSize.width(), RealMemoSize.height());
}

// What a benchmark program holds while it runs: the user's locale and the
// offscreen platform (set before the application is made), the application,
// and the temporary folder of its files. When it ends, the editing area's font
// goes while the application is still there.
class TProgram {
public:
    TProgram(int& argc, char** argv) : FApplication(argc, argv) { Dir = &FDir; }
    ~TProgram()
    {
        RealMemoFont.reset();
        Dir = nullptr;
    }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

private:
    struct TSetUp {
        TSetUp() { SetUpProgram(); }
    };
    TSetUp FSetUp;
    QApplication FApplication;
    QTemporaryDir FDir;
};

// The benchmarks chosen on the command line, run.
inline int RunBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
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

// A file of size bytes: piece written again and again, the last time cut.
inline void WriteRepeated(const std::string& name, const std::string& piece, std::size_t size)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (std::size_t written = 0; written < size;) {
        const std::size_t n = std::min(piece.size(), size - written);
        if (::write(fd, piece.data(), n) != static_cast<ssize_t>(n))
            std::abort();
        written += n;
    }
    ::close(fd);
}

// The whole file into the memory that allocate(size) gives, with as few read()
// calls as the system allows; returns the bytes read.
template <typename F>
std::size_t ReadWhole(const std::string& path, F&& allocate)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    ::fstat(fd, &info);
    const auto size = static_cast<std::size_t>(info.st_size);
    char* bytes = allocate(size);
    std::size_t done = 0;
    for (ssize_t got; done < size && (got = ::read(fd, bytes + done, size - done)) > 0;)
        done += static_cast<std::size_t>(got);
    ::close(fd);
    return done;
}

// A memo like the main window's editing area, its text in codePage.
inline std::unique_ptr<TMemo> NewMemo(const core::TCodePage& codePage = core::TCodePage::System())
{
    auto memo = std::make_unique<TMemo>(nullptr, core::TTextBuffer::DefaultCapacity, codePage);
    memo->resize(RealMemoSize);
    memo->Font()->Assign(*RealMemoFont);
    return memo;
}

inline double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The milliseconds that f takes.
template <typename F>
double Timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return MillisecondsSince(start);
}

inline void SendKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(widget, &release);
}

// Keystrokes of "x" at the caret, each to the end of its repaint, in
// microseconds; afterKey runs inside each one's time, as a client that answers
// every change does.
template <typename F>
std::vector<double> TypeKeys(TMemo& memo, int keys, F&& afterKey)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(keys));
    for (int i = 0; i < keys; ++i) {
        const auto start = std::chrono::steady_clock::now();
        SendKey(&memo, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        benchmark::DoNotOptimize(memo.grab());
        afterKey();
        micros.push_back(MicrosecondsSince(start));
    }
    return micros;
}

inline std::vector<double> TypeKeys(TMemo& memo, int keys)
{
    return TypeKeys(memo, keys, [] {});
}

// --- Memory ------------------------------------------------------------------------------

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:"); 0 where there
// is none.
inline long StatusKiB(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0)
            kib = std::atol(line + length);
    std::fclose(status);
    return kib;
}

// Sets the peak (VmHWM) back to what is resident now (Linux 4.0 and later), so
// that the peak of one operation can be read after it; false where it cannot.
inline bool ResetPeak()
{
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// --- The program in a fresh process -------------------------------------------------------

// This program's own path, for running it again in one of its child modes.
inline std::string ProgramPath;

// s quoted for the shell.
inline std::string Quoted(const std::string& s)
{
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The editing area's geometry and font as a child takes them on its command line.
inline std::string RealMemoArgs()
{
    return std::to_string(RealMemoSize.width()) + " " + std::to_string(RealMemoSize.height()) + " " +
           Quoted(RealMemoFont->Name()) + " " + std::to_string(RealMemoFont->Height());
}

// In a child: the editing area's geometry and font from argv[at] on
// (width height font-name font-height).
inline void SetRealMemo(char** argv, int at)
{
    RealMemoSize = QSize(std::atoi(argv[at]), std::atoi(argv[at + 1]));
    RealMemoFont = std::make_unique<TFont>();
    RealMemoFont->SetName(argv[at + 2]);
    RealMemoFont->SetHeight(std::atoi(argv[at + 3]));
}

// Runs the program in one of its child modes and reads count numbers from it;
// none when it failed or said fewer.
inline std::vector<double> RunChild(const std::string& arguments, int count)
{
    const std::string command = Quoted(ProgramPath) + " " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<double> values;
    if (!pipe)
        return values;
    double value = 0;
    while (static_cast<int>(values.size()) < count && std::fscanf(pipe, "%lf", &value) == 1)
        values.push_back(value);
    if (::pclose(pipe) != 0 || static_cast<int>(values.size()) != count) {
        std::fprintf(stderr, "the child failed: %s\n", command.c_str());
        values.clear();
    }
    return values;
}

// program --open-once path width height font-name font-height: opens the file
// to its first paint in a process that has drawn nothing before, so that the
// fonts the text needs are loaded in that time as at the program's start;
// prints the milliseconds, the resident memory before and after (KiB), the
// peak (KiB) and the length of the text as held, then the anonymous and the
// file-backed resident memory before and after (KiB): what the first window
// costs lies mostly in the second (the libraries' code paged in, the font
// files and fontconfig's caches mapped), the text in the first.
inline int OpenOnce(int argc, char** argv)
{
    if (argc < 7)
        return 2;
    SetUpProgram();
    QApplication app(argc, argv);
    SetRealMemo(argv, 3);
    const long anonBefore = StatusKiB("RssAnon:"), fileBefore = StatusKiB("RssFile:");
    const long before = StatusKiB("VmRSS:");
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(argv[2]);
    benchmark::DoNotOptimize(memo->grab());
    const double ms = MillisecondsSince(start);
    const long after = StatusKiB("VmRSS:"), peak = StatusKiB("VmHWM:");
    std::printf("%.3f %ld %ld %ld %zu %ld %ld %ld %ld\n", ms, before, after, peak, memo->Buffer().Length(),
                anonBefore, StatusKiB("RssAnon:"), fileBefore, StatusKiB("RssFile:"));
    memo.reset();
    RealMemoFont.reset();
    return 0;
}

// --- Runs and figures ----------------------------------------------------------------------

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

// The editing area on the world's text, each figure beside a baseline measured in
// the same run doing the same work on pure ASCII (or on a small text): opening
// 100 MB of lines that mix Latin, Cyrillic, Arabic, Hebrew, CJK, Devanagari,
// combining marks and joined emoji (varied lines made from a seed), in a fresh
// process (the fonts loaded as at the program's start) and in this one; Find Next
// landing around the middle of it, and of such text whose words hardly come again; a character typed in the middle of it; a
// character typed at the end of a 20 MB line of Hebrew and Latin words against
// the same at the end of a 4 KB line; and a character typed at the end of 100 MB
// while an accessibility client listens (the first Ctrl+End on long single lines
// is vcl_longline's). Every memo has the size and the font of the main window's own
// editing area; every figure gives the worst case beside the typical one. Run it
// on the offscreen platform.
#include "MemoBench.h"
#include "core/Search.h"
#include "core/Utf8.h"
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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace memobench;

constexpr std::size_t MiB = 1 << 20;
constexpr std::size_t BigSize = 100 * MiB;
constexpr std::size_t LongLineSize = 20 * MiB;
// The Find and typing benchmarks run several times, each run on fresh memos
// that open their files again, both sides in turn; their figures are taken over
// the jumps or the keys of all runs, so that no single opening decides the
// worst case.
constexpr int Runs = 5;

// Lines of mixed scripts that differ from each other, made from a seed so that
// every run sees the same text: each line has its own length (20 to 140
// characters) and takes its words from the scripts in an order of its own, so
// that no two rows on screen are alike and no row is found again in a cache of
// shaped rows by its text.
std::string VariedMixedText(std::size_t size, std::uint32_t seed)
{
    static const std::vector<std::vector<std::string>> scripts = {
        {"quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "editor", "keeps"},            // Latin
        {"\xD0\xB0\xD0\xBB\xD1\x8C\xD1\x84\xD0\xB0", "\xD0\xB1\xD0\xB5\xD1\x82\xD0\xB0",
         "\xD0\xB3\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0"},                                            // Cyrillic
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",
         "\xD7\xA1\xD7\xA4\xD7\xA8"},                                                             // Hebrew
        {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "\xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85",
         "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8"},                                                     // Arabic
        {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xB8\x96\xE7\x95\x8C", "\xE6\x96\x87\xE5\xAD\x97\xE7\xBC\x96\xE8\xBE\x91"}, // CJK
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
         "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},                                      // emoji
        {"\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"},              // Devanagari
        {"cafe\xCC\x81", "re\xCC\x81sume\xCC\x81", "a\xCC\x8A\xCC\x81ngstro\xCC\x88m"},                   // combining marks
    };
    std::uint32_t state = seed;
    const auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;   // a small LCG: the same text on every run
        return (state >> 8) % bound;
    };
    std::string text;
    text.reserve(size + 512);
    std::vector<std::size_t> order(scripts.size());
    while (text.size() < size) {
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        for (std::size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[next(static_cast<std::uint32_t>(i))]);
        const std::size_t columns = 20 + next(121);
        std::size_t used = 0;
        for (std::size_t w = 0; used < columns; ++w) {
            const auto& words = scripts[order[(w / 2) % order.size()]];
            const std::string& word = words[next(static_cast<std::uint32_t>(words.size()))];
            if (w > 0) {
                text += ' ';
                ++used;
            }
            text += word;
            used += word.size() / 2 + 1;   // about one column a character
            if (next(5) == 0) {
                text += std::to_string(next(100000));
                used += 5;
            }
        }
        text += '\n';
    }
    return text;
}

// The same mix of scripts with words that hardly ever come again: each word is
// made of random letters of its script (random ideographs, random pictures), so
// that the rows on screen after a far jump are mostly made of words never shaped
// before, as in a text with a large vocabulary seen for the first time.
std::string NewWordsMixedText(std::size_t size, std::uint32_t seed)
{
    std::uint32_t state = seed;
    const auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    const auto append = [](std::string& text, char32_t ch) { core::AppendUtf8(text, ch); };
    // One letter (a cluster) of script: its columns.
    const auto letter = [&](std::string& text, std::uint32_t script) -> std::size_t {
        switch (script) {
        case 0: append(text, U'a' + next(26)); return 1;                          // Latin
        case 1: append(text, 0x0430 + next(32)); return 1;                        // Cyrillic
        case 2: append(text, 0x05D0 + next(27)); return 1;                        // Hebrew
        case 3: append(text, 0x0628 + next(19)); return 1;                        // Arabic
        case 4: append(text, 0x4E00 + next(20000)); return 2;                     // CJK
        case 5:                                                                    // emoji
            append(text, 0x1F600 + next(80));
            if (next(4) == 0) {
                append(text, 0x200D);
                append(text, 0x1F466 + next(4));
            }
            return 2;
        case 6:                                                                    // Devanagari
            append(text, 0x0915 + next(37));
            if (next(3) == 0) {
                append(text, 0x094D);
                append(text, 0x0915 + next(37));
            }
            if (next(2) == 0)
                append(text, 0x093E + next(15));
            return 1;
        default:                                                                   // combining marks
            append(text, U'a' + next(26));
            append(text, 0x0300 + next(0x70));
            return 1;
        }
    };
    std::string text;
    text.reserve(size + 512);
    while (text.size() < size) {
        const std::size_t columns = 20 + next(121);
        std::size_t used = 0;
        for (std::size_t w = 0; used < columns; ++w) {
            const std::uint32_t script = next(8);
            if (w > 0) {
                text += ' ';
                ++used;
            }
            for (std::size_t n = 2 + next(7); n > 0; --n)
                used += letter(text, script);
        }
        text += '\n';
    }
    return text;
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

// One open in a fresh process (the program's --open-once mode), in milliseconds.
double OpenInAFreshProcessMs(const std::string& name)
{
    const std::vector<double> v = RunChild("--open-once " + Quoted(PathOf(name)) + " " + RealMemoArgs(), 5);
    if (v.empty())
        std::abort();
    return v[0];
}

// Open to the first complete paint in a fresh process each time (the fonts of
// the text loaded once, as at the program's start), mixed text against ASCII
// of the same size, alternating so that both see the same state of the machine.
void BM_Open_100MB_MixedAgainstAscii_FreshProcess(benchmark::State& state)
{
    const auto [a, m] = AsciiAgainst(state, OpenInAFreshProcessMs, "ascii100.txt", "mixed", "mixed100.txt");
    state.counters["mixed_to_ascii"] = m.Typical / a.Typical;
}
BENCHMARK(BM_Open_100MB_MixedAgainstAscii_FreshProcess)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same in this process, where the fonts are loaded already.
void BM_Open_100MB_MixedAgainstAscii_Warm(benchmark::State& state)
{
    const auto [a, m] = AsciiAgainst(state, OpenAndPaintMs, "ascii100.txt", "mixed", "mixed100.txt");
    state.counters["mixed_to_ascii"] = m.Typical / a.Typical;
}
BENCHMARK(BM_Open_100MB_MixedAgainstAscii_Warm)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- Find ----------------------------------------------------------------------------------

// The word that Find looks for: it stands at a few places around the middle of
// the find files and nowhere else.
const char* const FindMark = "Zanzibar";

// Marks at 40%, 42%, ... 60% of text, each at the start of a line.
std::string WithMarks(std::string text)
{
    std::string marked;
    marked.reserve(text.size() + 256);
    std::size_t from = 0;
    for (int percent = 40; percent <= 60; percent += 2) {
        std::size_t at = text.find('\n', text.size() * percent / 100);
        if (at == std::string::npos)
            break;
        ++at;
        marked.append(text, from, at - from);
        marked += FindMark;
        marked += ' ';
        from = at;
    }
    marked.append(text, from, std::string::npos);
    return marked;
}

// Find Next from the top, then on to every further mark, each to the end of its
// repaint, in milliseconds: every match is far from where the view was. The
// search alone (the same search, without moving to the match) is timed too, so
// that the cost of moving the caret and the view shows apart.
std::vector<double> FindAcross(const std::string& name, std::vector<double>* searchOnly = nullptr,
                               std::vector<double>* beforePaint = nullptr)
{
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(PathOf(name));
    benchmark::DoNotOptimize(memo->grab());
    std::vector<double> ms;
    core::TSearchOptions options;
    options.MatchCase = true;
    for (;;) {
        if (searchOnly) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(
                core::FindText(memo->Buffer(), memo->Selection().End(), FindMark, options));
            searchOnly->push_back(MillisecondsSince(start));
        }
        const auto start = std::chrono::steady_clock::now();
        const bool found = memo->SearchText(FindMark, true, true, false);
        if (beforePaint && found)
            beforePaint->push_back(MillisecondsSince(start));
        benchmark::DoNotOptimize(memo->grab());
        if (!found)
            break;
        ms.push_back(MillisecondsSince(start));
    }
    return ms;
}

void BM_FindNext_100MB_MixedAgainstAscii(benchmark::State& state)
{
    std::vector<double> ascii, mixed, asciiSearch, mixedSearch, asciiMove, mixedMove;
    for (auto _ : state) {
        for (double value : FindAcross("findascii100.txt", &asciiSearch, &asciiMove))
            ascii.push_back(value);
        for (double value : FindAcross("findmixed100.txt", &mixedSearch, &mixedMove))
            mixed.push_back(value);
    }
    const TFigures a = FiguresOf(ascii), m = FiguresOf(mixed);
    // The repaint alone (each jump less its time until the paint): the first
    // paint of rows never laid out before, where shaping shows apart.
    const auto paintOnly = [](const std::vector<double>& whole, const std::vector<double>& untilPaint) {
        std::vector<double> paint;
        for (std::size_t i = 0; i < whole.size() && i < untilPaint.size(); ++i)
            paint.push_back(whole[i] - untilPaint[i]);
        return FiguresOf(paint);
    };
    const TFigures asciiPaint = paintOnly(ascii, asciiMove), mixedPaint = paintOnly(mixed, mixedMove);
    state.counters["ascii_paint_typical_ms"] = asciiPaint.Typical;
    state.counters["ascii_paint_worst_ms"] = asciiPaint.Worst;
    state.counters["mixed_paint_typical_ms"] = mixedPaint.Typical;
    state.counters["mixed_paint_worst_ms"] = mixedPaint.Worst;
    // The search alone, and the search with the move of the caret and the view
    // to the match before the repaint.
    state.counters["ascii_search_only_typical_ms"] = FiguresOf(asciiSearch).Typical;
    state.counters["mixed_search_only_typical_ms"] = FiguresOf(mixedSearch).Typical;
    state.counters["ascii_until_paint_worst_ms"] = FiguresOf(asciiMove).Worst;
    state.counters["mixed_until_paint_worst_ms"] = FiguresOf(mixedMove).Worst;
    state.counters["ascii_until_paint_typical_ms"] = FiguresOf(asciiMove).Typical;
    state.counters["mixed_until_paint_typical_ms"] = FiguresOf(mixedMove).Typical;
    ReportBeside(state, "ascii", a, "mixed", m);
}
BENCHMARK(BM_FindNext_100MB_MixedAgainstAscii)->Unit(benchmark::kMillisecond)->Iterations(Runs);

// The same on text whose words hardly come again, so that most rows on screen
// after each jump are made of words never shaped before. Each run reads a text
// of its own, made from a seed of its own: a text read again would find its
// words shaped already by the run before.
std::string NewWordsFile(int run)
{
    return "findnewwords100-" + std::to_string(run) + ".txt";
}

void BM_FindNext_100MB_NewWordsAgainstAscii(benchmark::State& state)
{
    std::vector<double> ascii, mixed;
    int run = 0;
    for (auto _ : state) {
        for (double value : FindAcross("findascii100.txt"))
            ascii.push_back(value);
        for (double value : FindAcross(NewWordsFile(run++ % Runs)))
            mixed.push_back(value);
    }
    ReportBeside(state, "ascii", FiguresOf(ascii), "new_words", FiguresOf(mixed));
}
BENCHMARK(BM_FindNext_100MB_NewWordsAgainstAscii)->Unit(benchmark::kMillisecond)->Iterations(Runs);

// --- Typing --------------------------------------------------------------------------------

// Keystrokes in the middle of a file, each to the end of its repaint, in
// microseconds; the first one (the first edit after the jump) included.
std::vector<double> TypeInTheMiddle(const char* name, int keys)
{
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(PathOf(name));
    memo->SetSelStart(static_cast<int>(memo->Buffer().Length() / 2));
    benchmark::DoNotOptimize(memo->grab());
    return TypeKeys(*memo, keys);
}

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

// Keystrokes at the end of a file, each to the end of its repaint, in
// microseconds; with client, the screen reader asks after each of them.
std::vector<double> TypeAtTheEnd(const char* name, int keys, bool client = false)
{
    auto memo = NewMemo();
    memo->Lines()->LoadFromFile(PathOf(name));
    memo->SetSelStart(static_cast<int>(memo->Buffer().Length()));
    benchmark::DoNotOptimize(memo->grab());
    if (!client)
        return TypeKeys(*memo, keys);
    ScreenReader(memo.get());   // the client connects before the typing starts
    return TypeKeys(*memo, keys, [&] { ScreenReader(memo.get()); });
}

// The keystrokes of all runs of one side, added to.
void Append(std::vector<double>& all, const std::vector<double>& run)
{
    all.insert(all.end(), run.begin(), run.end());
}

void BM_TypeInTheMiddle_100MB_MixedAgainstAscii(benchmark::State& state)
{
    std::vector<double> ascii, mixed;
    for (auto _ : state) {
        Append(ascii, TypeInTheMiddle("ascii100.txt", 1000));
        Append(mixed, TypeInTheMiddle("mixed100.txt", 1000));
    }
    const TFigures a = FiguresOf(ascii), m = FiguresOf(mixed);
    state.counters["ascii_p50_us"] = a.Typical;
    state.counters["ascii_p99_us"] = a.P99;
    state.counters["ascii_worst_us"] = a.Worst;
    state.counters["mixed_p50_us"] = m.Typical;
    state.counters["mixed_p99_us"] = m.P99;
    state.counters["mixed_worst_us"] = m.Worst;
}
BENCHMARK(BM_TypeInTheMiddle_100MB_MixedAgainstAscii)->Unit(benchmark::kMillisecond)->Iterations(Runs);

// Keystrokes at the end of a 20 MB line of Hebrew and Latin words (every row
// needs shaping), each to the end of its repaint, against the same typing at the
// end of a 4 KB line of the same words.
void BM_TypeAtTheEnd_20MB_HebrewLineAgainst4KB(benchmark::State& state)
{
    std::vector<double> smallKeys, lineKeys, linesKeys;
    for (auto _ : state) {
        Append(smallKeys, TypeAtTheEnd("hebrew4k.txt", 1000));
        Append(lineKeys, TypeAtTheEnd("hebrewline20.txt", 1000));
        // Also beside 4 KB of short lines (12 words each), whose rows are not
        // full, so that less is drawn per row.
        Append(linesKeys, TypeAtTheEnd("hebrew4klines.txt", 1000));
    }
    const TFigures small = FiguresOf(smallKeys), line = FiguresOf(lineKeys), lines = FiguresOf(linesKeys);
    state.counters["lines_p50_us"] = lines.Typical;
    state.counters["lines_p99_us"] = lines.P99;
    state.counters["line_to_lines_p99"] = line.P99 / lines.P99;
    state.counters["small_p50_us"] = small.Typical;
    state.counters["small_p99_us"] = small.P99;
    state.counters["small_worst_us"] = small.Worst;
    state.counters["line_p50_us"] = line.Typical;
    state.counters["line_p99_us"] = line.P99;
    state.counters["line_worst_us"] = line.Worst;
    state.counters["line_to_small_p99"] = line.P99 / small.P99;
}
BENCHMARK(BM_TypeAtTheEnd_20MB_HebrewLineAgainst4KB)->Unit(benchmark::kMillisecond)->Iterations(Runs);

// --- Accessibility ----------------------------------------------------------------------------

void BM_TypeAtTheEnd_100MB_WithAndWithoutAnAccessibilityClient(benchmark::State& state)
{
    std::vector<double> withoutKeys, withKeys;
    for (auto _ : state) {
        Append(withoutKeys, TypeAtTheEnd("ascii100.txt", 200, false));
        Append(withKeys, TypeAtTheEnd("ascii100.txt", 200, true));
    }
    const TFigures without = FiguresOf(withoutKeys), with = FiguresOf(withKeys);
    state.counters["without_p50_us"] = without.Typical;
    state.counters["without_worst_us"] = without.Worst;
    state.counters["with_p50_us"] = with.Typical;
    state.counters["with_worst_us"] = with.Worst;
    state.counters["with_to_without"] = with.Typical / without.Typical;
}
BENCHMARK(BM_TypeAtTheEnd_100MB_WithAndWithoutAnAccessibilityClient)->Unit(benchmark::kMillisecond)->Iterations(Runs);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--open-once") == 0)
        return OpenOnce(argc, argv);
    ProgramPath = argv[0];
    TProgram program(argc, argv);
    TakeRealMemo(argv[0], true);
    WriteFile(PathOf("ascii100.txt"), ColumnText(BigSize));
    {
        const std::string ascii = ColumnText(BigSize);
        const std::string mixed = VariedMixedText(BigSize, 20251226);
        WriteFile(PathOf("mixed100.txt"), mixed);
        WriteFile(PathOf("findascii100.txt"), WithMarks(ascii));
        WriteFile(PathOf("findmixed100.txt"), WithMarks(mixed));
        for (int run = 0; run < Runs; ++run)
            WriteFile(PathOf(NewWordsFile(run)), WithMarks(NewWordsMixedText(BigSize, 20261226 + run)));
    }
    {
        // Hebrew and Latin words: one line of 20 MB, and 4 KB of lines.
        static const char* const words[] = {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", "alpha ",
                                            "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ", "beta ",
                                            "\xD7\xA1\xD7\xA4\xD7\xA8 ", "gamma "};
        // The 4 KB text is one line of the same words too, so that its rows on
        // screen are as full as the long line's and the same is drawn.
        std::string line, small;
        for (std::size_t i = 0; line.size() < LongLineSize; ++i)
            line += words[i % 6];
        std::string lines;
        for (std::size_t i = 0; small.size() < 4096; ++i)
            small += words[i % 6];
        for (std::size_t i = 0; lines.size() < 4096; ++i)
            lines += std::string(words[i % 6]) + (i % 12 == 11 ? "\n" : "");
        WriteFile(PathOf("hebrew4klines.txt"), lines);
        WriteFile(PathOf("hebrewline20.txt"), line);
        WriteFile(PathOf("hebrew4k.txt"), small);
    }

    return RunBenchmarks(argc, argv);
}

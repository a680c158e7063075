// Benchmark of Find Next over 100 MB and 1 GB of text that does not hold the pattern,
// run on the editing area's buffer as Find Next runs it: right after the text was
// loaded, and again right after an edit in its middle. Each search, with case and
// without, is printed beside a plain memmem scan of the same bytes measured in the
// same run (a harder baseline than any search of folded case), typical and worst
// case. The targets are at most twice memmem's time with case and without.
//
// Then Find Next with Match case off (the dialog's default) over 100 MB of prose in
// each script, beside Find with case over the same text in the same run: with an
// ASCII pattern that holds k, s and i (whose case forms lie beyond ASCII: the
// Kelvin sign, the long s, the Turkish i), and with a pattern in the text's own
// script, down from the start and up from the end, finding nothing. The targets are
// at most 1.2x with case for the ASCII pattern and 2x for the script's own.
// REDAKTOR_BENCH_ITERATIONS sets the iterations of these (5 unless set).
//
// Last, Find Next over the prose of the shared corpus (bench/Corpus.h, the text the
// matrix benchmark measures) in scripts whose letters share their lead bytes
// (Devanagari, Thai, kana and kanji) and in Russian, with the corpus's short marks in
// the script's own letters: far (the mark near the other end) and finding nothing,
// down and up, with and without case and whole words. Each is printed beside the
// same Find over English prose of the same size in the same run; the target is at
// most twice English.
//
// And the corpus's ASCII marks, which hold k and s, over the prose of every script
// and over chat with emoji, the same cells: Match case off beside the same over
// English prose (target at most 2x) and beside Find with case over the same text
// (target at most 1.2x on English).
#include "Corpus.h"
#include "core/CodePage.h"
#include "core/Search.h"
#include "core/TextBuffer.h"
#include "core/Utf8.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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
        core::TSelection selection;
        buffer.SetCaret(selection, buffer.Length() / 2);
        buffer.Type(selection, "x");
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


// ---- Find folded over prose in each script ----

// Draws index i of n with a Zipf-like frequency (the first the most frequent), as
// letters and words are used in prose.
class TZipf {
public:
    explicit TZipf(std::size_t n)
    {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += 1.0 / static_cast<double>(i + 2);
            FCumulative.push_back(sum);
        }
    }
    std::size_t operator()(std::mt19937& random) const
    {
        const double x = std::uniform_real_distribution<double>(0, FCumulative.back())(random);
        return static_cast<std::size_t>(std::lower_bound(FCumulative.begin(), FCumulative.end(), x)
                                        - FCumulative.begin());
    }

private:
    std::vector<double> FCumulative;
};

// How prose of one script is written: its letters, how a word is spelled from them,
// and whether words are separated by spaces.
struct TScript {
    std::string Name;
    std::vector<char32_t> Letters;       // in order of frequency
    std::vector<char32_t> Marks;         // vowel signs that may follow a letter
    char32_t CapitalOffset = 0;          // a capital is the letter minus this (0: no case)
    bool Spaces = true;                  // false: words run on, a space after a phrase
    std::string Comma = ",", Stop = ".";
    std::string Pattern;                 // in the script itself, folded nowhere in the text
};

std::vector<char32_t> Range(char32_t first, char32_t last, std::vector<char32_t> skip = {})
{
    std::vector<char32_t> codes;
    for (char32_t c = first; c <= last; ++c)
        if (std::find(skip.begin(), skip.end(), c) == skip.end())
            codes.push_back(c);
    // A fixed shuffle, so that the frequent letters are not the first of the block.
    std::mt19937 random(first);
    std::shuffle(codes.begin(), codes.end(), random);
    return codes;
}

const std::vector<TScript>& Scripts()
{
    static const std::vector<TScript> scripts = [] {
        std::vector<TScript> s;
        s.push_back({"Russian", Range(0x430, 0x44F), {}, 0x20, true, ",", ".",
                     "\xD0\x9A\xD0\x9E\xD0\x9D\xD0\xA1\xD0\xA2\xD0\x98\xD0\xA2\xD0\xA3\xD0\xA6\xD0\x98\xD0\xAF"});   // КОНСТИТУЦИЯ
        s.push_back({"Greek", Range(0x3B1, 0x3C9, {0x3C2}), {}, 0x20, true, ",", ".",
                     "\xCE\xA3\xCE\xA5\xCE\x9D\xCE\xA4\xCE\x91\xCE\x93\xCE\x9C\xCE\x91\xCE\xA4\xCE\x99\xCE\x9A\xCE\x9F\xCE\xA3"});   // ΣΥΝΤΑΓΜΑΤΙΚΟΣ
        s.push_back({"Hebrew", Range(0x5D0, 0x5EA), {}, 0, true, ",", ".",
                     "\xD7\x94\xD7\xA1\xD7\xAA\xD7\x93\xD7\xA8\xD7\x95\xD7\x99\xD7\x95\xD7\xAA\xD7\x99\xD7\x94\xD7\x9D"});   // הסתדרויותיהם
        s.push_back({"Arabic", Range(0x628, 0x64A, {0x63B, 0x63C, 0x63D, 0x63E, 0x63F, 0x640}), {}, 0, true,
                     "\xD8\x8C", ".",
                     "\xD9\x88\xD8\xA7\xD9\x84\xD9\x85\xD8\xB3\xD8\xAA\xD8\xB4\xD9\x81\xD9\x8A\xD8\xA7\xD8\xAA"});   // والمستشفيات
        s.push_back({"Hindi", Range(0x915, 0x939), Range(0x93E, 0x94C), 0, true, ",", "\xE0\xA5\xA4",
                     "\xE0\xA4\xAA\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xA7\xE0\xA4\xBE\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\x82"
                     "\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA5\x8B\xE0\xA4\x82"});   // प्रधानमंत्रियों
        s.push_back({"Thai", Range(0xE01, 0xE2E), Range(0xE31, 0xE39, {0xE32, 0xE33}), 0, false, " ", " ",
                     "\xE0\xB8\x9B\xE0\xB8\xA3\xE0\xB8\xB0\xE0\xB8\x8A\xE0\xB8\xB2\xE0\xB8\x98\xE0\xB8\xB4"
                     "\xE0\xB8\x9B\xE0\xB9\x84\xE0\xB8\x95\xE0\xB8\xA2"});   // ประชาธิปไตย
        s.push_back({"CJK", Range(0x4E00, 0x4E00 + 3499), {}, 0, false, "\xEF\xBC\x8C", "\xE3\x80\x82",
                     "\xE4\xB8\xAD\xE5\x8D\x8E\xE4\xBA\xBA\xE6\xB0\x91\xE5\x85\xB1\xE5\x92\x8C\xE5\x9B\xBD"
                     "\xE5\xAE\xAA\xE6\xB3\x95"});   // 中华人民共和国宪法
        return s;
    }();
    return scripts;
}

// Thousands of distinct words of a script, from its letters at their frequency.
std::vector<std::string> Vocabulary(const TScript& script, std::mt19937& random)
{
    const TZipf letter(script.Letters.size());
    std::vector<std::string> words;
    const bool ideographs = script.Letters.size() > 1000;
    for (int i = 0; i < 6000; ++i) {
        std::string word;
        const int length = ideographs ? 1 + static_cast<int>(random() % 3) : 2 + static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k) {
            char32_t code = script.Letters[letter(random)];
            // Greek writes a final sigma at the end of a word.
            if (code == 0x3C3 && k == length - 1)
                code = 0x3C2;
            core::AppendUtf8(word, code);
            if (!script.Marks.empty() && random() % 2 == 0)
                core::AppendUtf8(word, script.Marks[random() % script.Marks.size()]);
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string Capitalized(const std::string& word, const TScript& script)
{
    if (script.CapitalOffset == 0 || word.empty())
        return word;
    char32_t code = 0;
    const std::size_t length = (static_cast<unsigned char>(word[0]) & 0xE0) == 0xC0 ? 2 : 1;
    if (length != 2)
        return word;
    code = (char32_t(word[0] & 0x1F) << 6) | (word[1] & 0x3F);
    if (code == 0x3C2)
        code = 0x3C3;
    std::string out;
    core::AppendUtf8(out, code - script.CapitalOffset);
    return out + word.substr(2);
}

// English words of the mixed text: Latin letters at their frequency in English,
// so that the ASCII pattern's letters are frequent.
std::vector<std::string> EnglishVocabulary(std::mt19937& random)
{
    const std::string letters = "etaoinshrdlcumwfgypbvkjxqz";
    const TZipf letter(letters.size());
    std::vector<std::string> words;
    for (int i = 0; i < 6000; ++i) {
        std::string word;
        const int length = 2 + static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k)
            word += letters[letter(random)];
        words.push_back(std::move(word));
    }
    return words;
}

// Prose of about size bytes: sentences of words drawn at their frequency, lines of
// a few hundred bytes (paragraphs, wrapped by the window) ending in CR LF. Mixed:
// every sentence in another script, English among them.
std::string MakeProse(int scriptIndex, std::size_t size)
{
    std::mt19937 random(11 + scriptIndex);
    const auto& scripts = Scripts();
    std::vector<std::vector<std::string>> vocabularies;
    for (const TScript& script : scripts)
        vocabularies.push_back(Vocabulary(script, random));
    vocabularies.push_back(EnglishVocabulary(random));
    const TZipf word(6000);
    const bool mixed = scriptIndex < 0;
    std::string text;
    text.reserve(size + 4096);
    std::size_t lineStart = 0;
    while (text.size() < size) {
        const int index = mixed ? static_cast<int>(random() % (scripts.size() + 1)) : scriptIndex;
        static const TScript english{"English", {}, {}, 0x20, true, ",", ".", ""};
        const TScript& script = index < static_cast<int>(scripts.size()) ? scripts[index] : english;
        const auto& words = vocabularies[index];
        const int count = 4 + static_cast<int>(random() % 14);
        for (int k = 0; k < count; ++k) {
            std::string w = words[word(random)];
            if (k == 0) {
                if (index == static_cast<int>(scripts.size()))
                    w[0] = static_cast<char>(w[0] - 0x20);
                else
                    w = Capitalized(w, script);
            }
            text += w;
            if (k + 1 == count)
                text += script.Stop;
            else if (random() % 8 == 0)
                text += script.Comma;
            if (script.Spaces || k + 1 == count || random() % 4 == 0)
                text += ' ';
        }
        if (text.size() - lineStart > 300 + random() % 600) {
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            text += "\r\n";
            lineStart = text.size();
        }
    }
    return text;
}

// The ASCII pattern: k, s and i each have a case form beyond ASCII. Longer than
// any word of the English vocabulary, so it is nowhere in the text.
const std::string AsciiPattern = "Skirmishes";

// One script's text, loaded into a buffer as a file load leaves it. Only one is
// kept at a time: eight of 100 MB would need a gigabyte and a half.
struct TScriptText {
    int Index = -2;
    std::unique_ptr<core::TTextBuffer> Buffer;
};

const core::TTextBuffer& ScriptBuffer(int index)
{
    static TScriptText current;
    if (current.Index != index) {
        current.Buffer.reset();
        const std::string text = MakeProse(index, MiB100);
        current.Buffer = std::make_unique<core::TTextBuffer>(core::TCodePage::Utf8());
        current.Buffer->SetText(core::TTextBlock::Copy(text, text.size() / 64));
        current.Index = index;
    }
    return *current.Buffer;
}

std::string ScriptName(int index) { return index < 0 ? "Mixed" : Scripts()[index].Name; }

std::string ScriptPattern(int index, bool ascii)
{
    if (ascii)
        return AsciiPattern;
    // The mixed text is searched for a Russian word.
    return Scripts()[index < 0 ? 0 : index].Pattern;
}

// Times Find Next of pattern over buffer into GTimes[name]; a run whose finding
// differs from found is an error of the benchmark (its text or pattern is wrong).
void TimeFind(benchmark::State& state, const core::TTextBuffer& buffer, const std::string& pattern,
              const core::TSearchOptions& options, bool found, const char* otherwise, const std::string& name)
{
    const std::size_t from = options.Down ? 0 : buffer.Length();
    std::vector<double>& times = GTimes[name];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto match = core::FindText(buffer, from, pattern, options);
        benchmark::DoNotOptimize(match);
        const auto end = std::chrono::steady_clock::now();
        if (match.has_value() != found)
            state.SkipWithError(otherwise);
        times.push_back(Seconds(start, end));
        state.SetIterationTime(Seconds(start, end));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.Length()));
}

void FindInScript(benchmark::State& state, int index, bool ascii, bool down, bool matchCase, std::string name)
{
    TimeFind(state, ScriptBuffer(index), ScriptPattern(index, ascii), core::TSearchOptions{down, matchCase, false},
             false, "the pattern is in the text", name);
}

int FoldedIterations()
{
    const char* value = std::getenv("REDAKTOR_BENCH_ITERATIONS");
    const int count = value ? std::atoi(value) : 0;
    return count > 0 ? count : 5;
}

struct TFoldedRun {
    std::string Folded;
    std::string WithCase;
    double Target;
};

// Prints each folded search beside the search with case, and the worst last.
void PrintFolded(const std::vector<TFoldedRun>& runs)
{
    std::printf("\nFind Next with Match case off beside Find with case over the same 100 MB\n");
    double worstAscii = 0, worstScript = 0;
    std::string worstAsciiName, worstScriptName;
    for (const TFoldedRun& run : runs) {
        const auto folded = GTimes.find(run.Folded), withCase = GTimes.find(run.WithCase);
        if (folded == GTimes.end() || withCase == GTimes.end() || Median(withCase->second) <= 0)
            continue;
        const double typical = Median(folded->second) / Median(withCase->second);
        const double worst = Max(folded->second) / Max(withCase->second);
        std::printf("  %-36s median %8.1f ms max %8.1f ms | with case median %7.1f ms max %7.1f ms: "
                    "x%.2f typical, x%.2f worst (target at most %.1fx)\n",
                    run.Folded.c_str(), Median(folded->second) * 1e3, Max(folded->second) * 1e3,
                    Median(withCase->second) * 1e3, Max(withCase->second) * 1e3, typical, worst, run.Target);
        double& worstOf = run.Target < 1.5 ? worstAscii : worstScript;
        std::string& worstName = run.Target < 1.5 ? worstAsciiName : worstScriptName;
        if (std::max(typical, worst) > worstOf) {
            worstOf = std::max(typical, worst);
            worstName = run.Folded;
        }
    }
    std::printf("  worst with the ASCII pattern: x%.2f (%s), target at most 1.2x\n", worstAscii,
                worstAsciiName.c_str());
    std::printf("  worst with the script's own pattern: x%.2f (%s), target at most 2x\n", worstScript,
                worstScriptName.c_str());
}

// ---- Find over the shared corpus, beside English ----

const std::vector<corpus::TScript>& CorpusScripts()
{
    static const std::vector<corpus::TScript> scripts = {corpus::TScript::English, corpus::TScript::Russian,
                                                         corpus::TScript::Hindi,   corpus::TScript::Thai,
                                                         corpus::TScript::Japanese, corpus::TScript::Chinese};
    return scripts;
}

// One kind of the corpus, loaded into a buffer as a file load leaves it; one at a time.
const core::TTextBuffer& CorpusBuffer(const corpus::TKind& kind)
{
    static std::string current;
    static std::unique_ptr<core::TTextBuffer> buffer;
    if (current != kind.Name) {
        buffer.reset();
        const std::string text = corpus::Make(kind);
        buffer = std::make_unique<core::TTextBuffer>(core::TCodePage::Utf8());
        buffer->SetText(core::TTextBlock::Copy(text, text.size() / 64));
        current = kind.Name;
    }
    return *buffer;
}

corpus::TKind ProseKind(corpus::TScript script)
{
    return {std::string("prose-") + corpus::ScriptName(script), script, false};
}

struct TCorpusCell {
    bool Far = true;   // the mark near the other end; else one that is nowhere
    bool Down = true, MatchCase = false, WholeWord = false;

    std::string Name(corpus::TScript script) const
    {
        return std::string("Corpus/") + corpus::ScriptName(script) + (Far ? "/far" : "/nothing")
               + (Down ? "/down" : "/up") + (MatchCase ? "/case" : "/nocase") + (WholeWord ? "/word" : "");
    }
};

std::vector<TCorpusCell> CorpusCells()
{
    std::vector<TCorpusCell> cells;
    for (const bool far : {true, false})
        for (const bool down : {true, false})
            for (const bool matchCase : {true, false})
                for (const bool wholeWord : {false, true})
                    cells.push_back({far, down, matchCase, wholeWord});
    return cells;
}

// Times Find Next of one of marks over buffer, as cell says, into GTimes[name].
void TimeFindOfMarks(benchmark::State& state, const core::TTextBuffer& buffer, const corpus::TMarks& marks,
                     const TCorpusCell& cell, const std::string& name)
{
    const std::string& pattern = cell.Far ? (cell.Down ? marks.Down : marks.Up) : marks.Nothing;
    TimeFind(state, buffer, pattern, core::TSearchOptions{cell.Down, cell.MatchCase, cell.WholeWord}, cell.Far,
             cell.Far ? "the mark was not found" : "a mark that is nowhere was found", name);
}

void FindInCorpus(benchmark::State& state, corpus::TScript script, TCorpusCell cell, std::string name)
{
    TimeFindOfMarks(state, CorpusBuffer(ProseKind(script)), corpus::ScriptMarks(script), cell, name);
}

// Prints each cell beside the same cell over English, and the worst last.
void PrintCorpus()
{
    std::printf("\nFind Next over the corpus's prose beside the same Find over English prose of the same size\n");
    double worst = 0;
    std::string worstName;
    for (const corpus::TScript script : CorpusScripts()) {
        if (script == corpus::TScript::English)
            continue;
        for (const TCorpusCell& cell : CorpusCells()) {
            const auto it = GTimes.find(cell.Name(script)), base = GTimes.find(cell.Name(corpus::TScript::English));
            if (it == GTimes.end() || base == GTimes.end() || Median(base->second) <= 0 || Max(base->second) <= 0)
                continue;
            const double typical = Median(it->second) / Median(base->second);
            const double worstOf = Max(it->second) / Max(base->second);
            std::printf("  %-36s median %7.1f ms max %7.1f ms | English median %7.1f ms max %7.1f ms: x%.2f typical, "
                        "x%.2f worst (target at most 2x)\n",
                        cell.Name(script).c_str(), Median(it->second) * 1e3, Max(it->second) * 1e3,
                        Median(base->second) * 1e3, Max(base->second) * 1e3, typical, worstOf);
            if (std::max(typical, worstOf) > worst) {
                worst = std::max(typical, worstOf);
                worstName = cell.Name(script);
            }
        }
    }
    std::printf("  worst beside English: x%.2f (%s), target at most 2x\n", worst, worstName.c_str());
}

// ---- The ASCII marks with k and s over every kind of prose, beside English ----

// The corpus's ASCII marks ("qkiss", "zkiss", "qzkiss") hold k and s, whose case
// forms lie beyond ASCII (the Kelvin sign, the long s): Find with Match case off
// must look for those in text of every script, and should cost no more there than
// over English prose, nor much more than Find with case over the same text.
std::vector<corpus::TKind> KissKinds()
{
    std::vector<corpus::TKind> kinds;
    for (const corpus::TKind& kind : corpus::Kinds())
        if (kind.Name.rfind("prose-", 0) == 0 || kind.Name == "chat-emoji")
            kinds.push_back(kind);
    return kinds;
}

std::string KissName(const std::string& kind, const TCorpusCell& cell)
{
    return "Kiss/" + kind + (cell.Far ? "/far" : "/nothing") + (cell.Down ? "/down" : "/up")
           + (cell.MatchCase ? "/case" : "/nocase") + (cell.WholeWord ? "/word" : "");
}

void FindKiss(benchmark::State& state, corpus::TKind kind, TCorpusCell cell, std::string name)
{
    TimeFindOfMarks(state, CorpusBuffer(kind), corpus::AsciiMarks(), cell, name);
}

// Each cell with Match case off beside the same over English prose, and beside the
// same with case over the same text; the worst of each last.
void PrintKiss()
{
    std::printf("\nFind of the ASCII marks with k and s with Match case off, beside the same over English prose "
                "and beside Find with case over the same text\n");
    double worstEnglish = 0, worstCase = 0;
    std::string worstEnglishName, worstCaseName;
    for (const corpus::TKind& kind : KissKinds()) {
        for (TCorpusCell cell : CorpusCells()) {
            if (cell.MatchCase)
                continue;
            const std::string name = KissName(kind.Name, cell);
            const auto it = GTimes.find(name), english = GTimes.find(KissName("prose-en", cell));
            TCorpusCell withCase = cell;
            withCase.MatchCase = true;
            const auto cased = GTimes.find(KissName(kind.Name, withCase));
            if (it == GTimes.end() || english == GTimes.end() || cased == GTimes.end())
                continue;
            const double typicalEnglish = Median(it->second) / Median(english->second);
            const double worstOfEnglish = Max(it->second) / Max(english->second);
            const double typicalCase = Median(it->second) / Median(cased->second);
            const double worstOfCase = Max(it->second) / Max(cased->second);
            std::printf("  %-40s median %6.1f ms max %6.1f ms | English median %6.1f ms max %6.1f ms: x%.2f typical, "
                        "x%.2f worst | with case median %6.1f ms max %6.1f ms: x%.2f typical, x%.2f worst\n",
                        name.c_str(), Median(it->second) * 1e3, Max(it->second) * 1e3, Median(english->second) * 1e3,
                        Max(english->second) * 1e3, typicalEnglish, worstOfEnglish, Median(cased->second) * 1e3,
                        Max(cased->second) * 1e3, typicalCase, worstOfCase);
            if (kind.Name != "prose-en" && std::max(typicalEnglish, worstOfEnglish) > worstEnglish) {
                worstEnglish = std::max(typicalEnglish, worstOfEnglish);
                worstEnglishName = name;
            }
            if (std::max(typicalCase, worstOfCase) > worstCase) {
                worstCase = std::max(typicalCase, worstOfCase);
                worstCaseName = name;
            }
        }
    }
    std::printf("  worst beside English: x%.2f (%s), target at most 2x\n", worstEnglish, worstEnglishName.c_str());
    std::printf("  worst beside with case: x%.2f (%s), target at most 1.2x on English\n", worstCase,
                worstCaseName.c_str());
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
    std::vector<TFoldedRun> folded;
    const int foldedIterations = FoldedIterations();
    for (int index = 0; index <= static_cast<int>(Scripts().size()); ++index) {
        // The mixed text last, after the scripts it mixes.
        const int script = index == static_cast<int>(Scripts().size()) ? -1 : index;
        for (const bool ascii : {true, false}) {
            for (const bool down : {true, false}) {
                const std::string prefix = "Folded/" + ScriptName(script) + "/" + (ascii ? "ascii" : "own")
                                           + (down ? "/down" : "/up");
                for (const bool matchCase : {true, false}) {
                    const std::string name = prefix + (matchCase ? "/MatchCase" : "/IgnoreCase");
                    benchmark::RegisterBenchmark(name.c_str(), FindInScript, script, ascii, down, matchCase, name)
                        ->Iterations(foldedIterations)->UseManualTime()->Unit(benchmark::kMillisecond);
                }
                folded.push_back({prefix + "/IgnoreCase", prefix + "/MatchCase", ascii ? 1.2 : 2.0});
            }
        }
    }
    for (const corpus::TScript script : CorpusScripts()) {
        for (const TCorpusCell& cell : CorpusCells()) {
            const std::string name = cell.Name(script);
            benchmark::RegisterBenchmark(name.c_str(), FindInCorpus, script, cell, name)
                ->Iterations(foldedIterations)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    }
    for (const corpus::TKind& kind : KissKinds()) {
        for (const TCorpusCell& cell : CorpusCells()) {
            const std::string name = KissName(kind.Name, cell);
            benchmark::RegisterBenchmark(name.c_str(), FindKiss, kind, cell, name)
                ->Iterations(foldedIterations)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nFind Next on the buffer beside memmem over the same bytes\n");
    for (const TRun& run : runs)
        PrintRatio(run.Name, run.Baseline, 2);
    PrintFolded(folded);
    PrintCorpus();
    PrintKiss();
    benchmark::Shutdown();
    return 0;
}

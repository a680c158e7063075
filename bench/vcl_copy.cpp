// How fast Ctrl+A then Ctrl+C puts a whole big text on the clipboard, and how
// much memory it takes meanwhile, beside a plain pass in the same run that does
// the same work over the same bytes and nothing else: one decode of the text as
// the memo holds it (CR LF breaks) to UTF-16, then one pass that drops the CR of
// every CR LF. Prose of long lines in English and in Russian, 100 MB each, made
// from a fixed seed with a vocabulary of thousands of words, and a log of short
// lines, the most line breaks per byte; and Chinese prose in GBK, a double-byte
// code page. Every copy's text
// is checked against the plain pass's before its time counts. Run it on the
// offscreen platform, whose clipboard keeps the text as it was given.
#include "Corpus.h"
#include "MemoBench.h"
#include "core/CodePage.h"
#include "vcl/Memo.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace memobench;

constexpr std::size_t MiB = 1 << 20;
constexpr std::size_t ProseSize = 100 * MiB;
constexpr int Runs = 5;

// Words made of the script's syllables: a few thousand distinct words, the
// short ones drawn far more often than the long ones, as in real prose.
std::vector<std::string> Vocabulary(const std::vector<const char*>& syllables, std::uint64_t seed)
{
    corpus::TRandom random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 6000; ++i) {
        const std::uint32_t count = 1 + random.Below(2) + random.Below(3);
        std::string word;
        for (std::uint32_t k = 0; k < count; ++k)
            word += syllables[random.Below(static_cast<std::uint32_t>(syllables.size()))];
        words.push_back(word);
    }
    return words;
}

// Paragraphs of sentences, one paragraph a line (LF), 200 to 1,500 bytes long.
std::string Prose(const std::vector<std::string>& words, std::size_t size, std::uint64_t seed)
{
    corpus::TRandom random(seed);
    std::string text;
    text.reserve(size + 2048);
    while (text.size() < size) {
        const std::size_t paragraph = 200 + random.Below(1300);
        const std::size_t start = text.size();
        while (text.size() - start < paragraph) {
            const std::uint32_t length = 5 + random.Below(15);
            for (std::uint32_t k = 0; k < length; ++k) {
                // Zipf-like: the square of a uniform draw favours the first words.
                const std::uint32_t r = random.Below(4096);
                const std::size_t index = static_cast<std::size_t>(r) * r * words.size() / (4096u * 4096u);
                text += words[index];
                text += k + 1 < length ? (random.Below(9) == 0 ? ", " : " ") : ". ";
            }
        }
        text.back() = '\n';
    }
    text.resize(size);
    // The cut may fall inside a character; the text ends with a whole line.
    text.resize(text.rfind('\n') + 1);
    return text;
}

std::string EnglishProse()
{
    return Prose(Vocabulary({"th", "e", "an", "re", "in", "on", "er", "at", "st", "or", "ing", "al", "ow",
                             "ly", "com", "pre", "ter", "ment", "ab", "it", "ure", "ver", "tion", "s"},
                            11),
                 ProseSize, 12);
}

std::string RussianProse()
{
    return Prose(Vocabulary({"по", "ст", "ра", "но", "ко", "ни", "ли", "то", "ве", "за", "ть", "ов", "ре",
                             "ие", "ска", "при", "ен", "ой", "мо", "ду", "ный", "ва", "жи", "щ", "ы"},
                            21),
                 ProseSize, 22);
}

// Lines of a log, 20 to 45 bytes each: the most line breaks per byte that text
// people have, and so the worst case of the CR LF conversion.
std::string LogLines()
{
    static const char* const words[] = {"GET", "PUT", "ok", "error", "cache", "miss", "user", "id", "retry",
                                        "queue", "done", "timeout", "write", "read", "open", "close"};
    corpus::TRandom random(31);
    std::string text;
    text.reserve(ProseSize + 64);
    while (text.size() < ProseSize) {
        const std::size_t length = 20 + random.Below(26);
        std::string line = std::to_string(random.Below(100000));
        while (line.size() < length) {
            line += ' ';
            line += words[random.Below(std::size(words))];
        }
        line.resize(length);
        text += line;
        text += '\n';
    }
    text.resize(text.rfind('\n', ProseSize) + 1);
    return text;
}

// The plain pass: the bytes decoded to UTF-16 at once, then the CR of every
// CR LF dropped in place.
std::u16string PlainPass(const std::string& bytes, const core::TCodePage& codePage)
{
    std::u16string units;
    codePage.Decode(bytes, units);
    std::size_t kept = 0;
    const std::size_t n = units.size();
    for (std::size_t i = 0; i < n; ++i)
        if (!(units[i] == u'\r' && i + 1 < n && units[i + 1] == u'\n'))
            units[kept++] = units[i];
    units.resize(kept);
    return units;
}

// The memo's text in codePage (the system's unless one is given), as a file
// in that code page opens.
void CopyAll(benchmark::State& state, const std::string& fileName,
             const core::TCodePage& codePage = core::TCodePage::System())
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const long beforeLoad = StatusKiB("VmRSS:");
    auto memo = NewMemo(codePage);
    memo->Lines()->LoadFromFile(PathOf(fileName));
    benchmark::DoNotOptimize(memo->grab());
    // What the memo holds with its text loaded; the copies below are the bench's own.
    const double memoBytes = static_cast<double>(StatusKiB("VmRSS:") - beforeLoad) * 1024;
    const std::string held = memo->Buffer().Text();     // the bytes as the memo holds them
    const double textBytes = static_cast<double>(held.size());

    std::vector<double> plainTimes, copyTimes;
    std::size_t units = 0;
    for (int run = 0; run < Runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::u16string plain = PlainPass(held, codePage);
        plainTimes.push_back(MillisecondsSince(start));
        units = plain.size();
        benchmark::DoNotOptimize(plain.data());
    }
    std::u16string expected = PlainPass(held, codePage);

    double peakAdded = 0;
    bool resetWorks = true;
    for (auto _ : state) {
        for (int run = 0; run < Runs; ++run) {
            clipboard->clear();
            const long beforeCopy = StatusKiB("VmRSS:");
            resetWorks = ResetPeak() && resetWorks;
            const auto start = std::chrono::steady_clock::now();
            SendKey(memo.get(), Qt::Key_A, Qt::ControlModifier);
            SendKey(memo.get(), Qt::Key_C, Qt::ControlModifier);
            copyTimes.push_back(MillisecondsSince(start));
            const long peak = StatusKiB("VmHWM:");
            peakAdded = std::max(peakAdded, static_cast<double>(peak - beforeCopy) * 1024);
            const QMimeData* mime = clipboard->mimeData();
            const QString text = mime ? mime->text() : QString();
            if (text.size() != static_cast<qsizetype>(expected.size()) ||
                std::memcmp(text.utf16(), expected.data(), expected.size() * sizeof(char16_t)) != 0) {
                state.SkipWithError("the clipboard's text differs from the plain pass's");
                return;
            }
        }
    }
    if (!resetWorks)
        state.SkipWithError("the peak cannot be reset here (/proc/self/clear_refs)");
    clipboard->clear();
    const double utf16Bytes = 2.0 * static_cast<double>(units);
    ReportBeside(state, "plain_pass", FiguresOf(plainTimes), "copy", FiguresOf(copyTimes));
    state.counters["text_MB"] = textBytes / MiB;
    state.counters["utf16_MB"] = utf16Bytes / MiB;
    // Added during the copy, against the UTF-16 text the clipboard now holds.
    state.counters["peak_added_to_utf16"] = peakAdded / utf16Bytes;
    // The whole peak against the bound, the text plus twice its UTF-16 size:
    // what the memo holds with the text (its index included) and what the copy
    // added at its peak.
    state.counters["peak_to_text_plus_2_utf16"] = (memoBytes + peakAdded) / (textBytes + 2 * utf16Bytes);
}

void BM_CtrlA_Copy_100MB_EnglishProse(benchmark::State& state) { CopyAll(state, "english.txt"); }
BENCHMARK(BM_CtrlA_Copy_100MB_EnglishProse)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CtrlA_Copy_100MB_RussianProse(benchmark::State& state) { CopyAll(state, "russian.txt"); }
BENCHMARK(BM_CtrlA_Copy_100MB_RussianProse)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CtrlA_Copy_100MB_LogLines(benchmark::State& state) { CopyAll(state, "log.txt"); }
BENCHMARK(BM_CtrlA_Copy_100MB_LogLines)->Unit(benchmark::kMillisecond)->Iterations(1);

// Chinese prose in GBK: two-byte characters whose trail bytes are lead bytes
// too, so that the converter must find where its steps can end by walking back
// over a whole run of them; the common characters drawn far more often.
std::string ChineseProseGbk()
{
    corpus::TRandom random(41);
    std::string text;
    text.reserve(ProseSize + 2048);
    while (text.size() < ProseSize) {
        const std::size_t paragraph = 200 + random.Below(1300);
        const std::size_t start = text.size();
        while (text.size() - start < paragraph) {
            const std::uint32_t length = 8 + random.Below(20);
            for (std::uint32_t k = 0; k < length; ++k) {
                const std::uint32_t r = random.Below(1024);
                const std::uint32_t index = r * r * 3755 / (1024 * 1024);   // the first level of GB2312
                text += static_cast<char>(0xB0 + index / 94);
                text += static_cast<char>(0xA1 + index % 94);
            }
            text += random.Below(4) == 0 ? "\xA3\xAC" : "\xA1\xA3";   // a full-width comma or full stop
        }
        text += '\n';
    }
    text.resize(text.rfind('\n', ProseSize) + 1);
    return text;
}

void BM_CtrlA_Copy_100MB_ChineseProseGbk(benchmark::State& state)
{
    std::shared_ptr<const core::TCodePage> gbk;
    try {
        gbk = core::TCodePage::ForName("GBK");
    } catch (const std::exception&) {
        state.SkipWithError("iconv knows no GBK here");
        return;
    }
    CopyAll(state, "chinese-gbk.txt", *gbk);
}
BENCHMARK(BM_CtrlA_Copy_100MB_ChineseProseGbk)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    TProgram program(argc, argv);
    TakeRealMemo(argv[0], false);
    std::printf("Code page: %s\n", core::TCodePage::System().Name().c_str());
    WriteFile(PathOf("english.txt"), EnglishProse());
    WriteFile(PathOf("russian.txt"), RussianProse());
    WriteFile(PathOf("log.txt"), LogLines());
    WriteFile(PathOf("chinese-gbk.txt"), ChineseProseGbk());

    return RunBenchmarks(argc, argv);
}

// Every operation a user does on a whole file or far away, over every kind of
// text people have (bench/Corpus.h): a matrix whose every cell stands beside two
// baselines measured in the same run, the same operation on English prose of the
// same size (what the kind of text costs) and a plain pass over the same bytes
// doing the same work (one read and one copy, one search (glibc's memmem down,
// Boyer-Moore-Horspool from the end up), one decode and conversion, one write; for an operation that touches only the rows on screen,
// the same operation on 4 KB of the same text). Each cell gives its typical
// (median) and worst run over several repetitions. After every move and every
// edit the rows on screen are checked against the wrap reference
// (ScreenCheck.h): a cell whose screen is wrong says FAILED and why. The cells
// over the targets are listed after the matrix, and the worst cell of the whole
// matrix comes last.
//
// The operations: Open to the first paint, in this process and in a fresh one
// (with the memory after the load and its peak, against the text as held, given
// raw and less the fixed cost of the first window and its paint, which a fresh
// open of the kind's 4 KB file shows in the same run); Find
// Next with each combination of Match case and Whole word, down and up, landing
// far (at 90% of the text from the top, at 10% from the end) and finding
// nothing, for a pattern of the text's own script and for an ASCII one with k, s
// and i; Ctrl+End, Ctrl+Home, PageDown from the middle, at once and after a
// pause (with the drawing ahead and without); typing, Backspace and
// Delete in the middle; Ctrl+A then Ctrl+C (with the peak memory during it);
// Ctrl+A, Delete, then Ctrl+Z; a paste of a tenth of the text's size (10 MB at
// full size) in the middle; Save As. Then the first sight of glyphs: the first
// paint of a screen of emoji and of CJK never drawn before, in a fresh process,
// beside QPlainTextEdit's in a fresh process, and beside ASCII, with the costs
// both pay once (the fallback font looked up, the colour font loaded) apart.
//
// Every memo has the size and the font of the main window's own editing area.
// The environment sets the size (REDAKTOR_CORPUS_MB, 100 by default), the
// repetitions (REDAKTOR_MATRIX_REPS, 3), the kinds (REDAKTOR_MATRIX_KINDS: a
// comma-separated list of names or name prefixes) and the time after which a
// cell is not run again, and after which a Find leaves the rest of its family
// (the same kind, pattern and Match case) out (REDAKTOR_MATRIX_GIVE_UP_MS, 3000).
// Run it on the offscreen platform.
#include "Corpus.h"
#include "MemoBench.h"
#include "ScreenCheck.h"
#include "vcl/MemoPreDraw.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace memobench;
using corpus::TKind;
using corpus::TScript;

int EnvInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// --- The children -------------------------------------------------------------------------

// The screens of the first sight: ASCII prose, emoji never drawn before, CJK
// never drawn before; and the one character drawn first, which loads what the
// kind needs once (the fallback font, the colour font) and is not on the screen.
std::string SightWarmUp(const std::string& kind)
{
    if (kind == "emoji")
        return "\xF0\x9F\x98\x80";   // U+1F600
    if (kind == "cjk")
        return "\xE4\xB8\x80";       // U+4E00
    return "B";
}

std::string SightScreen(const std::string& kind)
{
    corpus::TRandom random(77);
    std::string text;
    if (kind == "emoji") {
        std::vector<char32_t> emoji = corpus::PictureEmoji();
        emoji.erase(std::remove(emoji.begin(), emoji.end(), char32_t{0x1F600}), emoji.end());
        for (std::size_t i = emoji.size(); i > 1; --i)
            std::swap(emoji[i - 1], emoji[random.Below(static_cast<std::uint32_t>(i))]);
        for (char32_t ch : emoji)
            corpus::Append(text, ch);
    } else if (kind == "cjk") {
        std::set<char32_t> seen;
        while (seen.size() < 4000) {
            const char32_t ch = 0x4E01 + random.Below(0x9FA5 - 0x4E01);
            if (seen.insert(ch).second)
                corpus::Append(text, ch);
        }
    } else {
        corpus::TProse prose(TScript::English, 77);
        prose.Paragraph(text, 12000);
    }
    return text;
}

// program --first-sight memo|qt kind width height font-name font-height: in a
// process that has drawn nothing, paints "A" (the font), then the kind's one
// warm-up character (what the kind loads once), then the screen; prints the
// three times in milliseconds.
int FirstSight(int argc, char** argv)
{
    if (argc < 8)
        return 2;
    SetUpProgram();
    QApplication app(argc, argv);
    SetRealMemo(argv, 4);
    const bool qt = std::strcmp(argv[2], "qt") == 0;
    const std::string kind = argv[3];
    const auto paint = [&](const std::string& text) {
        const auto start = std::chrono::steady_clock::now();
        if (qt) {
            QPlainTextEdit editor;
            editor.resize(RealMemoSize);
            editor.setFont(RealMemoFont->ToQFont());
            editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
            editor.setPlainText(QString::fromUtf8(text));
            benchmark::DoNotOptimize(editor.grab());
        } else {
            auto memo = NewMemo();
            memo->SetText(text);
            benchmark::DoNotOptimize(memo->grab());
        }
        return MillisecondsSince(start);
    };
    const std::string screen = SightScreen(kind);
    const double font = paint("A");
    const double once = paint(SightWarmUp(kind));
    const double sight = paint(screen);
    std::printf("%.3f %.3f %.3f\n", font, once, sight);
    RealMemoFont.reset();
    return 0;
}

// --- The cells ------------------------------------------------------------------------------

struct TCell {
    std::string Kind, Op;
    std::vector<double> Runs;        // ms
    std::vector<double> PlainRuns;   // ms
    std::string Failed;              // what was wrong on screen or in the result
    std::string Skipped;
    std::string Unit = "ms";         // "x" for a ratio to the text ("raw x": with the first
                                     // window's fixed cost), "MB" for memory
    TFigures Figures() const { return FiguresOf(Runs.empty() ? std::vector<double>{0} : Runs); }
    TFigures Plain() const { return FiguresOf(PlainRuns.empty() ? std::vector<double>{0} : PlainRuns); }
};

std::deque<TCell> Cells;   // a deque: a cell stays where it is while others are added
std::map<std::string, std::size_t> CellIndex;   // kind + "|" + op

TCell& Cell(const std::string& kind, const std::string& op)
{
    const std::string key = kind + "|" + op;
    auto found = CellIndex.find(key);
    if (found != CellIndex.end())
        return Cells[found->second];
    CellIndex[key] = Cells.size();
    Cells.push_back({kind, op, {}, {}, {}, {}, "ms", });
    return Cells.back();
}

const TCell* FindCell(const std::string& kind, const std::string& op)
{
    auto found = CellIndex.find(kind + "|" + op);
    return found == CellIndex.end() ? nullptr : &Cells[found->second];
}

void Fail(TCell& cell, const std::string& why)
{
    if (!why.empty() && cell.Failed.empty())
        cell.Failed = why;
}

// --- Plain passes ----------------------------------------------------------------------------

// One read of the file into fresh memory and one copy of it (the text grows by
// its CRs as it is held).
double ReadAndCopyMs(const std::string& path)
{
    return Timed([&] {
        std::unique_ptr<char[]> bytes;
        const std::size_t done = ReadWhole(path, [&](std::size_t size) {
            bytes.reset(new char[size + 1]);
            return bytes.get();
        });
        std::unique_ptr<char[]> copy(new char[done + 1]);
        std::memcpy(copy.get(), bytes.get(), done);
        benchmark::DoNotOptimize(copy.get());
    });
}

// One write of the bytes to a new file, made durable as a save is.
double WriteMs(const std::string& path, const std::string& bytes)
{
    const double ms = Timed([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
    });
    ::unlink(path.c_str());
    return ms;
}

// One decode to UTF-16 and one pass dropping the CRs: what the clipboard needs.
double DecodeAndConvertMs(const std::string& held, std::size_t* units = nullptr)
{
    return Timed([&] {
        QString text = QString::fromUtf8(held.data(), static_cast<qsizetype>(held.size()));
        QChar* data = text.data();
        const qsizetype length = text.size();
        qsizetype out = 0;
        for (qsizetype i = 0; i < length; ++i)
            if (data[i] != u'\r' || i + 1 >= length || data[i + 1] != u'\n')
                data[out++] = data[i];
        text.truncate(out);
        if (units)
            *units = static_cast<std::size_t>(length);
        benchmark::DoNotOptimize(text.constData());
    });
}

double CopyBytesMs(std::size_t size)
{
    std::unique_ptr<char[]> from(new char[size + 1]), to(new char[size + 1]);
    std::memset(from.get(), 'a', size);
    return Timed([&] {
        std::memcpy(to.get(), from.get(), size);
        benchmark::DoNotOptimize(to.get());
    });
}

// --- One kind -----------------------------------------------------------------------------

const char* const Dirs[] = {"down", "up"};

struct TFindCase {
    std::string Name;      // the op's name in the matrix
    std::string Family;    // the cells left out together once one of them is too slow
    std::string Pattern;
    bool Down = true, MatchCase = false, WholeWord = false, Far = true;
};

std::vector<TFindCase> FindCases(TScript script)
{
    std::vector<TFindCase> cases;
    const corpus::TMarks own = corpus::ScriptMarks(script), ascii = corpus::AsciiMarks();
    for (int which = 0; which < 2; ++which) {
        const corpus::TMarks& marks = which == 0 ? own : ascii;
        const std::string patternName = which == 0 ? "script" : "kiss";
        for (int mc = 1; mc >= 0; --mc)
            for (int ww = 0; ww < 2; ++ww)
                for (int down = 1; down >= 0; --down)
                    for (int far = 1; far >= 0; --far) {
                        TFindCase c;
                        c.Pattern = far ? (down ? marks.Down : marks.Up) : marks.Nothing;
                        c.Down = down;
                        c.MatchCase = mc;
                        c.WholeWord = ww;
                        c.Far = far;
                        c.Name = "find " + patternName + (mc ? " case" : " nocase") + (ww ? " word" : "") + " " +
                                 Dirs[down ? 0 : 1] + (far ? " far" : " nothing");
                        c.Family = patternName + (mc ? " case" : " nocase");
                        cases.push_back(c);
                    }
    }
    return cases;
}

// Puts the caret at pos (snapped to a character) and paints.
void PlaceCaret(TMemo& memo, std::size_t pos)
{
    memo.SetSelStart(static_cast<int>(memo.Buffer().Snap(std::min(pos, memo.Buffer().Length()))));
    benchmark::DoNotOptimize(memo.grab());
}

double KeyMs(TMemo& memo, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = {})
{
    return Timed([&] {
        SendKey(&memo, key, mods, text);
        benchmark::DoNotOptimize(memo.grab());
    });
}

// What was wrong, said of the 4 KB text when it was there.
std::string Side(int side, const std::string& why)
{
    return why.empty() || side == 0 ? why : "on the 4 KB text: " + why;
}

// PageDown as a user presses it, on a shown area whose view has stood still for
// PausedMs of an idle event loop before the key (the cell "pagedown" sends its
// key at once): in that pause the area draws the page below its view ahead
// (vcl/MemoPreDraw.h). Beside it the same with the drawing ahead turned off.
// Each lands at a place of its own that nothing has drawn before in this memo.
constexpr int PausedMs = 300;

void PausedPageDowns(const std::string& kind, TMemo& memo, TMemo& small, TScreenCheck& check,
                     TScreenCheck& smallCheck)
{
    for (int ahead = 1; ahead >= 0; --ahead) {
        TCell& cell = Cell(kind, ahead ? "pagedown after a pause" : "... not drawn ahead");
        for (int side = 0; side < 2; ++side) {
            TMemo& m = side == 0 ? memo : small;
            m.PreDraw().SetEnabled(ahead == 1);
            m.show();
            PlaceCaret(m, m.Buffer().Length() / 10 * (ahead ? 3 : 7));
            QEventLoop pause;
            QTimer::singleShot(PausedMs, &pause, &QEventLoop::quit);
            pause.exec();
            const double ms = KeyMs(m, Qt::Key_PageDown, Qt::NoModifier);
            (side == 0 ? cell.Runs : cell.PlainRuns).push_back(ms);
            Fail(cell, Side(side, (side == 0 ? check : smallCheck).Check()));
            m.hide();
            m.PreDraw().SetEnabled(true);
        }
    }
}

// Ctrl+End from the top, Ctrl+Home from the end, PageDown from the middle, on the
// memo and on the 4 KB memo in turn, each screen compared with the reference.
void Moves(const std::string& kind, TMemo& memo, TMemo& small, TScreenCheck& check, TScreenCheck& smallCheck)
{
    struct TMove {
        const char* Op;
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        int From;   // 0: the top, 1: the end, 2: the middle
    };
    static const TMove moves[] = {
        {"ctrl+end", Qt::Key_End, Qt::ControlModifier, 0},
        {"ctrl+home", Qt::Key_Home, Qt::ControlModifier, 1},
        {"pagedown", Qt::Key_PageDown, Qt::NoModifier, 2},
    };
    for (const TMove& move : moves) {
        TCell& cell = Cell(kind, move.Op);
        for (int side = 0; side < 2; ++side) {
            TMemo& m = side == 0 ? memo : small;
            const std::size_t length = m.Buffer().Length();
            if (move.From == 1 && side == 0 && m.Selection().Caret() != length)
                SendKey(&m, Qt::Key_End, Qt::ControlModifier);   // Ctrl+Home from the end, as a user gets there
            if (move.From == 1 && side == 1)
                PlaceCaret(m, length);
            if (move.From == 2)
                PlaceCaret(m, length / 2);
            if (move.From == 1)
                benchmark::DoNotOptimize(m.grab());
            const double ms = KeyMs(m, move.Key, move.Mods);
            (side == 0 ? cell.Runs : cell.PlainRuns).push_back(ms);
            Fail(cell, Side(side, (side == 0 ? check : smallCheck).Check()));
        }
    }
    PausedPageDowns(kind, memo, small, check, smallCheck);
}

// Typing, Backspace and Delete in the middle, ten keystrokes of each, on the memo
// and on the 4 KB memo; the screens after them compared with the reference
// (the big memo's only when checkEdits: a long line's reference is cut again
// after every edit).
void Keys(const std::string& kind, TMemo& memo, TMemo& small, TScreenCheck& check, TScreenCheck& smallCheck,
          bool checkEdits)
{
    // Keystrokes in the middle: ten of each, each to its paint.
    struct TEdit {
        const char* Op;
        Qt::Key Key;
        QString Text;
    };
    const TEdit edits[] = {{"type", Qt::Key_X, QStringLiteral("x")},
                           {"backspace", Qt::Key_Backspace, {}},
                           {"delete", Qt::Key_Delete, {}}};
    for (int side = 0; side < 2; ++side) {
        TMemo& m = side == 0 ? memo : small;
        PlaceCaret(m, m.Buffer().Length() / 2);
        for (const TEdit& edit : edits) {
            TCell& cell = Cell(kind, edit.Op);
            for (int i = 0; i < 10; ++i)
                (side == 0 ? cell.Runs : cell.PlainRuns).push_back(KeyMs(m, edit.Key, Qt::NoModifier, edit.Text));
            if (side == 1 || checkEdits)
                Fail(cell, Side(side, (side == 0 ? check : smallCheck).Check(true, true)));
        }
    }
}

struct TKindFiles {
    std::string Path, SmallPath, SavePath;
    std::string Held;         // the text as the memo holds it (CR LF)
    QString Paste;            // a tenth of the text
    std::size_t Units = 0;    // the UTF-16 units of the whole text
};

double GiveUpMs = 3000;

// False for a cell whose first run took longer than GiveUpMs: it is not run again.
bool Repeat(TCell& cell, int rep)
{
    if (rep == 0 || cell.Runs.empty() || cell.Runs.front() <= GiveUpMs)
        return true;
    cell.Skipped = "run once: it took over " + std::to_string(static_cast<int>(GiveUpMs)) + " ms";
    return false;
}

// Runs every cell of one kind.
void RunKind(const TKind& kind, int reps)
{
    const auto kindStart = std::chrono::steady_clock::now();
    TKindFiles files;
    files.Path = PathOf(kind.Name + ".txt");
    files.SmallPath = PathOf(kind.Name + "-4k.txt");
    files.SavePath = PathOf(kind.Name + "-saved.txt");
    std::string pasteText;
    {
        const std::string text = corpus::Make(kind);
        WriteFile(files.Path, text);
        WriteFile(files.SmallPath, corpus::Head(text, 4096));
        pasteText = corpus::Head(text.substr(text.size() / 3), corpus::KindBytes() / 10);
    }
    files.Paste = QString::fromUtf8(pasteText);
    pasteText.clear();
    pasteText.shrink_to_fit();
    const std::string& name = kind.Name;

    // In a fresh process: the open, and the memory after it and at its peak.
    // Any first open pays for the first window and its first paint (the
    // libraries' code paged in, the font files and fontconfig's caches mapped,
    // the widget, the backing store and the grabbed picture), whatever the
    // text: that is measured in the same run by a fresh process opening the
    // kind's 4 KB file, and the memory is given both raw and less that cost.
    {
        TCell& open = Cell(name, "open fresh");
        TCell& after = Cell(name, "memory after open");
        TCell& peak = Cell(name, "memory peak of open");
        TCell& fixed = Cell(name, "first window (4 KB open)");
        TCell& fixedAnon = Cell(name, "... of it anonymous");
        TCell& afterNet = Cell(name, "memory after open, net");
        TCell& peakNet = Cell(name, "memory peak of open, net");
        after.Unit = peak.Unit = "raw x";
        afterNet.Unit = peakNet.Unit = "x";
        fixed.Unit = fixedAnon.Unit = "MB";
        for (int r = 0; r < reps; ++r) {
            open.PlainRuns.push_back(ReadAndCopyMs(files.Path));
            const std::vector<double> v = RunChild("--open-once " + Quoted(files.Path) + " " + RealMemoArgs(), 9);
            const std::vector<double> s =
                RunChild("--open-once " + Quoted(files.SmallPath) + " " + RealMemoArgs(), 9);
            if (v.empty() || s.empty()) {
                Fail(open, "the child did not answer");
                break;
            }
            open.Runs.push_back(v[0]);
            after.Runs.push_back((v[2] - v[1]) * 1024 / v[4]);
            peak.Runs.push_back((v[3] - v[1]) * 1024 / v[4]);
            // What the small open holds beyond its own text (KiB).
            const double smallText = s[4] / 1024;
            const double fixedAfter = s[2] - s[1] - smallText;
            const double fixedPeak = s[3] - s[1] - smallText;
            fixed.Runs.push_back(fixedAfter / 1024);
            fixedAnon.Runs.push_back((s[6] - s[5] - smallText) / 1024);
            afterNet.Runs.push_back((v[2] - v[1] - fixedAfter) * 1024 / v[4]);
            peakNet.Runs.push_back((v[3] - v[1] - fixedPeak) * 1024 / v[4]);
        }
    }

    const std::vector<TFindCase> finds = FindCases(kind.Script);
    std::set<std::string> givenUp;
    for (int r = 0; r < reps; ++r) {
        // Open in this process, to the first paint.
        TCell& openCell = Cell(name, "open warm");
        openCell.PlainRuns.push_back(ReadAndCopyMs(files.Path));
        std::unique_ptr<TMemo> memo;
        openCell.Runs.push_back(Timed([&] {
            memo = NewMemo();
            memo->Lines()->LoadFromFile(files.Path);
            benchmark::DoNotOptimize(memo->grab());
        }));
        auto small = NewMemo();
        small->Lines()->LoadFromFile(files.SmallPath);
        benchmark::DoNotOptimize(small->grab());
        TScreenCheck check(*memo), smallCheck(*small);
        Fail(openCell, check.Check());
        // The moves first, on a memo that has painted only its first rows.
        Moves(name, *memo, *small, check, smallCheck);
        if (r == 0) {
            files.Held = memo->Buffer().Text();
            DecodeAndConvertMs(files.Held, &files.Units);
        }

        // Find Next.
        for (const TFindCase& find : finds) {
            TCell& cell = Cell(name, find.Name);
            const std::string family = find.Family;
            if (givenUp.count(family)) {
                if (cell.Runs.empty() && cell.Skipped.empty())
                    cell.Skipped = "left out: a Find of its family took over " +
                                   std::to_string(static_cast<int>(GiveUpMs)) + " ms";
                continue;
            }
            const std::size_t length = memo->Buffer().Length();
            PlaceCaret(*memo, find.Down ? 0 : length);
            bool found = false;
            const double ms = Timed([&] {
                found = memo->SearchText(find.Pattern, find.Down, find.MatchCase, find.WholeWord);
                benchmark::DoNotOptimize(memo->grab());
            });
            cell.Runs.push_back(ms);
            // The plain pass: one search of the bytes as held, the same way.
            const std::string_view held(files.Held);
            cell.PlainRuns.push_back(Timed([&] {
                std::size_t at;
                if (find.Down) {
                    const void* hit = ::memmem(held.data(), held.size(), find.Pattern.data(), find.Pattern.size());
                    at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - held.data()) : held.size();
                } else {
                    // From the end back, as Find up looks.
                    const auto hit = std::search(held.rbegin(), held.rend(),
                                                 std::boyer_moore_horspool_searcher(find.Pattern.rbegin(),
                                                                                    find.Pattern.rend()));
                    at = hit == held.rend() ? held.size() : static_cast<std::size_t>(held.rend() - hit);
                }
                benchmark::DoNotOptimize(at);
            }));
            if (found != find.Far)
                Fail(cell, find.Far ? "the mark was not found" : "found what is not in the text");
            else if (found && memo->SelText() != find.Pattern)
                Fail(cell, "selected \"" + memo->SelText().substr(0, 40) + "\", not the mark");
            Fail(cell, check.Check());
            if (ms > GiveUpMs)
                givenUp.insert(family);
        }

        Keys(name, *memo, *small, check, smallCheck, r == 0);

        // Ctrl+A then Copy, with the peak of memory during it.
        if (TCell& cell = Cell(name, "ctrl+a copy"); Repeat(cell, r)) {
            TCell& peak = Cell(name, "memory peak of copy");
            peak.Unit = "x";
            cell.PlainRuns.push_back(DecodeAndConvertMs(files.Held));
            const long before = StatusKiB("VmRSS:");
            ResetPeak();
            cell.Runs.push_back(Timed([&] {
                SendKey(memo.get(), Qt::Key_A, Qt::ControlModifier);
                benchmark::DoNotOptimize(memo->grab());
                SendKey(memo.get(), Qt::Key_C, Qt::ControlModifier);
            }));
            // Against twice the text's UTF-16 size (two bytes a unit): the
            // target allows the copy that much beyond the text.
            peak.Runs.push_back(static_cast<double>(StatusKiB("VmHWM:") - before) * 1024 /
                                (4.0 * static_cast<double>(files.Units)));
            if (r == 0 && QApplication::clipboard()->text().size() == 0 && files.Units > 0)
                Fail(cell, "the clipboard is empty");
            QApplication::clipboard()->clear();
            Fail(cell, check.Check(false));
        }
        // Ctrl+A, Delete, then Undo.
        if (TCell& del = Cell(name, "ctrl+a delete"), &undo = Cell(name, "undo of it");
            Repeat(del, r) && Repeat(undo, r)) {
            const std::size_t length = memo->Buffer().Length();
            SendKey(memo.get(), Qt::Key_A, Qt::ControlModifier);
            benchmark::DoNotOptimize(memo->grab());
            del.PlainRuns.push_back(CopyBytesMs(length));
            del.Runs.push_back(KeyMs(*memo, Qt::Key_Delete, Qt::NoModifier));
            if (memo->Buffer().Length() != 0)
                Fail(del, "the text is still there");
            Fail(del, check.Check());
            undo.PlainRuns.push_back(CopyBytesMs(length));
            undo.Runs.push_back(KeyMs(*memo, Qt::Key_Z, Qt::ControlModifier));
            if (memo->Buffer().Length() != length)
                Fail(undo, "the text did not come back");
            Fail(undo, check.Check(false));
        }
        // A paste of a tenth of the text in the middle.
        if (TCell& cell = Cell(name, "paste 10%"); Repeat(cell, r)) {
            QApplication::clipboard()->setText(files.Paste);
            PlaceCaret(*memo, memo->Buffer().Length() / 2);
            const std::size_t before = memo->Buffer().Length();
            cell.PlainRuns.push_back(Timed([&] {
                const QByteArray bytes = files.Paste.toUtf8();
                std::unique_ptr<char[]> copy(new char[static_cast<std::size_t>(bytes.size()) + 1]);
                std::memcpy(copy.get(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
                benchmark::DoNotOptimize(copy.get());
            }));
            cell.Runs.push_back(Timed([&] {
                SendKey(memo.get(), Qt::Key_V, Qt::ControlModifier);
                for (int i = 0; i < 1000 && memo->Buffer().Length() == before; ++i)
                    QApplication::processEvents(QEventLoop::AllEvents, 10);
                benchmark::DoNotOptimize(memo->grab());
            }));
            if (memo->Buffer().Length() <= before)
                Fail(cell, "nothing was pasted");
            if (r == 0)
                Fail(cell, check.Check());
            QApplication::clipboard()->clear();
            SendKey(memo.get(), Qt::Key_Z, Qt::ControlModifier);
        }
        // Save As.
        if (TCell& cell = Cell(name, "save as"); Repeat(cell, r)) {
            cell.PlainRuns.push_back(WriteMs(files.SavePath + ".plain", files.Held));
            cell.Runs.push_back(Timed([&] { memo->Lines()->SaveToFile(files.SavePath); }));
            ::unlink(files.SavePath.c_str());
        }
    }
    ::unlink(files.Path.c_str());
    ::unlink(files.SmallPath.c_str());
    std::fprintf(stderr, "%-22s done in %.1f s\n", name.c_str(), MillisecondsSince(kindStart) / 1000);
}

// --- The first sight of glyphs --------------------------------------------------------------

struct TSight {
    TFigures Font, Once, Screen;
};

TSight SightOf(const char* editor, const char* kind, int reps)
{
    std::vector<double> font, once, screen;
    for (int r = 0; r < reps; ++r) {
        const std::vector<double> v =
            RunChild(std::string("--first-sight ") + editor + " " + kind + " " + RealMemoArgs(), 3);
        if (v.empty())
            continue;
        font.push_back(v[0]);
        once.push_back(v[1]);
        screen.push_back(v[2]);
    }
    if (screen.empty())
        return {};
    return {FiguresOf(font), FiguresOf(once), FiguresOf(screen)};
}

// --- The report ------------------------------------------------------------------------------

std::string Ratio(double a, double b)
{
    if (b <= 0)
        return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", a / b);
    return buffer;
}

// What a cell's figures are, where they are not milliseconds.
std::string UnitLabel(const TCell& cell)
{
    if (cell.Unit == "MB" && cell.Op.rfind("...", 0) == 0)
        return "(MB: heap, widget, backing store; the rest is file-backed: libraries' code, fonts, font caches) ";
    if (cell.Unit == "MB")
        return "(MB resident after a fresh process's open of the kind's 4 KB file, less that text) ";
    if (cell.Unit == "raw x")
        return "(x the text as held; raw: with the first window's fixed cost) ";
    if (cell.Unit != "x")
        return "";
    if (cell.Op == "memory peak of copy")
        return "(x twice the UTF-16 size) ";
    if (cell.Op.find(", net") != std::string::npos)
        return "(x the text as held, less the first window's fixed cost) ";
    return "(x the text as held) ";
}

struct TOver {
    std::string What;
    double Ratio;
};

void Report(benchmark::State& state, const std::vector<TKind>& kinds)
{
    std::vector<TOver> over;
    double worstEn = 0, worstPlain = 0;
    std::string worstEnCell, worstPlainCell;
    int failed = 0;
    std::printf("\n%-20s %-30s %10s %10s | %9s %9s %6s %6s | %9s %9s %6s %6s | %s\n", "kind", "operation", "typ",
                "worst", "en typ", "en worst", "x typ", "x wst", "plain typ", "plain wst", "x typ", "x wst", "");
    for (const TKind& kind : kinds) {
        const std::string base = corpus::BaselineOf(kind);
        for (const TCell& cell : Cells) {
            if (cell.Kind != kind.Name)
                continue;
            const TFigures f = cell.Figures(), p = cell.Plain();
            const TCell* en = FindCell(base, cell.Op);
            const bool isBase = base == kind.Name;
            const TFigures e = en && !en->Runs.empty() ? en->Figures() : TFigures{};
            std::string status;
            if (!cell.Skipped.empty())
                status = "SKIPPED (" + cell.Skipped + ")";
            if (!cell.Failed.empty()) {
                status += "FAILED: " + cell.Failed;
                ++failed;
            }
            const bool ran = !cell.Runs.empty();
            const bool memory = cell.Unit != "ms";
            std::printf("%-20s %-30s %10.3f %10.3f | %9.3f %9.3f %6s %6s | %9.3f %9.3f %6s %6s | %s%s\n",
                        cell.Kind.c_str(), cell.Op.c_str(), f.Typical, f.Worst, e.Typical, e.Worst,
                        isBase || !ran ? "-" : Ratio(f.Typical, e.Typical).c_str(),
                        isBase || !ran ? "-" : Ratio(f.Worst, e.Worst).c_str(), p.Typical, p.Worst,
                        cell.PlainRuns.empty() || !ran ? "-" : Ratio(f.Typical, p.Typical).c_str(),
                        cell.PlainRuns.empty() || !ran ? "-" : Ratio(f.Worst, p.Worst).c_str(),
                        UnitLabel(cell).c_str(), status.c_str());
            if (!ran)
                continue;
            const std::string label = cell.Kind + " / " + cell.Op;
            if (memory) {
                // The raw memory of an open holds the first window's fixed
                // cost beside the text: the targets are those of the net figures.
                if (cell.Unit != "x")
                    continue;
                const double limit = cell.Op == "memory after open, net"    ? 1.05
                                     : cell.Op == "memory peak of open, net" ? 1.3
                                                                             : 1.0;
                if (f.Worst > limit)
                    over.push_back({label + ": " + Ratio(f.Worst, 1) + "x, target " + Ratio(limit, 1), f.Worst / limit});
                continue;
            }
            if (!isBase && e.Typical > 0) {
                const double r = std::max(f.Typical / e.Typical, f.Worst / e.Worst);
                const bool shortLines = cell.Op.rfind("open", 0) == 0 &&
                                        (kind.Name == "code" || kind.Name == "log" || kind.Name == "onechar" ||
                                         kind.Name == "empty-lines" || kind.Name.rfind("wrapped-", 0) == 0);
                const double limit = shortLines ? 1.2 : 2.0;
                if (r > limit)
                    over.push_back({label + ": " + Ratio(r, 1) + "x English, target " + Ratio(limit, 1), r / limit});
                if (r > worstEn) {
                    worstEn = r;
                    worstEnCell = label;
                }
            }
            if (!cell.PlainRuns.empty() && p.Typical > 0) {
                const double r = std::max(f.Typical / p.Typical, f.Worst / p.Worst);
                if (isBase && r > 3)
                    over.push_back({label + ": " + Ratio(r, 1) + "x its plain pass, target 3", r / 3});
                else if (!isBase && cell.Op == "ctrl+a copy" && r > 3)
                    over.push_back({label + ": " + Ratio(r, 1) + "x one decode and conversion, target 3", r / 3});
                if (r > worstPlain) {
                    worstPlain = r;
                    worstPlainCell = label;
                }
            }
            // Find folded against Find with case over the same text.
            const std::size_t nocase = cell.Op.find(" nocase");
            if (nocase != std::string::npos && !kind.SingleLine) {
                std::string withCase = cell.Op;
                withCase.replace(nocase, 7, " case");
                if (const TCell* c = FindCell(kind.Name, withCase); c && !c->Runs.empty()) {
                    const TFigures cf = c->Figures();
                    const double r = std::max(f.Typical / cf.Typical, f.Worst / cf.Worst);
                    const bool asciiPattern = cell.Op.find("kiss") != std::string::npos ||
                                              kind.Script == TScript::English;
                    const double limit = asciiPattern ? 1.2 : 2.0;
                    if (r > limit)
                        over.push_back({label + ": " + Ratio(r, 1) + "x Match case, target " + Ratio(limit, 1),
                                        r / limit});
                }
            }
        }
    }

    // The first sight of glyphs.
    const int reps = std::max(3, EnvInt("REDAKTOR_MATRIX_REPS", 3));
    std::printf("\nFirst sight of glyphs, each in a fresh process (ms: typical / worst)\n");
    std::printf("%-8s %-8s %17s %17s %17s\n", "editor", "screen", "font (A)", "fixed once", "the screen");
    std::map<std::string, TSight> sights;
    for (const char* editor : {"memo", "qt"})
        for (const char* kind : {"ascii", "emoji", "cjk"}) {
            const TSight s = SightOf(editor, kind, reps);
            sights[std::string(editor) + kind] = s;
            std::printf("%-8s %-8s %8.2f / %6.2f %8.2f / %6.2f %8.2f / %6.2f\n", editor, kind, s.Font.Typical,
                        s.Font.Worst, s.Once.Typical, s.Once.Worst, s.Screen.Typical, s.Screen.Worst);
        }
    for (const char* kind : {"emoji", "cjk"}) {
        const TSight& memo = sights[std::string("memo") + kind];
        const TSight& qt = sights[std::string("qt") + kind];
        const TSight& ascii = sights["memoascii"];
        const double toQt = std::max(memo.Screen.Typical / qt.Screen.Typical, memo.Screen.Worst / qt.Screen.Worst);
        const double limit = std::strcmp(kind, "emoji") == 0 ? 0.5 : 1.0;
        std::printf("%s: the memo's screen %s x QPlainTextEdit's (typical), %s x (worst); %s x the memo's ASCII "
                    "screen; fixed once: memo %.2f ms, QPlainTextEdit %.2f ms\n",
                    kind, Ratio(memo.Screen.Typical, qt.Screen.Typical).c_str(),
                    Ratio(memo.Screen.Worst, qt.Screen.Worst).c_str(),
                    Ratio(memo.Screen.Typical, ascii.Screen.Typical).c_str(), memo.Once.Typical, qt.Once.Typical);
        state.counters[std::string("first_sight_") + kind + "_to_qt"] = memo.Screen.Typical / qt.Screen.Typical;
        if (toQt > limit)
            over.push_back({std::string("first sight of ") + kind + ": " + Ratio(toQt, 1) +
                                "x QPlainTextEdit, target " + Ratio(limit, 1),
                            toQt / limit});
    }

    std::printf("\nCells over the targets (%zu):\n", over.size());
    std::sort(over.begin(), over.end(), [](const TOver& a, const TOver& b) { return a.Ratio > b.Ratio; });
    for (const TOver& o : over)
        std::printf("  %s\n", o.What.c_str());
    std::printf("Cells FAILED on screen or in their result: %d\n", failed);
    for (const TCell& cell : Cells)
        if (!cell.Failed.empty())
            std::printf("  %s / %s: %s\n", cell.Kind.c_str(), cell.Op.c_str(), cell.Failed.c_str());
    std::printf("\nThe worst cell beside English: %s, %.2fx\n", worstEnCell.c_str(), worstEn);
    std::printf("The worst cell beside its plain pass: %s, %.2fx\n", worstPlainCell.c_str(), worstPlain);
    state.counters["worst_to_english"] = worstEn;
    state.counters["worst_to_plain"] = worstPlain;
    state.counters["cells_over_targets"] = static_cast<double>(over.size());
    state.counters["cells_failed"] = failed;
}

bool Chosen(const TKind& kind)
{
    const char* value = std::getenv("REDAKTOR_MATRIX_KINDS");
    if (!value || !*value)
        return true;
    const std::string list = value;
    for (std::size_t from = 0; from <= list.size();) {
        std::size_t comma = list.find(',', from);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string item = list.substr(from, comma - from);
        if (!item.empty() && kind.Name.rfind(item, 0) == 0)
            return true;
        from = comma + 1;
    }
    return false;
}

void BM_Matrix(benchmark::State& state)
{
    const int reps = std::max(1, EnvInt("REDAKTOR_MATRIX_REPS", 3));
    GiveUpMs = EnvInt("REDAKTOR_MATRIX_GIVE_UP_MS", 3000);
    for (auto _ : state) {
        std::vector<TKind> kinds;
        // The English baselines first, then every other kind chosen.
        for (const TKind& kind : corpus::Kinds())
            if (corpus::BaselineOf(kind) == kind.Name)
                kinds.push_back(kind);
        for (const TKind& kind : corpus::Kinds())
            if (corpus::BaselineOf(kind) != kind.Name && Chosen(kind))
                kinds.push_back(kind);
        std::printf("Corpus: %zu kinds, %.1f MB each, single lines %.1f MB; %d repetitions\n", kinds.size(),
                    static_cast<double>(corpus::KindBytes()) / corpus::MiB,
                    static_cast<double>(corpus::LineBytes()) / corpus::MiB, reps);
        std::fflush(stdout);
        for (const TKind& kind : kinds)
            RunKind(kind, reps);
        Report(state, kinds);
    }
}
BENCHMARK(BM_Matrix)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--open-once") == 0)
        return OpenOnce(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--first-sight") == 0)
        return FirstSight(argc, argv);
    ProgramPath = argv[0];
    TProgram program(argc, argv);
    TakeRealMemo(argv[0], true);
    return RunBenchmarks(argc, argv);
}

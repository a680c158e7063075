// Tests of where the editing area puts its view after a far move: Ctrl+End,
// Ctrl+Home, PageUp, PageDown, Find, a click and SelStart set from code, over
// small texts of every kind (prose in several scripts, emoji chat, code, one
// character per line, empty lines, long lines with and without a line break
// after them, every line end). The rows shown must be the rows that the wrap
// reference over the whole text puts there: the caret's row where the move
// leaves it, and the rows that belong above and below it, however long the lines
// around it are. The memo has the size and the font of the main window's
// editing area.
#include "MemoWindow.h"
#include "vcl/Memo.h"
#include "vcl/QtMeasuring.h"

#include "../support/WrapReference.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// --- The texts ----------------------------------------------------------------------------

// Words of each script, joined into lines of a few words to many.
const std::vector<std::string> English = {
    "the", "editor", "keeps", "every", "line", "of", "text", "where", "it", "was", "when", "a", "reader",
    "comes", "back", "to", "page", "after", "long", "while", "and", "finds", "nothing", "lost", "between",
    "morning", "evening", "quietly", "window", "river", "mountain", "letters"};
const std::vector<std::string> Russian = {
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",                  // привет
    "\xD0\xBC\xD0\xB8\xD1\x80",                                          // мир
    "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82",                          // текст
    "\xD1\x80\xD0\xB5\xD0\xB4\xD0\xB0\xD0\xBA\xD1\x82\xD0\xBE\xD1\x80",  // редактор
    "\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB0",                  // строка
    "\xD0\xB8",                                                          // и
    "\xD0\xB4\xD0\xBE\xD0\xBC",                                          // дом
    "\xD0\xB2\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80",                          // вечер
    "\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0",                          // книга
    "\xD0\xB3\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4",                          // город
};
const std::vector<std::string> Hebrew = {
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",          // שלום
    "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",          // עולם
    "\xD7\xA1\xD7\xA4\xD7\xA8",                  // ספר
    "\xD7\x91\xD7\x99\xD7\xAA",                  // בית
    "\xD7\x9E\xD7\x99\xD7\x9D",                  // מים
    "\xD7\x9C\xD7\x99\xD7\x9C\xD7\x94",          // לילה
    "\xD7\x93\xD7\xA8\xD7\x9A",                  // דרך
    "\xD7\x97\xD7\x9C\xD7\x95\xD7\x9F",          // חלון
};
const std::vector<std::string> Arabic = {
    "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",                  // مرحبا
    "\xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85",  // بالعالم
    "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8",                          // كتاب
    "\xD8\xA8\xD9\x8A\xD8\xAA",                                  // بيت
    "\xD9\x86\xD9\x87\xD8\xB1",                                  // نهر
    "\xD9\x85\xD8\xAF\xD9\x8A\xD9\x86\xD8\xA9",                  // مدينة
    "\xD8\xB7\xD8\xB1\xD9\x8A\xD9\x82",                          // طريق
};
// Common Chinese characters and the ideographic comma and full stop: no spaces.
const std::vector<std::string> Cjk = {
    "\xE7\x9A\x84", "\xE4\xB8\x80", "\xE6\x98\xAF", "\xE4\xB8\x8D", "\xE4\xBA\x86", "\xE4\xBA\xBA",
    "\xE6\x88\x91", "\xE5\x9C\xA8", "\xE6\x9C\x89", "\xE4\xBB\x96", "\xE8\xBF\x99", "\xE4\xB8\xAD",
    "\xE5\xA4\xA7", "\xE6\x9D\xA5", "\xE4\xB8\x8A", "\xE5\x9B\xBD", "\xE6\x96\x87", "\xE5\xAD\x97",
    "\xEF\xBC\x8C", "\xE3\x80\x82"};
// Chat with emoji of one code point each (a picture by default): the wrap
// reference measures character by character, so emoji of several code points,
// which the memo keeps whole, are left to the tests of shaped rows.
const std::vector<std::string> Chat = {
    "ok", "see", "you", "soon", "lol", "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D", "\xF0\x9F\x8E\x89",
    "\xF0\x9F\x98\x82", "\xF0\x9F\x94\xA5", "\xF0\x9F\x9A\x80", "\xF0\x9F\x98\x8D", "thanks", "great"};

std::string Pick(const std::vector<std::string>& words, std::mt19937& random)
{
    return words[random() % words.size()];
}

// lines lines of from..to words, separated by spaces (or nothing), ended by end.
std::string Prose(const std::vector<std::string>& words, int lines, int from, int to, const char* space,
                  const char* end, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    for (int line = 0; line < lines; ++line) {
        const int count = from + static_cast<int>(random() % static_cast<unsigned>(to - from + 1));
        for (int word = 0; word < count; ++word)
            text += (word ? space : "") + Pick(words, random);
        text += end;
    }
    return text;
}

std::string ChatText()
{
    std::mt19937 random(8);
    static const char* const names[] = {"anna: ", "ben: ", "chris: "};
    std::string text;
    for (int line = 0; line < 150; ++line) {
        text += names[random() % 3];
        const int count = 1 + static_cast<int>(random() % 14);
        for (int word = 0; word < count; ++word)
            text += (word ? " " : "") + Pick(Chat, random);
        text += "\r\n";
    }
    return text;
}

std::string CodeText()
{
    static const char* const lines[] = {
        "#include <stdio.h>", "", "int main(int argc, char** argv)", "{", "    int total = 0;",
        "    for (int i = 0; i < argc; ++i) {", "\tif (argv[i][0] == '-')", "\t\tcontinue;",
        "        total += i * 2;", "    }", "    printf(\"%d\\n\", total);", "    return 0;", "}"};
    std::string text;
    for (int i = 0; i < 260; ++i)
        text += std::string(lines[i % std::size(lines)]) + "\r\n";
    return text;
}

std::string OneCharacterPerLine()
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += std::string(1, static_cast<char>('a' + i % 26)) + "\r\n";
    return text;
}

// Mostly empty lines, a few words now and then.
std::string EmptyLines()
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += i % 17 == 5 ? "a few words\r\n" : "\r\n";
    return text;
}

// A line of exactly bytes bytes of English words.
std::string LineOfBytes(std::size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::string line;
    while (line.size() < bytes)
        line += Pick(English, random) + " ";
    line.resize(bytes);
    return line;
}

struct TextKind {
    std::string Name;
    std::function<std::string()> Make;
    // Whether the text holds the marker ZQ that Find looks for; else it is put
    // in three quarters of the way in.
    bool HasMarker = false;
};

// The kinds of text, each small but several screens long.
std::vector<TextKind> Kinds()
{
    std::vector<TextKind> kinds = {
        {"EnglishProse", [] { return Prose(English, 40, 3, 90, " ", "\r\n", 1); }, false},
        {"RussianProse", [] { return Prose(Russian, 40, 3, 80, " ", "\r\n", 2); }, false},
        {"Hebrew", [] { return Prose(Hebrew, 40, 3, 80, " ", "\r\n", 3); }, false},
        {"Arabic", [] { return Prose(Arabic, 40, 3, 80, " ", "\r\n", 4); }, false},
        {"CjkWithoutSpaces", [] { return Prose(Cjk, 40, 5, 240, "", "\r\n", 5); }, false},
        {"EmojiChat", ChatText, false},
        {"ShortCodeLines", CodeText, false},
        {"OneCharacterPerLine", OneCharacterPerLine, false},
        {"EmptyLines", EmptyLines, false},
        {"LongLastLineAfterShortOnes", [] { return Prose(English, 60, 1, 6, " ", "\r\n", 7) + LineOfBytes(30000, 8); }, false},
        {"SingleLongLine", [] { return LineOfBytes(40000, 9); }, false},
        {"SingleLongLineAndALineBreak", [] { return LineOfBytes(40000, 10) + "\r\n"; }, false},
        {"LfLineEnds", [] { return Prose(English, 40, 3, 90, " ", "\n", 11); }, false},
        {"CrLineEnds", [] { return Prose(English, 40, 3, 90, " ", "\r", 12); }, false},
        {"CrLfLineEnds", [] { return Prose(English, 40, 3, 90, " ", "\r\n", 13); }, false},
        {"MixedLineEnds", [] { return Prose(English, 13, 3, 90, " ", "\n", 14) + Prose(English, 13, 3, 90, " ", "\r", 15) +
                                      Prose(English, 14, 3, 90, " ", "\r\n", 16); }, false},
    };
    // Short lines, then a long line that ends with a line break, the text's last:
    // at 16 KB, where a view placed from below once stopped short of the long
    // line's rows, at 4 KB and 64 KB, where the wrap cache changes how it keeps
    // row starts or walks to them, and a byte on either side of each. Find lands
    // at the end of the long line.
    for (const std::size_t bytes : {4095u, 4096u, 4097u, 16383u, 16384u, 16385u, 65535u, 65536u, 65537u}) {
        kinds.push_back({"LineOf" + std::to_string(bytes) + "BytesThenALineBreak",
                         [bytes] {
                             return Prose(English, 60, 1, 6, " ", "\r\n", 19) + LineOfBytes(bytes - 3, 20) + " ZQ\r\n";
                         },
                         true});
    }
    return kinds;
}

// The text with the marker ZQ put in at a character's start three quarters of the
// way in (not between CR and LF).
std::string WithMarker(std::string text)
{
    std::size_t at = text.size() * 3 / 4;
    while (at < text.size() && ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 ||
                                (text[at] == '\n' && at > 0 && text[at - 1] == '\r')))
        ++at;
    return text.insert(at, "ZQ");
}

// --- The moves --------------------------------------------------------------------------

class FarMovesTest;

// Where the move puts the caret: a page moves it (and the view) a page of
// rows, the other moves put it at a place of their own.
enum class Lands { PageDown, PageUp, AtTheEnd, AtTheStart, OnTheMatch, OnTheRowClicked, WhereTold };

struct MoveCase {
    const char* Name;
    std::function<void(FarMovesTest&)> Before;   // where the caret and the view are before
    std::function<void(FarMovesTest&)> Move;
    Lands Caret;
};

struct FarMoveParam {
    TextKind Kind;
    MoveCase Move;
};

void PrintTo(const FarMoveParam& p, std::ostream* os) { *os << p.Kind.Name << "/" << p.Move.Name; }

class FarMovesTest : public ::testing::TestWithParam<FarMoveParam> {
public:
    void SetUp() override
    {
        // The main window's editing area: its size and font (MS Sans Serif, 8 points).
        Memo = NewMemoWindow(Window, "MS Sans Serif", 657, 417);
        Memo->Font()->SetHeight(-11);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->layout()->activate();
    }
    void TearDown() override { Window.reset(); }

    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(Memo, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(Memo, &release);
    }
    std::size_t Length() const { return Memo->Buffer().Length(); }
    int RowHeight() const { return Memo->CaretRect().height(); }
    // Rows that fit the area completely, as a page counts them.
    std::size_t FullRows() const
    {
        return static_cast<std::size_t>(std::max(1, Memo->TextRect().height() / RowHeight()));
    }

    // The rows of the whole text as the reference wraps them, with the memo's
    // width, tab stops and character widths.
    std::vector<testref::TWrapRow> ReferenceRows()
    {
        core::TWrapParams params;
        params.Width = std::max(1, Memo->TextRect().width() - 1);
        TFontMeasurer measurer;
        measurer.SetFont(Memo->font());
        params.TabWidth = 8 * std::max(1.0, QFontMetricsF(Memo->font()).averageCharWidth());
        params.Wrap = true;
        return testref::WrapFromScratch(Memo->Text(), params, measurer, Memo->Buffer().GetCodePage());
    }
    // The number of the reference row that starts at start; rows.size() for none.
    static std::size_t RowNumberAt(const std::vector<testref::TWrapRow>& rows, std::size_t start)
    {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.Start == start; });
        return static_cast<std::size_t>(found - rows.begin());
    }
    static std::size_t RowNumberHolding(const std::vector<testref::TWrapRow>& rows, std::size_t pos)
    {
        const testref::TWrapRow* row = testref::RowHolding(rows, pos);
        return row ? static_cast<std::size_t>(row - rows.data()) : rows.size();
    }

    std::unique_ptr<QWidget> Window;
    TMemo* Memo = nullptr;
    const std::string Needle = "ZQ";
};

void Fresh(FarMovesTest&) {}
void AtTheEnd(FarMovesTest& t) { t.Key(Qt::Key_End, Qt::ControlModifier); }
void InTheMiddle(FarMovesTest& t) { t.Memo->SetSelStart(static_cast<int>(t.Length() / 2)); }

// A click on the row below the last full one (the row cut off at the bottom),
// or on the last row shown when there is none.
void ClickBelowTheFullRows(FarMovesTest& t)
{
    const std::size_t shown = t.Memo->VisibleRowStarts().size();
    const std::size_t row = std::min(t.FullRows(), shown - 1);
    const QRect area = t.Memo->TextRect();
    const int y = std::min(area.bottom(), area.top() + static_cast<int>(row) * t.RowHeight() + 1);
    QTest::mouseClick(t.Memo, Qt::LeftButton, Qt::NoModifier, QPoint(area.left() + 4, y));
}

const MoveCase Moves[] = {
    {"CtrlEnd", Fresh, AtTheEnd, Lands::AtTheEnd},
    {"CtrlHomeFromTheEnd", AtTheEnd, [](FarMovesTest& t) { t.Key(Qt::Key_Home, Qt::ControlModifier); },
     Lands::AtTheStart},
    {"PageDownFromTheMiddle", InTheMiddle, [](FarMovesTest& t) { t.Key(Qt::Key_PageDown); }, Lands::PageDown},
    {"PageDownFromTheTop", Fresh, [](FarMovesTest& t) { t.Key(Qt::Key_PageDown); }, Lands::PageDown},
    {"PageUpFromTheEnd", AtTheEnd, [](FarMovesTest& t) { t.Key(Qt::Key_PageUp); }, Lands::PageUp},
    {"FindDown", Fresh, [](FarMovesTest& t) { ASSERT_TRUE(t.Memo->SearchText(t.Needle, true, false, false)); },
     Lands::OnTheMatch},
    {"FindUpFromTheEnd", AtTheEnd,
     [](FarMovesTest& t) { ASSERT_TRUE(t.Memo->SearchText(t.Needle, false, false, false)); }, Lands::OnTheMatch},
    {"ClickOnTheRowCutOffAtTheBottom", Fresh, ClickBelowTheFullRows, Lands::OnTheRowClicked},
    {"SelStartFromCode", Fresh,
     [](FarMovesTest& t) { t.Memo->SetSelStart(static_cast<int>(t.Memo->Buffer().Snap(t.Length() * 3 / 4))); },
     Lands::WhereTold},
    {"SelStartFromCodeToTheEnd", Fresh, [](FarMovesTest& t) { t.Memo->SetSelStart(static_cast<int>(t.Length())); },
     Lands::AtTheEnd},
    {"SelStartFromCodeBackFromTheEnd", AtTheEnd,
     [](FarMovesTest& t) { t.Memo->SetSelStart(static_cast<int>(t.Memo->Buffer().Snap(t.Length() / 4))); },
     Lands::WhereTold},
};

TEST_P(FarMovesTest, ShowsTheRowsTheWrapOfTheWholeTextPutsAroundTheCaret)
{
    const FarMoveParam& param = GetParam();
    std::string text = param.Kind.Make();
    if (!param.Kind.HasMarker)
        text = WithMarker(std::move(text));
    Memo->SetText(text);
    ASSERT_GE(Memo->height(), 400) << "the memo is not laid out at the window's size";
    const std::vector<testref::TWrapRow> rows = ReferenceRows();
    const std::size_t fullRows = FullRows();
    ASSERT_GT(rows.size(), 2 * fullRows) << "the text must be more than two screens long";

    param.Move.Before(*this);
    Memo->grab();
    const std::vector<std::size_t> before = Memo->VisibleRowStarts();
    ASSERT_FALSE(before.empty());
    const std::size_t oldTop = RowNumberAt(rows, before.front());
    ASSERT_LT(oldTop, rows.size()) << "the view before the move starts at " << before.front()
                                   << ", where the reference starts no row";
    const std::size_t oldCaretRow = RowNumberHolding(rows, Memo->Selection().Caret());
    ASSERT_LT(oldCaretRow, rows.size());

    param.Move.Move(*this);
    if (HasFatalFailure())
        return;
    Memo->grab();   // the repaint at the new place

    // Where the caret must be: a page moves it a page of rows (to either end of
    // the text at most); any other move puts it at a place of its own.
    const std::size_t caret = Memo->Selection().Caret();
    const std::size_t caretRow = RowNumberHolding(rows, caret);
    ASSERT_LT(caretRow, rows.size()) << "the caret " << caret << " is in no row of the reference";
    std::size_t top = oldTop;
    switch (param.Move.Caret) {
    case Lands::PageDown: {
        EXPECT_EQ(caretRow, std::min(oldCaretRow + fullRows, rows.size() - 1)) << "PageDown moved the caret wrongly";
        // The view goes a page down, but no further than to show the last row at the bottom.
        const std::size_t room = rows.size() > oldTop + fullRows ? rows.size() - oldTop - fullRows : 0;
        top = oldTop + std::min(room, fullRows);
        break;
    }
    case Lands::PageUp:
        EXPECT_EQ(caretRow, oldCaretRow > fullRows ? oldCaretRow - fullRows : 0) << "PageUp moved the caret wrongly";
        top = oldTop > fullRows ? oldTop - fullRows : 0;
        break;
    case Lands::AtTheEnd: EXPECT_EQ(caret, Length()); break;
    case Lands::AtTheStart: EXPECT_EQ(caret, 0u); break;
    case Lands::OnTheMatch: EXPECT_EQ(Memo->SelText(), Needle); break;
    case Lands::OnTheRowClicked:
        EXPECT_EQ(caretRow, std::min(oldTop + fullRows, oldTop + before.size() - 1)) << "the click missed its row";
        break;
    case Lands::WhereTold: break;
    }
    // The caret's row is brought into the view: at the top when it is above it,
    // as the last full row when it is below it, with the rows that belong above.
    if (caretRow < top)
        top = caretRow;
    else if (caretRow >= top + fullRows)
        top = caretRow + 1 - fullRows;

    const std::vector<std::size_t> shown = Memo->VisibleRowStarts();
    const QRect area = Memo->TextRect();
    const auto rowsOnScreen = static_cast<std::size_t>((area.height() + RowHeight() - 1) / RowHeight());
    const std::size_t expectedCount = std::min(rowsOnScreen, rows.size() - top);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), rows[top].Start)
        << "the top row starts at " << shown.front() << ", the reference's row " << top << " at "
        << rows[top].Start << " (line " << rows[top].Line << ", row " << rows[top].Index << ")";
    // Never blank where text is: a full screen whenever the text has the rows for one.
    EXPECT_EQ(shown.size(), expectedCount) << "rows shown";
    for (std::size_t i = 0; i < std::min(shown.size(), expectedCount); ++i) {
        const testref::TWrapRow& expected = rows[top + i];
        const auto [start, end] = Memo->RowOfPos(shown[i]);
        EXPECT_TRUE(start == expected.Start && end == expected.End)
            << "row " << i << " on screen is [" << start << ", " << end << ") \""
            << Memo->Buffer().Substr(start, end - start) << "\", the reference's [" << expected.Start << ", "
            << expected.End << ") \"" << Memo->Buffer().Substr(expected.Start, expected.End - expected.Start)
            << "\"";
        if (HasFailure())
            break;
    }
    // And the caret is drawn on its row.
    const QRect caretRect = Memo->CaretRect();
    ASSERT_FALSE(caretRect.isNull()) << "the caret is off screen";
    EXPECT_EQ(caretRect.top(), area.top() + static_cast<int>(caretRow - top) * RowHeight());
}

std::vector<FarMoveParam> AllCases()
{
    std::vector<FarMoveParam> cases;
    for (const TextKind& kind : Kinds())
        for (const MoveCase& move : Moves)
            cases.push_back({kind, move});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Texts, FarMovesTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FarMoveParam>& info) {
                             return info.param.Kind.Name + "_" + info.param.Move.Name;
                         });

} // namespace

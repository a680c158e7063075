// Tests of the editing area on text that is not plain left-to-right: clicks on
// mixed left-to-right and right-to-left lines, the caret over grapheme clusters,
// typing where the caret shows, End and Home on rows broken inside a word,
// selections across a change of direction, the word-deleting keys, and emoji
// drawn as colour pictures.
#include "MemoWindow.h"
#include "vcl/Memo.h"
#include "vcl/QtMeasuring.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QMenu>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// The families the scripts of these tests are drawn with; a case that needs a
// missing one says so and is skipped.
bool HasFamily(const char* family)
{
    return QFontDatabase::families().contains(QString::fromLatin1(family));
}

class WorldTextTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Memo = NewMemoWindow(Window, "DejaVu Sans", 657, 417);
    }
    void TearDown() override { Window.reset(); }

    void Show()
    {
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        ASSERT_TRUE(Memo->hasFocus());
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Memo, key, mods); }
    void TypeText(const char* utf8)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(utf8));
        QApplication::sendEvent(Memo, &press);
    }

    // Where Qt draws the glyphs of the UTF-16 units [from, from + length) of a
    // one-row text in the memo's font, from the text area's left edge, and
    // whether they run right to left: the independent account of the place a
    // user sees a character at.
    struct Glyphs {
        double Left = 0, Right = 0;
        bool RightToLeft = false;
    };
    Glyphs GlyphsOf(const QString& text, int from, int length)
    {
        QFont font = Memo->font();
        QTextLayout layout(text, font);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(100000);
        layout.endLayout();
        Glyphs glyphs{1e9, -1e9, false};
        for (const QGlyphRun& run : line.glyphRuns(from, length)) {
            const auto advances = run.rawFont().advancesForGlyphIndexes(run.glyphIndexes());
            for (qsizetype g = 0; g < advances.size(); ++g) {
                glyphs.Left = std::min(glyphs.Left, run.positions()[g].x());
                glyphs.Right = std::max(glyphs.Right, run.positions()[g].x() + advances[g].x());
            }
            glyphs.RightToLeft = run.isRightToLeft();
        }
        return glyphs;
    }
    QPoint PointAt(double x, int row = 0)
    {
        const QRect area = Memo->TextRect();
        const int rowHeight = Memo->CaretRect().height();
        return QPoint(area.left() + static_cast<int>(std::lround(x)), area.top() + row * rowHeight + rowHeight / 2);
    }

    std::unique_ptr<QWidget> Window;
    TMemo* Memo = nullptr;
};

// --- Clicks on mixed lines ------------------------------------------------------------

struct ClickCase {
    const char* Name;
    const char* Text;       // UTF-8, one row
    int Unit;               // the UTF-16 unit of the character clicked
    int Units;              // its length in units
    double Fraction;        // where across the glyph, from its left edge
    int ExpectedPos;        // the byte position the caret must get
};

void PrintTo(const ClickCase& row, std::ostream* os) { *os << row.Name; }

class WorldTextClick : public WorldTextTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(WorldTextClick, PutsTheCaretAtTheLogicalPositionOfThePlaceClicked)
{
    if (!HasFamily("Noto Sans Arabic") || !HasFamily("Noto Sans Hebrew"))
        GTEST_SKIP() << "the Noto fonts for Arabic and Hebrew are not installed";
    Show();
    const QString text = QString::fromUtf8(GetParam().Text);
    Memo->SetText(GetParam().Text);
    const Glyphs glyphs = GlyphsOf(text, GetParam().Unit, GetParam().Units);
    ASSERT_LT(glyphs.Left, glyphs.Right) << "the character has no glyph";
    const double x = glyphs.Left + GetParam().Fraction * (glyphs.Right - glyphs.Left);
    QTest::mouseClick(Memo, Qt::LeftButton, {}, PointAt(x));
    EXPECT_EQ(Memo->SelStart(), GetParam().ExpectedPos);
    EXPECT_EQ(Memo->SelLength(), 0);
}

// "ab " (3 bytes), then Hebrew alef bet gimel (2 bytes each, drawn right to
// left), then " cd". The right side of a right-to-left letter is before it in
// memory, its left side after it.
constexpr const char* Hebrew = "ab \xD7\x90\xD7\x91\xD7\x92 cd";
// "Arabic: 123 " (12 bytes), marhaban (5 letters), a space, bil-alam (7
// letters), " end": 41 bytes, "end" from byte 38 (UTF-16 unit 26).
constexpr const char* Arabic = "Arabic: 123 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "
                               "\xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 end";

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldTextClick,
    ::testing::Values(
        ClickCase{"RightSideOfTheFirstHebrewLetterIsBeforeIt", Hebrew, 3, 1, 0.8, 3},
        ClickCase{"LeftSideOfTheFirstHebrewLetterIsAfterIt", Hebrew, 3, 1, 0.2, 5},
        ClickCase{"RightSideOfTheLastHebrewLetterIsBeforeIt", Hebrew, 5, 1, 0.8, 7},
        ClickCase{"LeftSideOfTheLastHebrewLetterIsAfterIt", Hebrew, 5, 1, 0.2, 9},
        ClickCase{"LeftSideOfTheLatinAfterTheHebrewIsBeforeIt", Hebrew, 7, 1, 0.2, 10},
        ClickCase{"LeftSideOfTheWordAfterTheArabicIsBeforeIt", Arabic, 26, 1, 0.2, 38},
        ClickCase{"RightSideOfTheFirstArabicLetterIsBeforeIt", Arabic, 12, 1, 0.8, 12},
        ClickCase{"LeftSideOfTheLastArabicLetterIsAfterIt", Arabic, 24, 1, 0.2, 37},
        ClickCase{"DigitsBeforeTheArabicStayLeftToRight", Arabic, 9, 1, 0.8, 10}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WorldTextTest, TypingAfterAClickInsertsAtTheClickedPlace)
{
    if (!HasFamily("Noto Sans Arabic"))
        GTEST_SKIP() << "the Noto font for Arabic is not installed";
    Show();
    const QString text = QString::fromUtf8(Arabic);
    Memo->SetText(Arabic);
    // Just before "end": the left edge of its "e".
    const Glyphs e = GlyphsOf(text, 26, 1);
    QTest::mouseClick(Memo, Qt::LeftButton, {}, PointAt(e.Left + 1));
    QTest::keyClick(Memo, 'X');
    const std::string expected = std::string(Arabic).insert(std::string(Arabic).size() - 3, "X");
    EXPECT_EQ(Memo->Text(), expected);
}

// --- The caret and clicks where the direction changes ----------------------------------------

// Arabic salam, a space, "123", a space, Hebrew olam, " abc": right-to-left
// letters, European digits (left to right inside the right-to-left run),
// spaces between them and left-to-right text. Bytes: the letters take two
// each, so "1" is byte 9 (unit 5), the second space byte 12 (unit 8), olam
// bytes 13 to 20 (units 9 to 12), the space after it byte 21 (unit 13).
constexpr const char* SalamOlam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 123 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D abc";
// "abc 123 shalom": shalom from byte 8 (unit 8).
constexpr const char* LatinDigitsHebrew = "abc 123 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
// "shalom 123": the space is byte 8 (unit 4), the digits bytes 9 to 11.
constexpr const char* HebrewDigits = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123";
// "123 shalom abc": shalom bytes 4 to 11 (units 4 to 7), the space byte 12.
constexpr const char* DigitsHebrewLatin = "123 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc";
// "shalom, abc.": the comma is byte 8 (unit 4).
constexpr const char* HebrewComma = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, abc.";

// Inside: within the glyph, clear of both its edges (a caret between the
// letters of a ligature, which share one glyph).
enum class Edge { Left, Right, Inside };

struct CaretPlace {
    int Pos;      // the byte position of the caret
    int Unit;     // the UTF-16 unit of the character whose edge it stands at
    Edge Side;
};

struct CaretLineCase {
    const char* Name;
    const char* Text;
    std::vector<CaretPlace> Places;
};

void PrintTo(const CaretLineCase& row, std::ostream* os) { *os << row.Name; }

class WorldTextCaretLine : public WorldTextTest, public ::testing::WithParamInterface<CaretLineCase> {};

// The caret at a logical position stands at the leading edge of the character
// after it (the right edge of a right-to-left one), but stays after
// left-to-right text that right-to-left text follows; at the end, after the
// last character. The edges are those of the glyphs QTextLayout draws.
TEST_P(WorldTextCaretLine, StandsAtTheEdgeOfTheGlyphOfItsLogicalPosition)
{
    Show();
    const QString text = QString::fromUtf8(GetParam().Text);
    Memo->SetText(GetParam().Text);
    const int left = Memo->TextRect().left();
    for (const CaretPlace& place : GetParam().Places) {
        const Glyphs glyphs = GlyphsOf(text, place.Unit, 1);
        ASSERT_LT(glyphs.Left, glyphs.Right) << "no glyph for unit " << place.Unit;
        Memo->SetSelStart(place.Pos);
        const int x = Memo->CaretRect().left() - left;
        if (place.Side == Edge::Inside) {
            EXPECT_GT(x, glyphs.Left + 1) << "at byte " << place.Pos;
            EXPECT_LT(x, glyphs.Right - 1) << "at byte " << place.Pos;
            continue;
        }
        const double expected = place.Side == Edge::Left ? glyphs.Left : glyphs.Right;
        EXPECT_NEAR(x, expected, 1.0) << "at byte " << place.Pos;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldTextCaretLine,
    ::testing::Values(
        // Byte 4 stands between lam and alef, which are drawn as one ligature.
        CaretLineCase{"ArabicDigitsHebrewLatin",
                      SalamOlam,
                      {{0, 0, Edge::Right}, {2, 1, Edge::Right}, {4, 2, Edge::Inside}, {6, 3, Edge::Right},
                       {8, 4, Edge::Right}, {9, 5, Edge::Left}, {10, 6, Edge::Left}, {11, 7, Edge::Left},
                       {12, 7, Edge::Right}, {13, 9, Edge::Right}, {15, 10, Edge::Right}, {19, 12, Edge::Right},
                       {21, 13, Edge::Left}, {22, 14, Edge::Left}, {25, 16, Edge::Right}}},
        CaretLineCase{"LatinDigitsHebrew",
                      LatinDigitsHebrew,
                      {{3, 3, Edge::Left}, {4, 4, Edge::Left}, {7, 7, Edge::Left}, {8, 7, Edge::Right},
                       {10, 9, Edge::Right}, {14, 11, Edge::Right}, {16, 11, Edge::Left}}},
        CaretLineCase{"HebrewDigits",
                      HebrewDigits,
                      {{0, 0, Edge::Right}, {6, 3, Edge::Right}, {8, 4, Edge::Right}, {9, 5, Edge::Left},
                       {10, 6, Edge::Left}, {12, 7, Edge::Right}}},
        CaretLineCase{"DigitsHebrewLatin",
                      DigitsHebrewLatin,
                      {{0, 0, Edge::Left}, {3, 3, Edge::Left}, {4, 3, Edge::Right}, {6, 5, Edge::Right},
                       {10, 7, Edge::Right}, {12, 8, Edge::Left}, {13, 9, Edge::Left}, {16, 11, Edge::Right}}},
        CaretLineCase{"HebrewCommaLatin",
                      HebrewComma,
                      {{0, 0, Edge::Right}, {6, 3, Edge::Right}, {8, 4, Edge::Left}, {9, 5, Edge::Left},
                       {10, 6, Edge::Left}, {14, 9, Edge::Right}}},
        CaretLineCase{"LatinHebrewLatin",
                      Hebrew,
                      {{3, 2, Edge::Right}, {5, 4, Edge::Right}, {7, 5, Edge::Right}, {9, 6, Edge::Left},
                       {10, 7, Edge::Left}}}),
    [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    DirectionChanges, WorldTextClick,
    ::testing::Values(
        ClickCase{"LeftOfTheFirstDigitAfterArabicIsBeforeIt", SalamOlam, 5, 1, 0.25, 9},
        ClickCase{"RightOfTheFirstDigitAfterArabicIsAfterIt", SalamOlam, 5, 1, 0.75, 10},
        ClickCase{"RightOfTheLastDigitIsAfterIt", SalamOlam, 7, 1, 0.75, 12},
        ClickCase{"RightOfTheSpaceBeforeTheDigitsIsBeforeIt", SalamOlam, 4, 1, 0.75, 8},
        ClickCase{"LeftOfTheSpaceBeforeTheDigitsIsAfterIt", SalamOlam, 4, 1, 0.25, 9},
        ClickCase{"RightOfTheSpaceAfterTheDigitsIsBeforeIt", SalamOlam, 8, 1, 0.75, 12},
        ClickCase{"LeftOfTheSpaceAfterTheDigitsIsAfterIt", SalamOlam, 8, 1, 0.25, 13},
        ClickCase{"RightOfTheFirstHebrewLetterIsBeforeIt", SalamOlam, 9, 1, 0.75, 13},
        ClickCase{"LeftOfTheLastHebrewLetterIsAfterIt", SalamOlam, 12, 1, 0.25, 21},
        ClickCase{"LeftOfTheSpaceBeforeLatinIsBeforeIt", SalamOlam, 13, 1, 0.25, 21},
        ClickCase{"RightOfHebrewAfterDigitsIsBeforeIt", LatinDigitsHebrew, 8, 1, 0.75, 8},
        ClickCase{"LeftOfHebrewAfterDigitsIsAfterIt", LatinDigitsHebrew, 8, 1, 0.25, 10},
        ClickCase{"LeftOfTheLastHebrewLetterBeforeTheEndIsTheEnd", LatinDigitsHebrew, 11, 1, 0.25, 16},
        ClickCase{"LeftOfTheDigitAfterHebrewIsBeforeIt", HebrewDigits, 5, 1, 0.25, 9},
        ClickCase{"RightOfTheDigitAfterHebrewIsAfterIt", HebrewDigits, 5, 1, 0.75, 10},
        ClickCase{"LeftOfTheSpaceBetweenHebrewAndDigitsIsAfterIt", HebrewDigits, 4, 1, 0.25, 9},
        ClickCase{"RightOfTheSpaceBetweenHebrewAndDigitsIsBeforeIt", HebrewDigits, 4, 1, 0.75, 8},
        ClickCase{"RightOfHebrewAfterLeadingDigitsIsBeforeIt", DigitsHebrewLatin, 4, 1, 0.75, 4},
        ClickCase{"LeftOfHebrewBeforeLatinIsAfterIt", DigitsHebrewLatin, 7, 1, 0.25, 12},
        ClickCase{"LeftOfTheCommaAfterHebrewIsBeforeIt", HebrewComma, 4, 1, 0.25, 8},
        ClickCase{"RightOfTheCommaAfterHebrewIsAfterIt", HebrewComma, 4, 1, 0.75, 9}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Left and Right over clusters ---------------------------------------------------------

struct ClusterCase {
    const char* Name;
    const char* Text;
    Qt::Key Key;
    int Start;
    std::vector<int> Stops;   // the caret after each press
};

void PrintTo(const ClusterCase& row, std::ostream* os) { *os << row.Name; }

class WorldTextClusters : public WorldTextTest, public ::testing::WithParamInterface<ClusterCase> {};

TEST_P(WorldTextClusters, LeftAndRightStepOverWholeClusters)
{
    Show();
    Memo->SetText(GetParam().Text);
    Memo->SetSelStart(GetParam().Start);
    std::vector<int> stops;
    for (std::size_t press = 0; press < GetParam().Stops.size(); ++press) {
        Key(GetParam().Key);
        stops.push_back(Memo->SelStart());
    }
    EXPECT_EQ(stops, GetParam().Stops);
}

// A man, a woman and a girl joined by zero-width joiners: 18 bytes.
#define FAMILY "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
// The flags of Germany and France: two regional indicators each, 8 bytes a flag.
#define FLAGS "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
// Hangul jamo: choseong kiyeok, jungseong a, jongseong kiyeok (3 bytes each).
#define JAMO "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldTextClusters,
    ::testing::Values(
        ClusterCase{"RightStepsOverACombiningAccent", "e\xCC\x81x", Qt::Key_Right, 0, {3, 4}},
        ClusterCase{"LeftStepsOverACombiningAccent", "xe\xCC\x81", Qt::Key_Left, 4, {1, 0}},
        ClusterCase{"RightStepsOverAJoinedFamily", "a" FAMILY "b", Qt::Key_Right, 1, {19, 20}},
        ClusterCase{"LeftStepsOverAJoinedFamily", "a" FAMILY "b", Qt::Key_Left, 19, {1, 0}},
        ClusterCase{"RightStepsOverFlagByFlag", FLAGS, Qt::Key_Right, 0, {8, 16}},
        ClusterCase{"LeftStepsOverFlagByFlag", FLAGS, Qt::Key_Left, 16, {8, 0}},
        ClusterCase{"RightStepsOverAHangulSyllableOfJamo", JAMO "z", Qt::Key_Right, 0, {9, 10}},
        ClusterCase{"LeftStepsOverAHangulSyllableOfJamo", "z" JAMO, Qt::Key_Left, 10, {1, 0}},
        ClusterCase{"RightStepsOverCyrillicLetterByLetter", "\xD0\xB0\xD0\xB1", Qt::Key_Right, 0, {2, 4}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WorldTextTest, TypingAfterAClusterLandsAfterItsGlyph)
{
    Show();
    Memo->SetText("a" FAMILY "b");
    Memo->SetSelStart(1);
    Key(Qt::Key_Right);
    QTest::keyClick(Memo, 'X');
    EXPECT_EQ(Memo->Text(), "a" FAMILY "Xb");
}

// A shaped row repainted after a key is decoded once, however many times the
// painter, the caret and the input method ask about it; the rows the key did
// not change are not decoded at all.
TEST_F(WorldTextTest, AKeyInAShapedRowDecodesThatRowOnce)
{
    Show();
    std::string text;
    for (int line = 0; line < 12; ++line)
        text += "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D caf\xC3\xA9 \xE0\xA4\xA8\xE0\xA4\xAE " + std::to_string(line) + "\r\n";
    Memo->SetText(text);
    Memo->SetSelStart(static_cast<int>(text.find("\r\n") + 2 + 3));
    Memo->repaint();
    QApplication::processEvents();
    for (const char* key : {"x", "\xD7\x90", " "}) {
        SCOPED_TRACE(key);
        const std::uint64_t painted = Memo->RowsPainted();
        const std::uint64_t decoded = Memo->RowsDecoded();
        TypeText(key);
        QApplication::processEvents();
        Memo->repaint();
        QApplication::processEvents();
        ASSERT_GE(Memo->RowsPainted() - painted, 1u);
        EXPECT_EQ(Memo->RowsDecoded() - decoded, 1u);
    }
}

// --- End and Home on rows broken inside a word ----------------------------------------------

TEST_F(WorldTextTest, EndStaysOnARowBrokenInsideAWordAndShiftHomeTakesTheWholeRow)
{
    Show();
    const std::string word(200, 'w');
    Memo->SetText(word);
    const std::vector<std::size_t> rows = Memo->VisibleRowStarts();
    ASSERT_GE(rows.size(), 2u);
    const int rowEnd = static_cast<int>(rows[1]);
    Memo->SetSelStart(2);
    const QRect before = Memo->CaretRect();
    Key(Qt::Key_End);
    EXPECT_EQ(Memo->SelStart(), rowEnd);
    // Drawn at the end of the first row, not at the start of the second.
    const QRect atEnd = Memo->CaretRect();
    EXPECT_EQ(atEnd.top(), before.top());
    EXPECT_GT(atEnd.left(), Memo->TextRect().right() - 30);
    Key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(Memo->SelStart(), 0);
    EXPECT_EQ(Memo->SelLength(), rowEnd);
    // Any other move ends the row-end place: Right goes on into the second row.
    Memo->SetSelStart(rowEnd);
    EXPECT_GT(Memo->CaretRect().top(), before.top());
}

TEST_F(WorldTextTest, TheCaretInSpacesPastTheRightEdgeIsDrawnAtTheEdge)
{
    Show();
    Memo->SetText("ab" + std::string(150, ' ') + "cd");
    Memo->SetSelStart(140);
    const QRect caret = Memo->CaretRect();
    ASSERT_FALSE(caret.isNull());
    EXPECT_LE(caret.right(), Memo->TextRect().right());
    EXPECT_GT(caret.left(), Memo->TextRect().right() - 3);
}

// --- Selections across a change of direction -------------------------------------------------

// The columns that hold ink of the text (neither the window's background nor the
// highlight) in the first row.
std::set<int> InkColumns(const QImage& image, const QRect& row, QRgb background, QRgb highlight)
{
    std::set<int> columns;
    for (int x = row.left(); x <= row.right(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFFu;
            if (pixel != (background & 0xFFFFFFu) && pixel != (highlight & 0xFFFFFFu)) {
                columns.insert(x);
                break;
            }
        }
    return columns;
}

struct SelectionCase {
    const char* Name;
    const char* Text;
    int Start, Length;
};

void PrintTo(const SelectionCase& row, std::ostream* os) { *os << row.Name; }

class WorldTextSelection : public WorldTextTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(WorldTextSelection, PaintsWholeGlyphsWhereTheyAreWithoutASelection)
{
    if (!HasFamily("Noto Sans Arabic"))
        GTEST_SKIP() << "the Noto font for Arabic is not installed";
    // Unfocused, so that no caret is drawn, with the selection kept visible; a
    // background unlike the selected text's colour, so that all ink is seen.
    Window->layout()->activate();
    Memo->SetHideSelection(false);
    Memo->SetColor(clYellow);
    Memo->SetText(GetParam().Text);
    const QRect row(Memo->TextRect().left(), Memo->TextRect().top(), Memo->TextRect().width(),
                    Memo->CaretRect().height());
    const QRgb background = Memo->grab().toImage().pixel(row.right() - 2, row.bottom() + 40);
    const QRgb highlight = Memo->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    Memo->SetSelStart(static_cast<int>(std::string(GetParam().Text).size()));
    QApplication::processEvents();
    const std::set<int> plain = InkColumns(Memo->grab().toImage(), row, background, highlight);
    Memo->SetSelStart(GetParam().Start);
    Memo->SetSelLength(GetParam().Length);
    const QImage selected = Memo->grab().toImage();
    EXPECT_EQ(InkColumns(selected, row, background, highlight), plain);
    // And the selection is painted at all.
    int highlighted = 0;
    for (int x = row.left(); x <= row.right(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            if ((selected.pixel(x, y) & 0xFFFFFFu) == (highlight & 0xFFFFFFu))
                ++highlighted;
    EXPECT_GT(highlighted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldTextSelection,
    ::testing::Values(SelectionCase{"FromLatinIntoTheMiddleOfAnArabicWord", Arabic, 4, 12},
                      SelectionCase{"InsideAnArabicWord", Arabic, 14, 4},
                      SelectionCase{"FromArabicIntoLatin", Arabic, 30, 10}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Emoji in colour ---------------------------------------------------------------------------

constexpr const char* ColourEmojiFamily = "Noto Color Emoji";

// The memo's row shaper in the memo's font, as the painter lays rows out.
class EmojiTest : public WorldTextTest {
public:
    void SetUp() override
    {
        WorldTextTest::SetUp();
        QFont font = Memo->font();
        font.setKerning(false);
        RowShaper.SetFont(font);
    }
    std::shared_ptr<const QTextLayout> LaidOut(const QString& text)
    {
        return RowShaper.LaidOut(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                     static_cast<std::size_t>(text.size())),
                                 64);
    }
    // The glyph runs that draw the units [from, from + length) of text.
    QList<QGlyphRun> RunsOf(const QString& text, int from, int length)
    {
        return LaidOut(text)->lineAt(0).glyphRuns(from, length);
    }
    // The family of the font Qt picks for text drawn alone in the memo's font.
    QString FamilyAlone(const QString& text)
    {
        const QList<QGlyphRun> runs = RunsOf(text, 0, static_cast<int>(text.size()));
        return runs.isEmpty() ? QString() : runs.front().rawFont().familyName();
    }

    TQtRowShaper RowShaper;
};

struct PictureCase {
    const char* Name;
    const char* Emoji;    // UTF-8
    bool Picture;         // drawn as one picture of the colour font
};

void PrintTo(const PictureCase& row, std::ostream* os) { *os << row.Name; }

class EmojiPicture : public EmojiTest, public ::testing::WithParamInterface<PictureCase> {};

// Each sample stands between a Latin letter and a Hebrew word, which must keep
// the fonts they get on their own.
TEST_P(EmojiPicture, IsDrawnWithTheColourFontAndTheTextAroundItKeepsItsFonts)
{
    if (!HasFamily(ColourEmojiFamily) || !HasFamily("Noto Sans Hebrew"))
        GTEST_SKIP() << "the colour emoji font or the Hebrew font is not installed";
    const QString emoji = QString::fromUtf8(GetParam().Emoji);
    const QString hebrew = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    const QString text = "a" + emoji + " " + hebrew;
    const int length = static_cast<int>(emoji.size());
    // The families of the visible glyphs (the shaper leaves a joiner or a
    // selector behind as an invisible glyph: its own or the font's space).
    QStringList families;
    for (const QGlyphRun& run : RunsOf(text, 1, length)) {
        const QList<quint32> invisible =
            run.rawFont().glyphIndexesForString(QString::fromUtf16(u"\u200D\uFE0F\uFE0E "));
        for (const quint32 glyph : run.glyphIndexes())
            if (!invisible.contains(glyph))
                families.push_back(run.rawFont().familyName());
    }
    const std::string found = families.join(", ").toStdString();
    if (GetParam().Picture)
        EXPECT_EQ(families, QStringList{ColourEmojiFamily}) << "not one picture of the colour font: " << found;
    else
        EXPECT_FALSE(families.contains(ColourEmojiFamily)) << found;
    const QList<QGlyphRun> latin = RunsOf(text, 0, 1);
    ASSERT_EQ(latin.size(), 1);
    EXPECT_EQ(latin.front().rawFont().familyName(), FamilyAlone("a"));
    const QList<QGlyphRun> letters = RunsOf(text, 2 + length, static_cast<int>(hebrew.size()));
    ASSERT_EQ(letters.size(), 1);
    EXPECT_EQ(letters.front().rawFont().familyName(), FamilyAlone(hebrew));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmojiPicture,
    ::testing::Values(PictureCase{"GrinningFace", "\xF0\x9F\x98\x80", true},
                      PictureCase{"ThumbsUp", "\xF0\x9F\x91\x8D", true},
                      PictureCase{"ThumbsUpWithASkinTone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true},
                      PictureCase{"KeycapOne", "1\xEF\xB8\x8F\xE2\x83\xA3", true},
                      PictureCase{"KeycapNumberSign", "#\xEF\xB8\x8F\xE2\x83\xA3", true},
                      PictureCase{"SmileWithTheEmojiSelector", "\xE2\x98\xBA\xEF\xB8\x8F", true},
                      PictureCase{"HeartWithTheEmojiSelector", "\xE2\x9D\xA4\xEF\xB8\x8F", true},
                      PictureCase{"FlagOfFrance", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", true},
                      PictureCase{"JoinedFamily", FAMILY, true},
                      PictureCase{"RainbowFlagJoinedAfterASelector",
                                  "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88", true},
                      PictureCase{"SmileAloneStaysText", "\xE2\x98\xBA", false},
                      PictureCase{"GrinningFaceWithTheTextSelectorStaysText", "\xF0\x9F\x98\x80\xEF\xB8\x8E", false},
                      PictureCase{"DigitWithoutKeycapStaysText", "1", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A pixel with colour in it, not a shade of grey.
bool Colourful(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::max({r, g, b}) - std::min({r, g, b}) > 60;
}

TEST_F(EmojiTest, PicturesArePaintedInColourWhereTheyAreLaidOut)
{
    if (!HasFamily(ColourEmojiFamily))
        GTEST_SKIP() << "the colour emoji font is not installed";
    // Grinning face, thumbs up, thumbs up with a skin tone, keycap one, each
    // after a space; the text colour is black, the background white.
    const char* line = "a \xF0\x9F\x98\x80 \xF0\x9F\x91\x8D \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "
                       "1\xEF\xB8\x8F\xE2\x83\xA3 b";
    Window->layout()->activate();
    Memo->SetColor(clWhite);
    Memo->SetText(line);
    const QImage image = Memo->grab().toImage();
    const QString text = QString::fromUtf8(line);
    const std::shared_ptr<const QTextLayout> layout = LaidOut(text);
    const QTextLine laidOut = layout->lineAt(0);
    const QRect area = Memo->TextRect();
    const int rowHeight = Memo->CaretRect().height();
    struct Picture {
        const char* Name;
        int Unit, Units;
    };
    for (const Picture& picture : {Picture{"grinning face", 2, 2}, Picture{"thumbs up", 5, 2},
                                   Picture{"thumbs up with a skin tone", 8, 4}, Picture{"keycap one", 13, 3}}) {
        double left = 1e9, right = -1e9;
        for (const QGlyphRun& run : laidOut.glyphRuns(picture.Unit, picture.Units)) {
            const auto advances = run.rawFont().advancesForGlyphIndexes(run.glyphIndexes());
            for (qsizetype g = 0; g < advances.size(); ++g) {
                left = std::min(left, run.positions()[g].x());
                right = std::max(right, run.positions()[g].x() + advances[g].x());
            }
        }
        ASSERT_LT(left, right) << picture.Name << " has no glyph";
        int coloured = 0;
        for (int x = area.left() + static_cast<int>(left); x < area.left() + static_cast<int>(right); ++x)
            for (int y = area.top(); y < area.top() + rowHeight; ++y)
                coloured += Colourful(image.pixel(x, y)) ? 1 : 0;
        EXPECT_GT(coloured, 20) << picture.Name << " is not drawn in colour";
    }
    // The Latin letters stay black on white.
    const Glyphs a = GlyphsOf(text, 0, 1);
    for (int x = area.left() + static_cast<int>(a.Left); x < area.left() + static_cast<int>(a.Right); ++x)
        for (int y = area.top(); y < area.top() + rowHeight; ++y)
            ASSERT_FALSE(Colourful(image.pixel(x, y))) << "the letter a is drawn in colour";
}

TEST_F(EmojiTest, ARowOfPicturesWrapsWhereTheDrawnPicturesReachTheEdge)
{
    if (!HasFamily(ColourEmojiFamily))
        GTEST_SKIP() << "the colour emoji font is not installed";
    Show();
    // Grinning faces, thumbs up with a skin tone, keycaps, without a space
    // between.
    for (const std::string picture : {"\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                                      "1\xEF\xB8\x8F\xE2\x83\xA3"}) {
        std::string line;
        for (int k = 0; k < 80; ++k)
            line += picture;
        // The area is made a few pixels narrower than 30 pictures, so that a
        // wrap that measured a picture a little narrower than it is drawn (as
        // the text fonts' symbols are) would put 30 on the row.
        const double one = LaidOut(QString::fromStdString(picture))->lineAt(0).naturalTextWidth();
        const int margins = Memo->width() - Memo->TextRect().width();
        Window->resize(static_cast<int>(std::floor(30 * one)) - 4 + 1 + margins, 417);
        QApplication::processEvents();
        Memo->SetText(line);
        const std::vector<std::size_t> rows = Memo->VisibleRowStarts();
        ASSERT_GE(rows.size(), 2u);
        ASSERT_EQ(rows[1] % picture.size(), 0u) << "the row is broken inside a picture";
        const int fitting = static_cast<int>(rows[1] / picture.size());
        std::string row;
        for (int k = 0; k < fitting; ++k)
            row += picture;
        const double drawn = LaidOut(QString::fromStdString(row))->lineAt(0).naturalTextWidth();
        const double width = Memo->TextRect().width() - 1;
        EXPECT_LE(drawn, width + 0.01) << fitting << " pictures";
        EXPECT_GT(drawn + one, width) << fitting << " pictures";
    }
}

// --- Word deletion, Alt+Backspace and Shift+F10 -----------------------------------------------

struct WordDeleteCase {
    const char* Name;
    Qt::Key Key;
    int Caret;
    int Presses;
    const char* Expected;
};

void PrintTo(const WordDeleteCase& row, std::ostream* os) { *os << row.Name; }

class WorldTextWordDelete : public WorldTextTest, public ::testing::WithParamInterface<WordDeleteCase> {};

TEST_P(WorldTextWordDelete, DeletesWordsAsOneUndoRecord)
{
    Show();
    const char* text = "one two three";
    Memo->SetText(text);
    Memo->SetSelStart(GetParam().Caret);
    for (int press = 0; press < GetParam().Presses; ++press)
        Key(GetParam().Key, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), GetParam().Expected);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldTextWordDelete,
    ::testing::Values(WordDeleteCase{"CtrlBackspaceToTheWordStart", Qt::Key_Backspace, 13, 1, "one two "},
                      WordDeleteCase{"CtrlBackspaceTwiceExtendsTheRecord", Qt::Key_Backspace, 13, 2, "one "},
                      WordDeleteCase{"CtrlBackspaceInsideAWord", Qt::Key_Backspace, 6, 1, "one o three"},
                      WordDeleteCase{"CtrlDeleteToTheNextWordStart", Qt::Key_Delete, 0, 1, "two three"},
                      WordDeleteCase{"CtrlDeleteTwiceExtendsTheRecord", Qt::Key_Delete, 0, 2, "three"},
                      WordDeleteCase{"CtrlDeleteInsideAWord", Qt::Key_Delete, 5, 1, "one tthree"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WorldTextTest, AltBackspaceIsUndo)
{
    Show();
    QTest::keyClicks(Memo, "ab");
    Key(Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(Memo->Text(), "");
}

TEST_F(WorldTextTest, ShiftF10OpensTheContextMenuAtTheCaret)
{
    Show();
    Memo->SetText("abc");
    const QPoint caret = Memo->mapToGlobal(Memo->CaretRect().bottomLeft());
    bool opened = false;
    QPoint at;
    QTimer::singleShot(0, [&opened, &at] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = true;
            at = menu->geometry().topLeft();
            menu->close();
        }
    });
    Key(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(opened);
    EXPECT_LE((at - caret).manhattanLength(), 2);
}

} // namespace

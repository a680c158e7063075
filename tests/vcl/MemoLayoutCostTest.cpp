// Tests of how much layout the editing area does for a far move on text that
// needs shaping: a jump with Ctrl+End, Ctrl+Home, a SelStart far away, PageDown
// and a Find into the middle wrap the rows on screen and at most the part of the
// caret's own line before the caret, and shape only the rows that are drawn. A
// counting row shaper in front of the memo's own tells how many rows were
// wrapped (each wrapped row asks once for the cluster stops of its text) and
// how many were shaped.
#include "MemoWindow.h"
#include "vcl/KeyTable.h"
#include "vcl/Memo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Passes every question on to the memo's own row shaper and counts them.
class CountingRowShaper : public core::TRowShaper {
public:
    explicit CountingRowShaper(const core::TRowShaper& inner) : FInner(inner) {}
    void ShapeRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const override
    {
        ++Shaped;
        FInner.ShapeRow(text, tabWidth, clusters);
    }
    void Reset() const { Shaped = 0; }

    mutable std::size_t Shaped = 0;   // rows laid out (shaped) for their geometry

private:
    const core::TRowShaper& FInner;
};

// Words of scripts that all need shaping, mixed in a different order on every
// line, so that no two rows are alike.
std::string MixedLine(std::mt19937& random, std::size_t words)
{
    static const char* const pieces[] = {
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",                  // Hebrew
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",          // Arabic
        "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C",  // CJK
        "\xF0\x9F\x98\x80",                                  // an emoji
        "cafe\xCC\x81",                                      // a combining mark
        "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",   // Devanagari
    };
    std::string line;
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0)
            line += ' ';
        line += pieces[random() % std::size(pieces)];
        line += std::to_string(random() % 1000);
    }
    return line;
}

// Many short lines, then the shapes each case needs around them.
enum class TextShape {
    ShortLines,             // lines of 4 to 40 words
    LongLastLine,           // the last line is 120 KB
    LongLineBeforeTheLast,  // a line of 120 KB, then a short last line
    LongMiddleLine,         // a line of 120 KB in the middle
};

std::string MakeText(TextShape shape)
{
    std::mt19937 random(99);
    const std::size_t longWords = 120000 / 12;
    std::string text;
    for (int line = 0; line < 3000; ++line) {
        if (shape == TextShape::LongMiddleLine && line == 1500)
            text += MixedLine(random, longWords) + " MARK " + MixedLine(random, longWords) + "\r\n";
        text += MixedLine(random, 4 + random() % 37) + (line == 2000 ? " MARK" : "") + "\r\n";
    }
    if (shape == TextShape::LongLastLine)
        text += MixedLine(random, longWords);
    else if (shape == TextShape::LongLineBeforeTheLast)
        text += MixedLine(random, longWords) + "\r\n" + MixedLine(random, 5);
    else
        text += "the end";
    return text;
}

struct CostCase {
    const char* Name;
    TextShape Shape;
    std::function<void(TMemo&)> Prepare;   // where the caret and the view are before the move
    std::function<void(TMemo&)> Move;
};

std::ostream& operator<<(std::ostream& out, const CostCase& c) { return out << c.Name; }

void Key(TMemo& memo, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(&memo, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(&memo, &release);
}

// A memo of the main window's size, laid out, whose rows go through counting.
TMemo* NewCountedMemo(std::unique_ptr<QWidget>& window, std::unique_ptr<CountingRowShaper>& counting)
{
    TMemo* memo = NewMemoWindow(window, "DejaVu Sans", 657, 417);
    window->layout()->activate();
    counting = std::make_unique<CountingRowShaper>(memo->OwnRowShaper());
    memo->SetRowShaper(counting.get());
    return memo;
}

class LayoutCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(LayoutCost, WrapsTheRowsOnScreenAndTheCaretsLineAndShapesOnlyTheRowsDrawn)
{
    const CostCase& c = GetParam();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<CountingRowShaper> counter;
    TMemo* memo = NewCountedMemo(window, counter);
    const CountingRowShaper& counting = *counter;
    memo->SetText(MakeText(c.Shape));
    c.Prepare(*memo);
    memo->grab();
    counting.Reset();
    const std::uint64_t wrappedBefore = memo->RowsWrapped();

    c.Move(*memo);
    memo->grab();   // the repaint at the new place
    const std::size_t shaped = counting.Shaped;
    const auto wrapped = static_cast<std::size_t>(memo->RowsWrapped() - wrappedBefore);

    // What the move may cost: the rows on screen, and the rows of the caret's
    // line before the caret (found once by wrapping that line from its start),
    // or of the top row's line before the top row.
    const std::vector<std::size_t> rows = memo->VisibleRowStarts();
    const std::size_t caret = memo->Selection().Caret();
    const std::size_t line = memo->Buffer().LineOfPos(caret);
    const auto rowsOfLineBefore = [&](std::size_t of, std::size_t before) {
        std::size_t count = 0;
        for (std::size_t pos = memo->Buffer().LineStart(of); pos < before;) {
            const auto [start, end] = memo->RowOfPos(pos);
            if (end <= pos || end > before)
                break;
            ++count;
            pos = end;
        }
        return count;
    };
    std::size_t rowsBefore = rowsOfLineBefore(line, caret);
    // A view placed from below may need the last rows of a long line above the
    // caret's: that one line is wrapped from its start up to the top row, once.
    const std::size_t topLine = rows.empty() ? line : memo->Buffer().LineOfPos(rows.front());
    if (topLine != line)
        rowsBefore += rowsOfLineBefore(topLine, rows.front());
    ASSERT_GE(memo->height(), 400) << "the memo is not laid out at the window's size";
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(caret, rows.front()) << "the caret is above the view";
    // The rows of the old view may be looked at once (is the caret still on
    // it?), the rows of the new one once, the caret's line once up to the caret;
    // never the rows between the old view and the new one, nor a row twice.
    const std::size_t screen = rows.size() + 1;
    EXPECT_LE(wrapped, rowsBefore + 2 * screen)
        << c.Name << ": " << wrapped << " rows wrapped for a screen of " << rows.size() << " rows and "
        << rowsBefore << " rows of the caret's line before it";
    EXPECT_LE(shaped, screen) << c.Name << ": " << shaped << " rows shaped for " << rows.size() << " rows drawn";
    // A move back to rows already known may wrap nothing at all; the counter
    // itself must have counted the rows of the first view.
    EXPECT_GT(memo->RowsWrapped(), 0u) << "the wrap counter counts nothing";
}

void AtTop(TMemo&) {}
void AtEnd(TMemo& memo) { Key(memo, Qt::Key_End, Qt::ControlModifier); }
void InTheMiddle(TMemo& memo) { memo.SetSelStart(static_cast<int>(memo.Buffer().Length() / 2)); }
void FindMark(TMemo& memo) { ASSERT_TRUE(memo.SearchText("MARK", true, true, false)); }

INSTANTIATE_TEST_SUITE_P(
    FarMoves, LayoutCost,
    ::testing::Values(
        CostCase{"CtrlEndOverShortLines", TextShape::ShortLines, AtTop, AtEnd},
        CostCase{"CtrlHomeFromTheEnd", TextShape::ShortLines, AtEnd,
                 [](TMemo& memo) { Key(memo, Qt::Key_Home, Qt::ControlModifier); }},
        CostCase{"SelStartFarAway", TextShape::ShortLines, AtTop, InTheMiddle},
        CostCase{"FindIntoTheMiddle", TextShape::ShortLines, AtTop, FindMark},
        CostCase{"PageDownAfterAJump", TextShape::ShortLines, InTheMiddle,
                 [](TMemo& memo) { Key(memo, Qt::Key_PageDown); }},
        CostCase{"CtrlEndToTheEndOfALongLine", TextShape::LongLastLine, AtTop, AtEnd},
        CostCase{"CtrlEndBelowALongLine", TextShape::LongLineBeforeTheLast, AtTop, AtEnd},
        CostCase{"FindIntoTheMiddleOfALongLine", TextShape::LongMiddleLine, AtTop, FindMark},
        CostCase{"PageDownInALongLine", TextShape::LongMiddleLine, FindMark,
                 [](TMemo& memo) { Key(memo, Qt::Key_PageDown); }},
        CostCase{"PageUpInALongLine", TextShape::LongLastLine, AtEnd,
                 [](TMemo& memo) { Key(memo, Qt::Key_PageUp); }},
        CostCase{"FindAfterTheLongLine", TextShape::LongMiddleLine, InTheMiddle,
                 [](TMemo& memo) { ASSERT_TRUE(memo.SearchText("MARK", true, true, false)); }}),
    [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.Name); });

// A typed key at the end of a long shaped line wraps again only the rows around
// the edit, not the rows of the view behind it nor the line from its start.
TEST(LayoutCostOfTyping, ATypedKeyAtTheEndOfALongLineWrapsOnlyTheRowsAroundTheEdit)
{
    std::unique_ptr<QWidget> window;
    std::unique_ptr<CountingRowShaper> counter;
    TMemo* memo = NewCountedMemo(window, counter);
    const CountingRowShaper& counting = *counter;
    std::mt19937 random(5);
    memo->SetText(MixedLine(random, 20000));
    Key(*memo, Qt::Key_End, Qt::ControlModifier);
    memo->grab();
    const std::size_t screen = memo->VisibleRowStarts().size() + 1;
    ASSERT_GE(memo->height(), 400) << "the memo is not laid out at the window's size";
    for (int i = 0; i < 20; ++i) {
        counting.Reset();
        const std::uint64_t wrappedBefore = memo->RowsWrapped();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(memo, &press);
        memo->grab();
        // The view still follows the caret, a full screen of rows above it.
        EXPECT_FALSE(memo->CaretRect().isNull()) << "key " << i << ": the caret is off screen";
        EXPECT_EQ(memo->VisibleRowStarts().size() + 1, screen) << "key " << i;
        const auto wrapped = static_cast<std::size_t>(memo->RowsWrapped() - wrappedBefore);
        EXPECT_GT(wrapped, 0u) << "key " << i << ": the edited row was not wrapped again";
        EXPECT_LE(wrapped, screen) << "key " << i << ": " << wrapped << " rows wrapped";
        EXPECT_LE(counting.Shaped, screen) << "key " << i << ": " << counting.Shaped << " rows shaped";
    }
}

} // namespace

// The view's rectangles of positions, found among the rows the screen shows, are
// those that a walk down from the top row gives: the rows on screen and the one
// just below a screen of whole rows get their place, every other row none. Held
// for a height of whole rows and one with a part row at the bottom, after the
// first paint, after a scroll and after an edit at the top.
#include "MemoWindow.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct TViewCase {
    const char* Name;
    bool WholeRows;                      // the text area's height is a whole number of rows
    std::function<void(TMemo& memo)> Action;
};

void PrintTo(const TViewCase& value, std::ostream* os)
{
    *os << value.Name;
}

class MemoViewRects : public ::testing::TestWithParam<TViewCase> {};

TEST_P(MemoViewRects, APositionsRectangleIsWhereTheWalkFromTheTopPutsIt)
{
    std::unique_ptr<QWidget> window;
    TMemo* memo = NewMemoWindow(window, "DejaVu Sans", 300, 200);
    // One long line of words, wrapped into many rows with no line break between them.
    std::string text;
    for (int word = 0; word < 400; ++word)
        text += "word" + std::to_string(word) + " ";
    memo->SetText(text);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const int rowHeight = memo->RectOfPos(0).height();
    ASSERT_GT(rowHeight, 0);
    // The text area is the widget less two pixels of border each side and one of margin at the top.
    const int rows = 8;
    window->resize(300, rows * rowHeight + 5 + (GetParam().WholeRows ? 0 : rowHeight / 2));
    QTest::qWait(50);
    GetParam().Action(*memo);
    QApplication::processEvents();
    QTest::qWait(50);   // painted: the view knows the rows it shows

    const QRect area = memo->TextRect();
    const int fullRows = area.height() / rowHeight;
    ASSERT_EQ(fullRows, rows);
    const std::vector<std::size_t> starts = memo->VisibleRowStarts();
    ASSERT_FALSE(starts.empty());
    // The rows from one above the top to four below the screen, found one from the next.
    std::vector<std::size_t> rowStarts;
    if (starts.front() > 0)
        rowStarts.push_back(memo->RowOfPos(starts.front() - 1).first);
    std::size_t start = starts.front();
    for (int index = 0; index < fullRows + 4; ++index) {
        rowStarts.push_back(start);
        start = memo->RowOfPos(start).second;
    }
    const int above = starts.front() > 0 ? 1 : 0;
    for (std::size_t index = 0; index < rowStarts.size(); ++index) {
        const int onScreen = static_cast<int>(index) - above;
        const QRect rect = memo->RectOfPos(rowStarts[index] + 1);
        SCOPED_TRACE("row " + std::to_string(onScreen));
        if (onScreen < 0 || onScreen > fullRows) {
            EXPECT_TRUE(rect.isNull()) << rect.y();
        } else {
            ASSERT_FALSE(rect.isNull());
            EXPECT_EQ(rect.top(), area.top() + onScreen * rowHeight);
        }
    }
}

void Nothing(TMemo&) {}

void ScrollDown(TMemo& memo)
{
    QWheelEvent wheel(QPointF(10, 10), memo.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&memo, &wheel);
}

void TypeAtTheTop(TMemo& memo)
{
    ScrollDown(memo);
    QApplication::processEvents();
    memo.SetSelStart(static_cast<int>(memo.VisibleRowStarts().front()));
    QTest::keyClicks(&memo, "a longer word here ");
}

INSTANTIATE_TEST_SUITE_P(
    Views, MemoViewRects,
    ::testing::Values(TViewCase{"WholeRowsFirstPaint", true, Nothing}, TViewCase{"PartRowFirstPaint", false, Nothing},
                      TViewCase{"WholeRowsScrolled", true, ScrollDown}, TViewCase{"PartRowScrolled", false, ScrollDown},
                      TViewCase{"WholeRowsTypedAtTheTop", true, TypeAtTheTop},
                      TViewCase{"PartRowTypedAtTheTop", false, TypeAtTheTop}),
    [](const ::testing::TestParamInfo<TViewCase>& info) { return std::string(info.param.Name); });

} // namespace

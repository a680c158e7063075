// Tests of the drawing ahead of the editing area: after a pause the page below
// the view and the page above it are laid out and drawn, so that PageDown and
// PageUp decode, shape and decode pictures of nothing new; what the area shows
// is the very same, and nothing is painted on it meanwhile; any input puts the
// drawing off; it is done once for each place of the view and again after a
// change; it stops when the area is hidden and goes with the area; and it waits
// while a paste from another program does.
#include "X11PasteOwner.h"
#include "core/Emoji.h"
#include "core/Utf8.h"
#include "vcl/Memo.h"
#include "vcl/MemoPreDraw.h"
#include "vcl/QtMeasuring.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Waits for what must happen; a fault that these waits catch lasts for good.
constexpr int Patience = 30000;

// Passes every question on to the memo's own row shaper and counts the rows
// laid out, for their geometry or with the glyphs kept.
class TCountingRowShaper : public core::TRowShaper {
public:
    explicit TCountingRowShaper(const core::TRowShaper& inner) : FInner(inner) {}
    void ShapeRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const override
    {
        ++Shaped;
        FInner.ShapeRow(text, tabWidth, clusters);
    }
    std::shared_ptr<const core::TRowGlyphs> ShapeRowKept(std::u16string_view text, double tabWidth,
                                                          std::vector<core::TCluster>& clusters) const override
    {
        ++Shaped;
        return FInner.ShapeRowKept(text, tabWidth, clusters);
    }
    mutable std::uint64_t Shaped = 0;

private:
    const core::TRowShaper& FInner;
};

// A memo that counts the paints Qt asks of it.
class TCountingMemo : public TMemo {
public:
    using TMemo::TMemo;
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++Paints;
        TMemo::paintEvent(event);
    }
};

// Lines of chat: a name, ideographs and emoji pictures, with characters of
// their own on every line, so that each page shows glyphs never drawn before.
std::string ChatText(int lines)
{
    std::vector<char32_t> emoji;
    for (char32_t ch = 0x1F300; ch < 0x1FAFF; ++ch)
        if (core::HasEmojiPresentation(ch))
            emoji.push_back(ch);
    std::string text;
    char32_t han = 0x4E00;
    std::size_t picture = 0;
    for (int line = 0; line < lines; ++line) {
        text += "user" + std::to_string(line % 7) + ": ";
        for (int word = 0; word < 3; ++word) {
            for (int i = 0; i < 5; ++i)
                core::AppendUtf8(text, han++);
            text += ' ';
            core::AppendUtf8(text, emoji[picture++ % emoji.size()]);
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

class MemoPreDraw : public ::testing::Test {
public:
    void SetUp() override
    {
        // The caret blinks only when a test says so.
        FFlashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(2000000);
    }
    void TearDown() override
    {
        Window.reset();
        QApplication::setCursorFlashTime(FFlashTime);
    }

    // A window of the main window's editing area's size whose only child is
    // the memo, its rows counted; aheadOn turns the drawing ahead on or off
    // before anything is painted.
    void Make(bool aheadOn)
    {
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        Memo = new TCountingMemo(Window.get());
        Memo->Font()->SetName("DejaVu Sans");
        Memo->Font()->SetHeight(-16);
        layout->addWidget(Memo);
        Window->resize(657, 417);
        Memo->PreDraw().SetEnabled(aheadOn);
        Counting = std::make_unique<TCountingRowShaper>(Memo->OwnRowShaper());
        Memo->SetRowShaper(Counting.get());
    }
    void Show()
    {
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Settle();
    }
    // Lets Qt paint what is pending.
    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }
    }
    // The text, shown with its middle at the top of the view.
    void ShowFromTheMiddle(int lines = 3000)
    {
        Memo->SetText(ChatText(lines));
        Show();
        Memo->SetSelStart(static_cast<int>(Memo->Buffer().Length() / 2));
        Settle();
    }
    bool AheadDone() { return QTest::qWaitFor([&] { return Memo->PreDraw().Done(); }, Patience); }
    std::uint64_t Pictures() const
    {
        return static_cast<const TQtRowShaper&>(Memo->OwnRowShaper()).Pictures().Decoded();
    }
    // Rows that the view shows: the whole ones and the one cut at the bottom.
    int PageRows() const { return static_cast<int>(Memo->VisibleRowStarts().size()); }

    std::unique_ptr<QWidget> Window;
    TCountingMemo* Memo = nullptr;
    std::unique_ptr<TCountingRowShaper> Counting;

private:
    int FFlashTime = 0;
};

// --- What a page turn costs after a pause -------------------------------------------------

struct TTurnCase {
    const char* Name;
    Qt::Key Key;
    bool AheadOn;
};

std::ostream& operator<<(std::ostream& out, const TTurnCase& c) { return out << c.Name; }

class MemoPreDrawTurn : public MemoPreDraw, public ::testing::WithParamInterface<TTurnCase> {};

TEST_P(MemoPreDrawTurn, AfterAPauseTheNextPageIsLaidOutAndItsPicturesDecodedAlready)
{
    const TTurnCase& c = GetParam();
    Make(c.AheadOn);
    ShowFromTheMiddle();
    const int page = PageRows();
    ASSERT_GT(page, 10);
    if (c.AheadOn) {
        ASSERT_TRUE(AheadDone());
        // A page below and a page above, neither of them on screen.
        EXPECT_EQ(Memo->RowsPreDrawn(), static_cast<std::uint64_t>(2 * page));
    } else {
        QTest::qWait(3 * TMemoPreDraw::DefaultDelayMs);
        EXPECT_EQ(Memo->RowsPreDrawn(), 0u);
    }
    const std::uint64_t decoded = Memo->RowsDecoded();
    const std::uint64_t shaped = Counting->Shaped;
    const std::uint64_t pictures = Pictures();
    const std::uint64_t painted = Memo->RowsPainted();
    const std::vector<std::size_t> before = Memo->VisibleRowStarts();

    QTest::keyClick(Memo, c.Key);
    Settle();
    ASSERT_NE(Memo->VisibleRowStarts(), before) << "the view did not move";
    EXPECT_GE(Memo->RowsPainted() - painted, static_cast<std::uint64_t>(page - 1));
    if (c.AheadOn) {
        EXPECT_EQ(Memo->RowsDecoded() - decoded, 0u);
        EXPECT_EQ(Counting->Shaped - shaped, 0u);
        EXPECT_EQ(Pictures() - pictures, 0u);
    } else {
        // What the page turn costs without the drawing ahead: what the seams
        // above count when they count anything.
        EXPECT_GT(Memo->RowsDecoded() - decoded, static_cast<std::uint64_t>(page / 2));
        EXPECT_GT(Counting->Shaped - shaped, 0u);
        EXPECT_GT(Pictures() - pictures, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, MemoPreDrawTurn,
                         ::testing::Values(TTurnCase{"PageDown", Qt::Key_PageDown, true},
                                           TTurnCase{"PageUp", Qt::Key_PageUp, true},
                                           TTurnCase{"PageDownWithoutIt", Qt::Key_PageDown, false},
                                           TTurnCase{"PageUpWithoutIt", Qt::Key_PageUp, false}),
                         [](const ::testing::TestParamInfo<TTurnCase>& info) { return std::string(info.param.Name); });

TEST_F(MemoPreDraw, NearTheEndOnlyTheRowsThatAreThereAreDrawn)
{
    Make(false);
    Memo->SetText(ChatText(400));
    Show();
    // The rows of a page: at the top of a long text, with the one cut at the bottom.
    const int page = PageRows();
    QTest::keyClick(Memo, Qt::Key_End, Qt::ControlModifier);
    Settle();
    Memo->PreDraw().SetEnabled(true);
    Memo->update();
    ASSERT_TRUE(AheadDone());
    // Nothing below the last row; a page above the view.
    EXPECT_EQ(Memo->RowsPreDrawn(), static_cast<std::uint64_t>(page));
}

// --- What the area shows --------------------------------------------------------------------

TEST_F(MemoPreDraw, TheAreaShowsTheSamePixelsWithAndWithoutItAndIsNotPaintedMeanwhile)
{
    QImage shown[2];
    for (int on = 0; on < 2; ++on) {
        Make(on == 1);
        ShowFromTheMiddle();
        const int paints = Memo->Paints;
        const QImage screenBefore = Window->screen()->grabWindow(Window->winId()).toImage();
        if (on) {
            ASSERT_TRUE(AheadDone());
            ASSERT_GT(Memo->RowsPreDrawn(), 0u);
            EXPECT_EQ(Memo->Paints, paints) << "the drawing ahead painted on the area";
            EXPECT_EQ(Window->screen()->grabWindow(Window->winId()).toImage(), screenBefore);
            // The widget it draws on is never shown.
            for (QWidget* child : Memo->findChildren<QWidget*>())
                EXPECT_FALSE(child->isVisible());
        }
        QTest::keyClick(Memo, Qt::Key_PageDown);
        Settle();
        shown[on] = Memo->grab().toImage();
        Window.reset();
    }
    ASSERT_FALSE(shown[0].isNull());
    EXPECT_EQ(shown[0], shown[1]);
}

// --- When it runs ------------------------------------------------------------------------------

TEST_F(MemoPreDraw, InputDuringTheWaitPutsItOff)
{
    Make(true);
    TMemoPreDraw& ahead = Memo->PreDraw();
    ahead.SetDelay(5000);
    ShowFromTheMiddle();
    ASSERT_TRUE(ahead.Pending());
    QTest::qWait(1500);
    ASSERT_LT(ahead.RemainingMs(), 4000);
    // A key that changes nothing on screen (no paint follows it) still puts
    // the drawing off by the whole delay.
    QTest::keyClick(Memo, Qt::Key_Shift);
    EXPECT_GT(ahead.RemainingMs(), 4200);
    EXPECT_EQ(Memo->RowsPreDrawn(), 0u);

    // Between two of its turns too: the rest waits for the next pause.
    ahead.SetDelay(0);
    ahead.SetTurnMs(0);
    Memo->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Memo->RowsPreDrawn() > 0; }, Patience));
    ASSERT_FALSE(ahead.Done());
    ahead.SetDelay(5000);
    QWheelEvent wheel(QPointF(10, 10), Memo->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Memo, &wheel);
    EXPECT_GT(ahead.RemainingMs(), 4200);
    const std::uint64_t drawn = Memo->RowsPreDrawn();
    QTest::qWait(300);
    EXPECT_EQ(Memo->RowsPreDrawn(), drawn);
    EXPECT_FALSE(ahead.Done());
}

struct TChangeCase {
    const char* Name;
    std::function<void(TMemo&)> Change;
    bool DueAgain;
};

std::ostream& operator<<(std::ostream& out, const TChangeCase& c) { return out << c.Name; }

class MemoPreDrawChange : public MemoPreDraw, public ::testing::WithParamInterface<TChangeCase> {};

TEST_P(MemoPreDrawChange, ItIsDoneOnceForEachPlaceOfTheView)
{
    Make(true);
    Memo->PreDraw().SetDelay(20);
    ShowFromTheMiddle();
    ASSERT_TRUE(AheadDone());
    const std::uint64_t drawn = Memo->RowsPreDrawn();
    GetParam().Change(*Memo);
    Settle();
    if (GetParam().DueAgain) {
        EXPECT_FALSE(Memo->PreDraw().Done());
        ASSERT_TRUE(AheadDone());
        EXPECT_GT(Memo->RowsPreDrawn(), drawn);
    } else {
        EXPECT_TRUE(Memo->PreDraw().Done());
        QTest::qWait(200);
        EXPECT_EQ(Memo->RowsPreDrawn(), drawn);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MemoPreDrawChange,
    ::testing::Values(TChangeCase{"ARepaint", [](TMemo& memo) { memo.repaint(); }, false},
                      TChangeCase{"ACaretMoveOnScreen", [](TMemo& memo) { QTest::keyClick(&memo, Qt::Key_Right); },
                                  false},
                      TChangeCase{"AKeyTyped", [](TMemo& memo) { QTest::keyClick(&memo, Qt::Key_X); }, true},
                      TChangeCase{"ANewFont", [](TMemo& memo) { memo.Font()->SetHeight(-20); }, true},
                      TChangeCase{"ANewWidth",
                                  [](TMemo& memo) { memo.window()->resize(500, memo.window()->height()); }, true},
                      TChangeCase{"ARowScrolled", [](TMemo& memo) { QTest::keyClick(&memo, Qt::Key_PageDown); },
                                  true}),
    [](const ::testing::TestParamInfo<TChangeCase>& info) { return std::string(info.param.Name); });

TEST_F(MemoPreDraw, ItStopsWhenTheAreaIsHiddenAndGoesWithIt)
{
    Make(true);
    TMemoPreDraw& ahead = Memo->PreDraw();
    ahead.SetDelay(50);
    ShowFromTheMiddle();
    ASSERT_TRUE(ahead.Pending());
    // A slow build may have drawn a turn already while the text was shown:
    // nothing is drawn from the moment the area is hidden.
    Window->hide();
    const std::uint64_t drawnWhenHidden = Memo->RowsPreDrawn();
    EXPECT_FALSE(ahead.Pending());
    QTest::qWait(300);
    EXPECT_EQ(Memo->RowsPreDrawn(), drawnWhenHidden);
    Window->show();
    ASSERT_TRUE(AheadDone());

    // Due again, and then gone with the area: the widget it draws on as well.
    QTest::keyClick(Memo, Qt::Key_PageDown);
    Settle();
    ASSERT_TRUE(ahead.Pending());
    std::vector<QPointer<QWidget>> parts;
    for (QWidget* child : Memo->findChildren<QWidget*>())
        parts.emplace_back(child);
    ASSERT_FALSE(parts.empty());
    Window.reset();
    QTest::qWait(200);
    for (const QPointer<QWidget>& part : parts)
        EXPECT_TRUE(part.isNull());
}

// --- While a paste waits -------------------------------------------------------------------
//
// A paste from another program needs the xcb platform; paste-on-x.sh runs the
// tests named X11Paste* in a private Xvfb, and elsewhere they report
// themselves skipped.

using x11paste::X11Paste;

TEST_F(X11Paste, NothingIsDrawnAheadWhileAPasteWaits)
{
    TMemoPreDraw& ahead = Memo->PreDraw();
    ahead.SetEnabled(false);
    Memo->SetText(ChatText(400));
    QTest::qWait(50);
    x11paste::TOwner owner("clipboard", "pasted");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    ahead.SetDelay(20);
    ahead.SetEnabled(true);
    Memo->PasteFromClipboard();
    // A paint during the wait makes the drawing due; it waits with the rest.
    Memo->update();
    QTest::qWait(500);
    ASSERT_TRUE(x11paste::Busy()) << "the paste did not wait";
    EXPECT_EQ(Memo->RowsPreDrawn(), 0u);
    owner.Signal(SIGCONT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text().rfind("pasted", 0) == 0; }, Patience));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ahead.Done(); }, Patience));
    EXPECT_GT(Memo->RowsPreDrawn(), 0u);
}

} // namespace

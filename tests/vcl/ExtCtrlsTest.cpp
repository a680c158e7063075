// Tests of the tool strip and the picture button: when a click counts, what a
// failing handler does, how both paint and that neither takes the focus.
#include "core/Exceptions.h"
#include "vcl/Dispatch.h"
#include "vcl/ExtCtrls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The macro has to be a string literal, since it is joined to the next literal by the compiler.
// The trailing slash lets the tests append a bare file name.
const std::string ResourceDir = REDAKTOR_SOURCE_DIR "/resources/";

// Drops the alpha byte, so that pixels from a screenshot, a loaded picture and a palette compare
// as plain 0xRRGGBB values.
QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }
QRgb Rgb(const QColor& color) { return color.rgb() & 0xFFFFFFu; }

// ---------------------------------------------------------------------------
// Clicking a picture button

enum class Mouse { Press, Release, DoubleClick };

// Pos is relative to the top-left corner of the button and may lie outside it, as when the mouse
// is dragged away before the release.
struct MouseStep {
    Mouse Action;
    Qt::MouseButton Button;
    QPoint Pos;
};

// Name is passed to gtest unchanged as the name of the test, so it may hold only letters, digits
// and underscores.
struct ClickCase {
    const char* Name;
    std::vector<MouseStep> Steps;
    int ExpectedClicks;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.Name; }

constexpr auto Left = Qt::LeftButton;

// The button in the test is 25 by 25, so its pixels run from 0 to 24: a release at (24, 24) still
// counts, while one at (25, 10) or (10, -1) does not. A double click arrives as press, release,
// double click, release, and its second half must not add a click.
std::vector<ClickCase> ClickCases()
{
    const QPoint in(10, 10);
    return {
        {"PressAndReleaseInside", {{Mouse::Press, Left, in}, {Mouse::Release, Left, in}}, 1},
        {"ReleaseElsewhereInside", {{Mouse::Press, Left, in}, {Mouse::Release, Left, {3, 17}}}, 1},
        {"ReleaseRightOfTheControl",
         {{Mouse::Press, Left, in}, {Mouse::Release, Left, {25, 10}}}, 0},
        {"ReleaseAboveTheControl",
         {{Mouse::Press, Left, in}, {Mouse::Release, Left, {10, -1}}}, 0},
        {"ReleaseBelowTheControl",
         {{Mouse::Press, Left, in}, {Mouse::Release, Left, {10, 40}}}, 0},
        {"MarginRightOfThePicture",
         {{Mouse::Press, Left, {23, 5}}, {Mouse::Release, Left, {23, 5}}}, 1},
        {"MarginBelowThePicture",
         {{Mouse::Press, Left, {5, 22}}, {Mouse::Release, Left, {5, 22}}}, 1},
        {"LastPixelOfTheMargin",
         {{Mouse::Press, Left, {24, 24}}, {Mouse::Release, Left, {24, 24}}}, 1},
        {"DoubleClickCountsOnce",
         {{Mouse::Press, Left, in},
          {Mouse::Release, Left, in},
          {Mouse::DoubleClick, Left, in},
          {Mouse::Release, Left, in}},
         1},
        {"TwoSeparateClicksCountTwice",
         {{Mouse::Press, Left, in},
          {Mouse::Release, Left, in},
          {Mouse::Press, Left, in},
          {Mouse::Release, Left, in}},
         2},
        {"RightButton",
         {{Mouse::Press, Qt::RightButton, in}, {Mouse::Release, Qt::RightButton, in}}, 0},
        {"MiddleButton",
         {{Mouse::Press, Qt::MiddleButton, in}, {Mouse::Release, Qt::MiddleButton, in}}, 0},
        {"ReleaseWithoutPress", {{Mouse::Release, Left, in}}, 0},
        {"RightReleaseDoesNotCompleteALeftPress",
         {{Mouse::Press, Left, in}, {Mouse::Release, Qt::RightButton, in}}, 0},
        {"ReleaseOutsideThenAClickInside",
         {{Mouse::Press, Left, in},
          {Mouse::Release, Left, {30, 30}},
          {Mouse::Press, Left, in},
          {Mouse::Release, Left, in}},
         1},
    };
}

class ImageClick : public ::testing::TestWithParam<ClickCase> {};

// Replays the steps of one case on a shown button and counts the calls of the handler. The button
// sits inside a window at (8, 8), so positions mistaken for window coordinates would give wrong
// counts near the edges.
TEST_P(ImageClick, RunsTheHandlerOnlyForACompletedLeftClick)
{
    QWidget window;
    window.resize(100, 60);
    TImage image(&window);
    image.setGeometry(8, 8, 25, 25);
    image.LoadPicture(ResourceDir + "open.bmp");
    int clicks = 0;
    TObject* sender = nullptr;
    image.OnClick = [&](TObject* s) {
        ++clicks;
        sender = s;
    };
    window.show();

    for (const MouseStep& step : GetParam().Steps) {
        switch (step.Action) {
        case Mouse::Press: QTest::mousePress(&image, step.Button, {}, step.Pos); break;
        case Mouse::Release: QTest::mouseRelease(&image, step.Button, {}, step.Pos); break;
        case Mouse::DoubleClick: QTest::mouseDClick(&image, step.Button, {}, step.Pos); break;
        }
    }
    EXPECT_EQ(clicks, GetParam().ExpectedClicks);
    // In cases that expect no click the handler does not run and sender stays null, so it can only
    // be compared after a click.
    if (clicks > 0) {
        EXPECT_EQ(sender, &image);
    }
}

INSTANTIATE_TEST_SUITE_P(Mouse, ImageClick, ::testing::ValuesIn(ClickCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Installs a sink that records messages for the life of one test.
class CapturedFailures {
public:
    // SetExceptionSink returns the sink that was in place, which is kept for the destructor. The
    // new sink captures this object, so it must not stay installed longer than the object lives.
    CapturedFailures()
        : FPrevious(SetExceptionSink([this](std::exception_ptr error) {
              // An exception_ptr gives no access to the exception it holds; rethrowing and
              // catching it is the way to reach the text.
              try {
                  std::rethrow_exception(error);
              } catch (const std::exception& e) {
                  Messages.push_back(e.what());
              }
          }))
    {
    }
    // Puts the former sink back, so tests that follow do not report into a destroyed object.
    // Objects of this class therefore have to end in the reverse order of their creation, as
    // locals do.
    ~CapturedFailures() { SetExceptionSink(FPrevious); }

    // Has to be declared before FPrevious: members are built in this order, and the sink that
    // appends here is installed while FPrevious is being initialised.
    std::vector<std::string> Messages;

private:
    TExceptionSink FPrevious;
};

// Qt does not support exceptions that pass through its event delivery, so the button has to catch
// what its handler throws. The second click shows that the pressed state is reset even when the
// handler fails.
TEST(ImageClickHandler, ThatThrowsHandsTheFailureToTheSinkAndKeepsWorking)
{
    CapturedFailures failures;
    TImage image;
    image.resize(25, 25);
    int calls = 0;
    image.OnClick = [&](TObject*) {
        ++calls;
        throw Exception("Cannot open file \"/x\". No such file or directory");
    };
    image.show();

    QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(5, 5));

    EXPECT_EQ(calls, 2) << "the first failure must not leave the button stuck";
    // This vector constructor takes a count and a value: the same message twice, one for each
    // click.
    EXPECT_EQ(failures.Messages,
              std::vector<std::string>(2, "Cannot open file \"/x\". No such file or directory"));
}

TEST(ImageClickHandler, IsOptionalAndAClickWithoutOneIsNotKeptForLater)
{
    CapturedFailures failures;
    TImage image;
    image.resize(25, 25);
    image.show();
    // Without a handler a click, by the mouse or by the press action, does nothing:
    // no failure, and nothing left pending that a handler set later would receive.
    QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(5, 5));
    // Qt owns and caches this interface, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&image);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(failures.Messages, std::vector<std::string>{});

    int clicks = 0;
    // The handler is set only after both clicks, and then the event queue is run. A click that had
    // been queued instead of dropped would reach the handler here and raise the count.
    image.OnClick = [&](TObject*) { ++clicks; };
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);
    // The button is not left half pressed either: a release alone is no click,
    // and the next whole click is exactly one.
    QTest::mouseRelease(&image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
}

// Checks what a screen reader relies on: the role, the name and an action that works without the
// mouse. The action has to run the same handler as a click, and exactly once.
TEST(ImageAccessibility, IsANamedPushButtonWhosePressActionClicks)
{
    QWidget window;
    TImage image(&window);
    image.setGeometry(0, 0, 25, 25);
    image.SetAccessibleName("Save As");
    int clicks = 0;
    image.OnClick = [&](TObject*) { ++clicks; };
    window.show();

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&image);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Save As"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

// ---------------------------------------------------------------------------
// Loading pictures

TEST(ImageLoadPicture, ReadsABitmapAtItsOwnSize)
{
    TImage image;
    image.LoadPicture(ResourceDir + "save.bmp");
    // The button has been given no size here, so the picture's size comes from the file. The
    // painting test counts on 22 by 20 as well.
    EXPECT_EQ(image.Picture().size(), QSize(22, 20));
}

TEST(ImageLoadPicture, FailsWithThePathAndKeepsThePreviousPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string garbage = dir.filePath("garbage.bmp").toStdString();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // LoadPicture reads the file.
    std::ofstream(garbage) << "this is no picture at all";

    // Three ways to fail: no file at all, a file that is not an image, and a folder. Each has to
    // give the same message with the full path in it.
    for (const std::string& path :
         {dir.filePath("missing.bmp").toStdString(), garbage, dir.path().toStdString()}) {
        SCOPED_TRACE(path);
        TImage image;
        image.LoadPicture(ResourceDir + "fonts.bmp");
        // Taken after a successful load, so that the final comparison shows a failed load leaving
        // the old pixels in place rather than an empty picture.
        const QImage before = image.Picture();
        try {
            image.LoadPicture(path);
            // Reached only when LoadPicture returns normally. Without this line a load that
            // wrongly succeeded would skip the catch block and its check.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot load picture \"" + path + "\"");
        }
        EXPECT_EQ(image.Picture(), before);
    }
}

// ---------------------------------------------------------------------------
// Painting

// A palette whose roles are all different, so that a pixel tells which one it is.
QPalette DistinctPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(10, 200, 10));
    palette.setColor(QPalette::Window, QColor(200, 10, 200));
    palette.setColor(QPalette::Light, QColor(255, 255, 0));
    palette.setColor(QPalette::Dark, QColor(0, 0, 120));
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    return palette;
}

// The button is larger than its picture: 25 by 25 against 22 by 20. Columns 22 to 24 and rows 20
// to 24 therefore have to show the strip's face, and the picture must be neither stretched nor
// centred.
TEST(ImagePainting, DrawsThePictureAtTheTopLeftAndLeavesTheStripBehindTheRest)
{
    TPanel panel;
    panel.setPalette(DistinctPalette());
    panel.resize(100, 40);
    TImage image(&panel);
    image.setGeometry(8, 8, 25, 25);
    image.LoadPicture(ResourceDir + "fonts.bmp");
    panel.show();

    // Grabbing the panel also renders its children, so the shot shows the button over the strip.
    // Pixel (x, y) of the button is found at (8 + x, 8 + y).
    const QImage shot = panel.grab().toImage();
    const QImage& picture = image.Picture();
    const QRgb face = Rgb(ColorToQColor(clBtnFace, panel.palette()));
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            const QRgb expected = x < 22 && y < 20 ? Rgb(picture, x, y) : face;
            // ASSERT stops at the first wrong pixel; with EXPECT a shifted picture could report
            // hundreds of failures.
            ASSERT_EQ(Rgb(shot, 8 + x, 8 + y), expected) << x << "," << y;
        }
}

TEST(ImagePainting, WithoutAPictureShowsOnlyTheStrip)
{
    TPanel panel;
    panel.setPalette(DistinctPalette());
    panel.resize(60, 40);
    TImage image(&panel);
    image.setGeometry(8, 8, 25, 25);
    panel.show();

    const QImage shot = panel.grab().toImage();
    // The first and the last pixel of the button: it starts at 8 and is 25 wide, so it ends at 8 +
    // 24 = 32. The colour is the palette's Button, which differs from Window and Base, so a button
    // that filled its own background with either would be noticed.
    EXPECT_EQ(Rgb(shot, 8, 8), Rgb(QColor(10, 200, 10)));
    EXPECT_EQ(Rgb(shot, 32, 32), Rgb(QColor(10, 200, 10)));
}

// A panel's two bevels and the colours they should leave. Index 0 is the ring at the very edge and
// index 1 the one inside it.
struct BevelCase {
    const char* Name;
    TBevelCut Outer;
    TBevelCut Inner;
    int Width;
    // The colours of the first two rings from the edge, top-left and bottom-right.
    QRgb TopLeft[2];
    QRgb BottomRight[2];
};

void PrintTo(const BevelCase& c, std::ostream* os) { *os << c.Name; }

// These three repeat colours of DistinctPalette in hex and have to change together with it: (10,
// 200, 10) is 0x0AC80A and (0, 0, 120) is 0x000078.
constexpr QRgb Face = 0x0AC80A;     // Button
constexpr QRgb Light = 0xFFFF00;    // clBtnHighlight
constexpr QRgb Dark = 0x000078;     // clBtnShadow

class PanelBevel : public ::testing::TestWithParam<BevelCase> {};

// Samples each ring at the middle of its four sides and at two corners. The top-left corner has to
// take the colour of the left and top sides, the bottom-right corner that of the other two.
TEST_P(PanelBevel, PaintsLightAndDarkEdgesAroundTheFace)
{
    const BevelCase& c = GetParam();
    TPanel panel;
    panel.setPalette(DistinctPalette());
    panel.resize(50, 30);
    panel.SetBevelOuter(c.Outer);
    panel.SetBevelInner(c.Inner);
    panel.SetBevelWidth(c.Width);
    panel.show();

    const QImage shot = panel.grab().toImage();
    for (int ring = 0; ring < 2; ++ring) {
        SCOPED_TRACE(ring);
        // The panel is 50 by 30, so its last column is 49 and its last row 29. Each further ring
        // lies one pixel closer to the middle.
        const int right = 49 - ring, bottom = 29 - ring;
        EXPECT_EQ(Rgb(shot, ring, 15), c.TopLeft[ring]) << "left edge";
        EXPECT_EQ(Rgb(shot, 25, ring), c.TopLeft[ring]) << "top edge";
        EXPECT_EQ(Rgb(shot, ring, ring), c.TopLeft[ring]) << "top-left corner";
        EXPECT_EQ(Rgb(shot, right, 15), c.BottomRight[ring]) << "right edge";
        EXPECT_EQ(Rgb(shot, 25, bottom), c.BottomRight[ring]) << "bottom edge";
        EXPECT_EQ(Rgb(shot, right, bottom), c.BottomRight[ring]) << "bottom-right corner";
    }
    EXPECT_EQ(Rgb(shot, 25, 15), Face) << "middle";
}

// With a width of 1 the outer bevel takes ring 0 and the inner one ring 1, while a width of 2 lets
// the outer bevel fill both. bvSpace paints in the face colour but still takes up its ring, so the
// raised bevel after it moves inwards to ring 1.
INSTANTIATE_TEST_SUITE_P(
    Cuts, PanelBevel,
    ::testing::Values(
        BevelCase{"DefaultRaisedOnePixel", bvRaised, bvNone, 1, {Light, Face}, {Dark, Face}},
        BevelCase{"Lowered", bvLowered, bvNone, 1, {Dark, Face}, {Light, Face}},
        BevelCase{"None", bvNone, bvNone, 1, {Face, Face}, {Face, Face}},
        BevelCase{"RaisedTwoPixels", bvRaised, bvNone, 2, {Light, Light}, {Dark, Dark}},
        BevelCase{"RaisedOuterLoweredInner", bvRaised, bvLowered, 1, {Light, Dark},
                  {Dark, Light}},
        BevelCase{"SpaceThenRaised", bvSpace, bvRaised, 1, {Face, Light}, {Face, Dark}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Sets no bevel at all, unlike the table above, whose first case asks for the same look
// explicitly. This is the test that notices a changed default.
TEST(PanelPainting, DefaultsToTheRaisedOnePixelBevelOnTheButtonFace)
{
    TPanel panel;
    panel.setPalette(DistinctPalette());
    panel.resize(40, 20);
    panel.show();
    const QImage shot = panel.grab().toImage();
    EXPECT_EQ(Rgb(shot, 0, 10), Light);
    EXPECT_EQ(Rgb(shot, 39, 10), Dark);
    EXPECT_EQ(Rgb(shot, 1, 10), Face);
    EXPECT_EQ(Rgb(shot, 38, 10), Face);
}

TEST(PanelPainting, FillsWithAnExplicitColourAndDrawsACaptionOnlyWhenGiven)
{
    TPanel panel;
    panel.setPalette(DistinctPalette());
    panel.resize(120, 30);
    panel.SetColor(clWhite);
    panel.show();

    // Counts the pixels that are not white, taking a new shot on each call. Two pixels are left
    // out on every side of the 120 by 30 panel, so that the bevel is not counted as text.
    const auto inkPixels = [&] {
        const QImage shot = panel.grab().toImage();
        int ink = 0;
        for (int y = 2; y < 28; ++y)
            for (int x = 2; x < 118; ++x)
                ink += Rgb(shot, x, y) != 0xFFFFFFu;
        return ink;
    };
    EXPECT_EQ(inkPixels(), 0);
    panel.SetCaption("Готово");
    // Only some ink is required, since the exact number of pixels depends on the font of the
    // machine.
    EXPECT_GT(inkPixels(), 0);
}

// ---------------------------------------------------------------------------
// Focus

TEST(ToolStripFocus, NeitherThePanelNorThePictureButtonTakesTheFocus)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* panel = new TPanel(&window);
    // The panel has no layout of its own for the button inside it, so it needs a minimum size to
    // keep room for the clicks below.
    panel->setMinimumSize(100, 33);
    auto* image = new TImage(panel);
    image->setGeometry(8, 8, 25, 25);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(panel);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget gives a widget only while a window of the program is active, so
    // the checks below would mean nothing before this point.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    before->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), before);
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(QApplication::focusWidget(), before) << "a click leaves the focus where it was";
    // The button ends at 8 + 25 = 33, so x = 60 hits the bare panel.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(QApplication::focusWidget(), before);

    // Qt's default tab order follows creation: before, panel, image, after. Either part of the
    // strip would stop the Tab key here if it accepted the focus by keyboard, and Backtab checks
    // the same in the other direction.
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "Tab passes over the strip";
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

} // namespace

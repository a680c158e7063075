// Tests of where a dialog is placed on its monitor.
#include "core/DialogPlacement.h"

#include <gtest/gtest.h>

#include <climits>

using namespace core;

// Checks that PlaceDialog puts half of the spare width to the left of a dialog and a third of the
// spare height above it, then adds the monitor's own origin. The rows cover odd remainders,
// monitors left of or above the origin, and dialogs larger than their monitor. A separate case
// takes the sums past the range of int.
TEST(PlaceDialog, CentresAcrossWithAThirdOfTheRoomAboveTruncatingTowardZero)
{
    const struct {
        TRect Monitor;
        int Width, Height;
        TPoint Expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, 400, 300, {760, 260}},
        {{0, 0, 1921, 1081}, 400, 300, {760, 260}},      // 1521/2, 781/3
        {{1920, 0, 1280, 1024}, 401, 301, {2359, 241}},  // 879/2 = 439, 723/3 = 241
        {{-1280, -200, 1280, 1024}, 400, 300, {-840, 41}},
        {{-1281, -7, 1279, 1000}, 400, 301, {-842, 226}},  // 879/2, 699/3
        // A dialog larger than the monitor: the negative room truncates toward zero.
        {{0, 0, 800, 600}, 801, 601, {0, 0}},            // -1/2 and -1/3 are 0
        {{0, 0, 800, 600}, 803, 605, {-1, -1}},          // -3/2 = -1, -5/3 = -1
        {{100, 50, 800, 600}, 1000, 1000, {0, -83}},     // -200/2, -400/3 = -133
        {{-500, -500, 100, 100}, 151, 170, {-525, -523}},
        {{0, 0, 0, 0}, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        const TPoint p = PlaceDialog(c.Monitor, c.Width, c.Height);
        EXPECT_EQ(p.X, c.Expected.X) << c.Monitor.Left << "," << c.Monitor.Top << " "
                                     << c.Monitor.Width << "x" << c.Monitor.Height;
        EXPECT_EQ(p.Y, c.Expected.Y) << c.Monitor.Left << "," << c.Monitor.Top << " "
                                     << c.Monitor.Width << "x" << c.Monitor.Height;
    }
}

TEST(PlaceDialog, DoesNotOverflowOnExtremeSizes)
{
    // Half the room is 1073741823, and added to a left edge of INT_MAX - 10 it no longer fits an
    // int. The expected result is INT_MAX itself, not a wrapped negative position.
    const TPoint p = PlaceDialog({INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}, 0, 0);
    EXPECT_EQ(p.X, INT_MAX);
    EXPECT_EQ(p.Y, INT_MAX);
}

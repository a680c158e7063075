// Where a dialog of the class library first stands: on the monitor of the active
// window, across that monitor's whole geometry (the panels' work area plays no
// part), by its outer size. A window of a known size is placed through the same
// code as the real dialogs, and its place is compared with numbers worked out by
// hand for each screen layout the tests run under.
#include "ScreenLayouts.h"
#include "vcl/Dialogs.h"

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(DialogPlacement, AWindowOfKnownSizeStandsWhereTheRuleSaysOnTheMonitorOfTheActiveWindow)
{
    SKIP_UNLESS_KNOWN_SCREEN_LAYOUT(layout);
    for (std::size_t i = 0; i < layout->Monitors.size(); ++i) {
        SCOPED_TRACE(std::string(layout->Name) + ", monitor " + std::to_string(i));
        const std::unique_ptr<QWidget> owner = screens::ActiveWindowOn(layout->Monitors[i].Geometry);
        ASSERT_NE(owner, nullptr) << "the owner window did not become active";
        ASSERT_EQ(DialogOwnerWindow(), owner.get());

        QDialog dialog(owner.get());
        dialog.resize(300, 200);
        PlaceDialogWhenShown(&dialog, DialogOwnerWindow());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.frameGeometry().size(), layout->ProbeOuterSize);
        EXPECT_EQ(dialog.frameGeometry().topLeft(), layout->ProbePlaces[i]);
    }
}

} // namespace

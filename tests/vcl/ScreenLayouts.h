// The screen layouts under which the dialog-placement tests run, written out by
// hand, and a window to make active on a chosen monitor. The same tests run on
// the offscreen platform's single screen, on two offscreen screens side by side
// (screens.json) and on an X server whose work area is smaller than its screen
// (place-on-x.sh): each run finds its layout here by the screens Qt reports.
#pragma once

#include <QApplication>
#include <QList>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace screens {

struct TMonitor {
    QRect Geometry;
    // The part that the desktop's panels leave free: not where dialogs go.
    QRect WorkArea;
};

struct TScreenLayout {
    const char* Name;
    std::vector<TMonitor> Monitors;
    // Outer size of a window whose inside is 300 x 200 (the frame the platform adds).
    QSize ProbeOuterSize;
    // Where the placement rule puts that window's frame, monitor by monitor, worked
    // out by hand from the monitor's corner: (width - outer width) / 2 across and
    // (height - outer height) / 3 down.
    std::vector<QPoint> ProbePlaces;
};

inline const std::vector<TScreenLayout>& KnownLayouts()
{
    static const std::vector<TScreenLayout> layouts = {
        // QT_QPA_PLATFORM=offscreen: one 800 x 800 screen; windows get a 2-pixel frame.
        {"one offscreen screen",
         {{QRect(0, 0, 800, 800), QRect(0, 0, 800, 800)}},
         QSize(304, 204),
         {QPoint(248, 198)}},
        // offscreen:configfile=screens.json: the primary screen on the left, a
        // larger one on its right.
        {"two offscreen screens side by side",
         {{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)},
          {QRect(1024, 0, 1280, 1024), QRect(1024, 0, 1280, 1024)}},
         QSize(304, 204),
         {QPoint(360, 188), QPoint(1512, 273)}},
        // Xvfb at 1024 x 768 with no window manager (no frames) and a work area
        // that leaves 100 pixels at the top and at the bottom to panels.
        {"an X screen with panels",
         {{QRect(0, 0, 1024, 768), QRect(0, 100, 1024, 568)}},
         QSize(300, 200),
         {QPoint(362, 189)}},
    };
    return layouts;
}

// The layout Qt reports now, or nullptr when it is none of the known ones.
inline const TScreenLayout* CurrentLayout()
{
    const QList<QScreen*> shown = QGuiApplication::screens();
    for (const TScreenLayout& layout : KnownLayouts()) {
        if (layout.Monitors.size() != static_cast<std::size_t>(shown.size()))
            continue;
        bool same = true;
        for (std::size_t i = 0; i < layout.Monitors.size(); ++i)
            same = same && shown[static_cast<qsizetype>(i)]->geometry() == layout.Monitors[i].Geometry
                   && shown[static_cast<qsizetype>(i)]->availableGeometry() == layout.Monitors[i].WorkArea;
        if (same)
            return &layout;
    }
    return nullptr;
}

// What the screens are, for the message of a run on an unknown layout.
inline std::string DescribeScreens()
{
    std::string text;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const QRect a = screen->availableGeometry();
        text += QStringLiteral(" [%1,%2 %3x%4, work area %5,%6 %7x%8]")
                    .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                    .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                    .toStdString();
    }
    return text;
}

// Where the rule puts a dialog of the given outer size on the monitor: a third of
// the room above it, the rest below, centred across.
inline QPoint RulePlace(const QRect& monitor, QSize outer)
{
    return {monitor.x() + (monitor.width() - outer.width()) / 2,
            monitor.y() + (monitor.height() - outer.height()) / 3};
}

// An ordinary window shown and made active inside the monitor, away from its
// corner, so that the dialogs opened next belong to it.
inline std::unique_ptr<QWidget> ActiveWindowOn(const QRect& monitor)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("owner"));
    window->setGeometry(monitor.x() + 40, monitor.y() + 150, 320, 240);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

} // namespace screens

// Skips the current test where the screens are none of the known layouts.
#define SKIP_UNLESS_KNOWN_SCREEN_LAYOUT(layout)                                                       \
    const screens::TScreenLayout* layout = screens::CurrentLayout();                                \
    if (!layout)                                                                                     \
        GTEST_SKIP() << "no places are written out for these screens:" << screens::DescribeScreens() \
                     << "; run on the offscreen platform or through place-on-x.sh"

// A top-level window's caption exactly as the program gives it, an empty one
// included. Qt's platform windows put the application's name in where a title
// is empty, which for a program named ".hidden" would show ".hidden" where the
// application title is empty; on X11 the empty name is written to the window
// itself, and on Wayland the empty title is sent to the window's toplevel after
// Qt's, each time the window is shown.
#pragma once

class QString;
class QWidget;

// Sets window's title to caption. An empty caption is also written to the
// native window's name properties (WM_NAME, _NET_WM_NAME), which creates the
// native window; call it once the window's flags and modality are set, before
// it is shown, and do not set its title again afterwards.
void SetWindowCaption(QWidget& window, const QString& caption);

// The font dialog component: Execute shows a modal dialog of our own with the
// component's font and, on OK, updates that font by what the user chose.
#pragma once

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

class QDialog;
class TFontDialogWindow;

// The font dialog. Execute is modal and shows Font(); on OK Font() takes what the
// user chose, by the rules in FontDialog.cpp; on Cancel it is left as it was.
class TFontDialog : public TComponent {
public:
    TFontDialog();
    ~TFontDialog();

    bool Execute();

    // Its own font: "MS Sans Serif", -11, regular, clWindowText, DEFAULT_CHARSET.
    TFont* Font() { return &FFont; }

    // Test hook: the dialog while Execute runs (nullptr otherwise).
    QDialog* ActiveDialog() const;

private:
    TFont FFont;
    TFontDialogWindow* FActiveDialog = nullptr;
};

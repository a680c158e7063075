// The common dialogs of the class library: choosing a file to open or to save
// under, and the placement rule that every dialog follows. Each is a component,
// not a widget: the Qt dialog exists only while Execute runs. The font and the
// find dialog have headers of their own, included here so that one header names
// every common dialog.
#pragma once

#include "vcl/Classes.h"
#include "vcl/FindDialog.h"
#include "vcl/FontDialog.h"

#include <QDialog>
#include <QPointer>

#include <string>

class QDialog;
class QFileDialog;
class QWidget;

// The window that a dialog belongs to and is placed over: the active window, or
// else the first visible main window of the program, or none.
QWidget* DialogOwnerWindow();
// Moves a dialog by the placement rule, using its outer size, onto the monitor of
// the owner window (the primary screen when there is none).
void PlaceDialogWidget(QWidget* dialog, QWidget* owner);
// Places the dialog now and again when it is shown, and once more if the window
// manager's frame, known only after the show, changes its outer size.
void PlaceDialogWhenShown(QWidget* dialog, QWidget* owner);

// Runs dialog modally at its place over owner, as active while it runs, then
// hands it to take before deleting it. The dialog is on the heap and guarded: a
// parent window that went away during the modal loop takes the dialog with it,
// and then nothing is taken. True where the dialog was accepted.
template <class TDialogWindow, class TActive, class TTake>
bool RunModalDialog(QPointer<TDialogWindow> dialog, QWidget* owner, TActive*& active, TTake take)
{
    PlaceDialogWhenShown(dialog, owner);
    active = dialog;
    const int result = dialog->exec();
    active = nullptr;
    if (!dialog)
        return false;
    take(*dialog);
    delete dialog.data();
    return result == QDialog::Accepted;
}

// The file dialog for opening. Execute is modal; FileName holds the chosen name
// and is offered again the next time. The name is the file's name on disk: the
// bytes that Qt means by it (QFile::encodeName, UTF-8), whatever the code page, or,
// for a listed file whose name is not valid UTF-8, that file's exact bytes.
class TOpenDialog : public TComponent {
public:
    TOpenDialog();
    virtual ~TOpenDialog();

    // Modal; true when the user pressed OK (FileName is then the chosen name).
    bool Execute();

    std::string FileName() const { return FFileName; }
    void SetFileName(const std::string& fileName) { FFileName = fileName; }
    // Empty: Qt's own default title for an open or a save dialog.
    std::string Title() const { return FTitle; }
    void SetTitle(const std::string& title) { FTitle = title; }

    // The longest path a chosen name may have, in characters.
    static constexpr int MaxPathLength = 259;

    // Test hook: the dialog while Execute runs (nullptr otherwise).
    QFileDialog* ActiveDialog() const { return FActiveDialog; }

protected:
    virtual bool IsSaveDialog() const { return false; }

private:
    std::string FFileName;
    std::string FTitle;
    QFileDialog* FActiveDialog = nullptr;
};

// The file dialog for saving: the same dialog in its save form. It keeps a name of
// its own, independent of any open dialog's.
class TSaveDialog : public TOpenDialog {
protected:
    bool IsSaveDialog() const override { return true; }
};

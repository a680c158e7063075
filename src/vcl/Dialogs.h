// The common dialogs of the class library: choosing a file to open or to save
// under, choosing a font, and the modeless find dialog. Each is a component, not a
// widget: the Qt dialog exists only while it is needed (the file and font dialogs
// during Execute) or from the first Execute on (the find dialog).
#pragma once

#include "core/CodePage.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

#include <QPoint>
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

// The file dialog for opening. Execute is modal; FileName holds the chosen name
// (bytes in the system code page) and is offered again the next time.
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

enum TFindOption : unsigned { frDown = 1, frWholeWord = 2, frMatchCase = 4 };
using TFindOptions = unsigned;   // a set of TFindOption bits

class TFindDialogWindow;

// The modeless find dialog. Execute shows it (or brings it to the front) and
// returns at once; Find Next stores the text and options and runs OnFind.
class TFindDialog : public TComponent {
public:
    TFindDialog();
    ~TFindDialog();

    // Shows the dialog, or brings it to the front when it is already shown.
    void Execute();
    // Closes it as Cancel would; it keeps its place and contents for next time.
    void CloseDialog();
    bool Visible() const;

    // At most 255 characters; bytes in CodePage().
    std::string FindText() const { return FFindText; }
    void SetFindText(const std::string& text);
    // The code page of FindText: the one of the text it searches, which is the
    // system's unless a memo holds another. It must outlive the dialog.
    const core::CodePage& CodePage() const { return *FCodePage; }
    void SetCodePage(const core::CodePage& codePage);
    // frDown at start.
    TFindOptions Options() const { return FOptions; }
    void SetOptions(TFindOptions options);

    // Find Next pressed, after the text and options are stored.
    TNotifyEvent OnFind;

    static constexpr int MaxFindTextLength = 255;

    // The dialog; nullptr before the first Execute.
    QDialog* Dialog() const;

private:
    friend class TFindDialogWindow;
    // The text and options now in the dialog's widgets, and back.
    void StoreFromDialog();
    void LoadIntoDialog();
    void FindNextPressed();
    void DialogClosed();

    std::string FFindText;
    const core::CodePage* FCodePage = &core::CodePage::System();
    TFindOptions FOptions = frDown;
    // Owned and deleted in the destructor; a parent window that goes first takes
    // it with it, which the guarded pointer notices.
    QPointer<TFindDialogWindow> FDialog;
    bool FPlaced = false;       // placed by the rule once
    bool FClosed = false;       // closed at least once: FClosedPos holds its place
    QPoint FClosedPos;
};

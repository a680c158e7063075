// The modeless find dialog component: the search text, its options, and the
// OnFind event that Find Next runs.
#pragma once

#include "core/CodePage.h"
#include "vcl/Classes.h"

#include <QPoint>
#include <QPointer>

#include <string>

class QDialog;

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

    // At most 255 characters; bytes in TCodePage().
    std::string FindText() const { return FFindText; }
    void SetFindText(const std::string& text);
    // The code page of FindText: the one of the text it searches, which is the
    // system's unless a memo holds another. It must outlive the dialog.
    const core::TCodePage& TCodePage() const { return *FCodePage; }
    void SetCodePage(const core::TCodePage& codePage);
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
    const core::TCodePage* FCodePage = &core::TCodePage::System();
    TFindOptions FOptions = frDown;
    // Owned and deleted in the destructor; a parent window that goes first takes
    // it with it, which the guarded pointer notices.
    QPointer<TFindDialogWindow> FDialog;
    bool FPlaced = false;       // placed by the rule once
    bool FClosed = false;       // closed at least once: FClosedPos holds its place
    QPoint FClosedPos;
};

// The modeless find dialog: a field for the search text, the whole-word and
// match-case options, the direction, Find Next and Cancel. It stays beside the
// main window while the user goes on editing, and keeps its place and contents
// from one showing to the next.
#include "vcl/FindDialog.h"

#include "vcl/Dialogs.h"
#include "vcl/Dispatch.h"
#include "vcl/SelectionKeeper.h"
#include "vcl/Strings.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Cuts a text to the longest search text without splitting a surrogate pair.
QString LimitFindText(QString text)
{
    if (text.size() > TFindDialog::MaxFindTextLength) {
        qsizetype length = TFindDialog::MaxFindTextLength;
        if (text.at(length - 1).isHighSurrogate())
            --length;
        text.truncate(length);
    }
    return text;
}

} // namespace

class TFindDialogWindow : public QDialog, public TMemoSelectionKeeper {
public:
    TFindDialogWindow(TFindDialog* component, QWidget* parent)
        : QDialog(parent), FComponent(component)
    {
        setWindowTitle(QStringLiteral("Find"));
        // A dialog's frame: a title and a close box, nothing to minimise or maximise.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowCloseButtonHint);
        auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
        FEdit = new QLineEdit(this);
        FEdit->setObjectName(QStringLiteral("findEdit"));
        FEdit->setMaxLength(TFindDialog::MaxFindTextLength);
        label->setBuddy(FEdit);

        FWholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), this);
        FWholeWord->setObjectName(QStringLiteral("wholeWord"));
        FMatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
        FMatchCase->setObjectName(QStringLiteral("matchCase"));

        auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
        FUp = new QRadioButton(QStringLiteral("&Up"), direction);
        FUp->setObjectName(QStringLiteral("up"));
        FDown = new QRadioButton(QStringLiteral("&Down"), direction);
        FDown->setObjectName(QStringLiteral("down"));
        FDown->setChecked(true);
        auto* directionLayout = new QHBoxLayout(direction);
        directionLayout->addWidget(FUp);
        directionLayout->addWidget(FDown);
        // Tab reaches the group at its checked button, as in the platform's
        // dialogs; the arrow keys move between the buttons of the group.
        for (QRadioButton* button : {FUp, FDown})
            connect(button, &QRadioButton::toggled, button, [button](bool checked) {
                button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
            });
        FUp->setFocusPolicy(Qt::ClickFocus);

        FFindNext = new QPushButton(QStringLiteral("&Find Next"), this);
        FFindNext->setObjectName(QStringLiteral("findNext"));
        FFindNext->setDefault(true);
        FFindNext->setEnabled(false);
        FCancel = new QPushButton(QStringLiteral("Cancel"), this);
        FCancel->setObjectName(QStringLiteral("cancel"));
        FCancel->setAutoDefault(false);

        auto* options = new QVBoxLayout;
        options->addStretch();
        options->addWidget(FWholeWord);
        options->addWidget(FMatchCase);

        auto* layout = new QGridLayout(this);
        layout->addWidget(label, 0, 0);
        layout->addWidget(FEdit, 0, 1, 1, 2);
        layout->addWidget(FFindNext, 0, 3);
        layout->addLayout(options, 1, 0, 1, 2);
        layout->addWidget(direction, 1, 2);
        layout->addWidget(FCancel, 1, 3, Qt::AlignTop);
        layout->setColumnStretch(1, 1);
        // Not resizable: it is a small box of fixed contents.
        layout->setSizeConstraint(QLayout::SetFixedSize);

        connect(FEdit, &QLineEdit::textChanged, this,
                [this](const QString& text) { FFindNext->setEnabled(!text.isEmpty()); });
        connect(FFindNext, &QPushButton::clicked, this, [this] { FComponent->FindNextPressed(); });
        connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    }

    // Cancel, Escape and the close box all end here.
    void reject() override
    {
        if (isVisible())
            FComponent->DialogClosed();
        QDialog::reject();
    }

    // The editing area keeps showing its selection while this is the active
    // window, so that the user sees what Find Next found.
    bool KeepsMemoSelectionVisible() const override { return true; }

    QString Text() const { return FEdit->text(); }
    void SetText(const QString& text) { FEdit->setText(LimitFindText(text)); }

    TFindOptions Options() const
    {
        TFindOptions options = 0;
        if (FDown->isChecked())
            options |= frDown;
        if (FWholeWord->isChecked())
            options |= frWholeWord;
        if (FMatchCase->isChecked())
            options |= frMatchCase;
        return options;
    }

    void SetOptions(TFindOptions options)
    {
        FDown->setChecked((options & frDown) != 0);
        FUp->setChecked((options & frDown) == 0);
        FWholeWord->setChecked((options & frWholeWord) != 0);
        FMatchCase->setChecked((options & frMatchCase) != 0);
    }

    void FocusText()
    {
        FEdit->setFocus(Qt::ActiveWindowFocusReason);
        FEdit->selectAll();
    }

private:
    TFindDialog* FComponent;
    QLineEdit* FEdit;
    QCheckBox* FWholeWord;
    QCheckBox* FMatchCase;
    QRadioButton* FUp;
    QRadioButton* FDown;
    QPushButton* FFindNext;
    QPushButton* FCancel;
};

TFindDialog::TFindDialog() = default;

TFindDialog::~TFindDialog()
{
    delete FDialog.data();
}

void TFindDialog::Execute()
{
    if (FDialog && FDialog->isVisible()) {
        FDialog->raise();
        FDialog->activateWindow();
        return;
    }

    QWidget* owner = DialogOwnerWindow();
    if (!FDialog) {
        // It belongs to the main window, so the window manager keeps it above it.
        QWidget* parent = owner;
        if (qobject_cast<QDialog*>(parent))
            parent = parent->parentWidget() ? parent->parentWidget()->window() : nullptr;
        FDialog = new TFindDialogWindow(this, parent);
    }

    LoadIntoDialog();
    if (FClosed) {
        FDialog->move(FClosedPos);
    } else if (!FPlaced) {
        PlaceDialogWhenShown(FDialog, owner);
        FPlaced = true;
    }
    FDialog->show();
    FDialog->raise();
    FDialog->activateWindow();
    FDialog->FocusText();
}

void TFindDialog::CloseDialog()
{
    if (FDialog && FDialog->isVisible())
        FDialog->reject();
}

bool TFindDialog::Visible() const
{
    return FDialog && FDialog->isVisible();
}

void TFindDialog::SetFindText(const std::string& text)
{
    FFindText = ToCodePage(LimitFindText(FromCodePage(text, *FCodePage)), *FCodePage);
    if (FDialog)
        FDialog->SetText(FromCodePage(FFindText, *FCodePage));
}

void TFindDialog::SetCodePage(const core::TCodePage& codePage)
{
    // The characters stay what the user sees; only their bytes change.
    const QString text = FromCodePage(FFindText, *FCodePage);
    FCodePage = &codePage;
    FFindText = ToCodePage(text, *FCodePage);
}

void TFindDialog::SetOptions(TFindOptions options)
{
    FOptions = options & (frDown | frWholeWord | frMatchCase);
    if (FDialog)
        FDialog->SetOptions(FOptions);
}

QDialog* TFindDialog::Dialog() const
{
    return FDialog.data();
}

void TFindDialog::StoreFromDialog()
{
    FFindText = ToCodePage(FDialog->Text(), *FCodePage);
    FOptions = FDialog->Options();
}

void TFindDialog::LoadIntoDialog()
{
    FDialog->SetText(FromCodePage(FFindText, *FCodePage));
    FDialog->SetOptions(FOptions);
}

void TFindDialog::FindNextPressed()
{
    StoreFromDialog();
    DispatchEvent(OnFind, this);
}

void TFindDialog::DialogClosed()
{
    // What was left in it comes back with it, at the place where it was closed.
    StoreFromDialog();
    FClosedPos = FDialog->pos();
    FClosed = true;
}

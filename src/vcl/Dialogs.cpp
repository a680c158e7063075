// The open and save dialogs, and what every dialog of the class library shares:
// the window a dialog belongs to and the rule that places it on the screen.
#include "vcl/Dialogs.h"

#include "core/CodePage.h"
#include "core/Rules.h"
#include "vcl/Strings.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStringList>

namespace {

bool IsOrdinaryWindow(const QWidget* widget)
{
    if (!widget || !widget->isWindow() || !widget->isVisible())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
        && type != Qt::Desktop;
}

// The program's main window: the first shown main window, else the first shown
// window that is not a dialog.
QWidget* MainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (IsOrdinaryWindow(window) && qobject_cast<QMainWindow*>(window))
            return window;
    for (QWidget* window : windows)
        if (IsOrdinaryWindow(window) && !qobject_cast<QDialog*>(window))
            return window;
    return nullptr;
}

QScreen* ScreenOf(QWidget* owner)
{
    if (owner && owner->screen())
        return owner->screen();
    return QGuiApplication::primaryScreen();
}

void MoveByRule(QWidget* dialog, QWidget* owner, QSize outerSize)
{
    QScreen* screen = ScreenOf(owner);
    if (!screen)
        return;
    const QRect monitor = screen->geometry();
    const core::Point place = core::PlaceDialog(
        core::Rect{monitor.x(), monitor.y(), monitor.width(), monitor.height()},
        outerSize.width(), outerSize.height());
    // move() positions a window's frame, so the frame lands where the rule says.
    dialog->move(place.X, place.Y);
}

// Keeps a dialog where the rule puts it across its show: Qt would otherwise
// centre it over its parent, and on X11 the frame's size is known only after the
// window manager has framed it.
class TDialogPlacer : public QObject {
public:
    TDialogPlacer(QWidget* dialog, QWidget* owner)
        : QObject(dialog), FDialog(dialog), FOwner(owner)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != FDialog)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            Place();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // Only the frame's margins count: a size changed by the user is theirs.
            if (FPlaced && FDialog->frameGeometry().size() != FPlacedSize
                && FDialog->size() == FPlacedClientSize) {
                // The frame arrived: one more placement with the true outer size,
                // and then the dialog is the user's to move.
                Place();
                Finish();
            }
            break;
        case QEvent::Hide:
            Finish();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Place()
    {
        FPlacedSize = FDialog->frameGeometry().size();
        FPlacedClientSize = FDialog->size();
        MoveByRule(FDialog, FOwner, FPlacedSize);
        FPlaced = true;
    }

    void Finish()
    {
        FDialog->removeEventFilter(this);
        deleteLater();
    }

    QWidget* FDialog;
    QPointer<QWidget> FOwner;
    QSize FPlacedSize;
    QSize FPlacedClientSize;
    bool FPlaced = false;
};

// The widget file dialog, refusing a chosen name longer than the longest path.
class TFileDialogWindow : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !QFileInfo(files.first()).isDir()) {
            // Characters, not UTF-16 units: a name is never cut, so it is counted
            // the way the user sees it.
            const qsizetype length = files.first().toUcs4().size();
            if (length > TOpenDialog::MaxPathLength) {
                QMessageBox::warning(this, windowTitle(),
                    QStringLiteral("The file name is too long: at most %1 characters.")
                        .arg(TOpenDialog::MaxPathLength));
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

QWidget* DialogOwnerWindow()
{
    QWidget* active = QApplication::activeWindow();
    if (IsOrdinaryWindow(active))
        return active;
    return MainWindow();
}

void PlaceDialogWidget(QWidget* dialog, QWidget* owner)
{
    // Before the first show a window has the size Qt is about to give it.
    if (!dialog->isVisible() && !dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    MoveByRule(dialog, owner, dialog->frameGeometry().size());
}

void PlaceDialogWhenShown(QWidget* dialog, QWidget* owner)
{
    PlaceDialogWidget(dialog, owner);
    new TDialogPlacer(dialog, owner);
}

TOpenDialog::TOpenDialog() = default;

TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute()
{
    QWidget* owner = DialogOwnerWindow();
    // On the heap and guarded: a parent window that went away during the modal
    // loop would take the dialog with it.
    QPointer<TFileDialogWindow> dialog = new TFileDialogWindow(owner);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setAcceptMode(IsSaveDialog() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile in both forms: a name that does not exist, even in a folder that
    // does not exist, is returned as typed; opening it fails later with its error.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QString());
    dialog->setSizeGripEnabled(true);
    // No filter list: every file is shown, and the type box, which would offer
    // only "All Files", is left out.
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
        if (QWidget* child = dialog->findChild<QWidget*>(QString::fromLatin1(name)))
            child->hide();
    if (!FTitle.empty())
        dialog->setWindowTitle(FromCodePage(FTitle, core::CodePage::System(), true));
    if (!FFileName.empty())
        dialog->selectFile(FromCodePage(FFileName, core::CodePage::System()));

    PlaceDialogWhenShown(dialog, owner);
    FActiveDialog = dialog;
    const int result = dialog->exec();
    FActiveDialog = nullptr;
    if (!dialog)
        return false;
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return false;
    if (files.isEmpty())
        return false;
    FFileName = ToCodePage(files.first(), core::CodePage::System());
    return true;
}

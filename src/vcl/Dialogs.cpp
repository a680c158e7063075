// The open and save dialogs, and what every dialog of the class library shares:
// the window a dialog belongs to and the rule that places it on the screen.
#include "vcl/Dialogs.h"

#include "core/CodePage.h"
#include "core/DialogPlacement.h"
#include "vcl/FileIconProvider.h"
#include "vcl/Strings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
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
    const core::TPoint place = core::PlaceDialog(
        core::TRect{monitor.x(), monitor.y(), monitor.width(), monitor.height()},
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

// The widget file dialog, taking a typed name as it was typed and refusing a chosen
// name longer than the longest path.
class TFileDialogWindow : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The name the user chose: the typed one where Qt would have split it.
    QString ChosenName() const
    {
        if (!FTypedName.isEmpty())
            return FTypedName;
        const QStringList files = selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    }

    void accept() override
    {
        // Qt reads a '"' in the name field as the quotes around several names, so
        // q"uo'te.txt would come back as uo'te.txt. One file at a time is chosen
        // here, so the field holds one name, quotes and all.
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = field ? field->text() : QString();
        QString name;
        if (typed.contains(QLatin1Char('"'))) {
            name = QDir::isAbsolutePath(typed) ? typed : directory().absoluteFilePath(typed);
            if (QFileInfo(name).isDir()) {
                setDirectory(name);
                field->clear();
                return;
            }
        } else {
            const QStringList files = selectedFiles();
            if (!files.isEmpty() && !QFileInfo(files.first()).isDir())
                name = files.first();
        }
        if (!name.isEmpty()) {
            // Characters, not UTF-16 units: a name is never cut, so it is counted
            // the way the user sees it.
            const qsizetype length = name.toUcs4().size();
            if (length > TOpenDialog::MaxPathLength) {
                QMessageBox::warning(this, windowTitle(),
                    QStringLiteral("The file name is too long: at most %1 characters.")
                        .arg(TOpenDialog::MaxPathLength));
                return;
            }
        }
        if (typed.contains(QLatin1Char('"'))) {
            // Qt's own accept would act on the split names: the dialog asks nothing
            // of a chosen name anyway, so it just closes with this one.
            FTypedName = name;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    QString FTypedName;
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
    // Outlives the dialog, whose model asks it from a thread of its own.
    TFileIconProvider iconProvider;
    // On the heap and guarded: a parent window that went away during the modal
    // loop would take the dialog with it.
    QPointer<TFileDialogWindow> dialog = new TFileDialogWindow(owner);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Set before anything is listed, so that no listed file is ever opened.
    dialog->setIconProvider(&iconProvider);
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
        dialog->setWindowTitle(FromCodePage(FTitle, core::TCodePage::System(), true));
    if (!FFileName.empty())
        dialog->selectFile(QFile::decodeName(QByteArray::fromStdString(FFileName)));

    PlaceDialogWhenShown(dialog, owner);
    FActiveDialog = dialog;
    const int result = dialog->exec();
    FActiveDialog = nullptr;
    if (!dialog)
        return false;
    const QString chosen = dialog->ChosenName();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return false;
    if (chosen.isEmpty())
        return false;
    // The bytes the dialog means by the name, which are the file's name on disk;
    // only a message that shows the name turns it into the code page.
    FFileName = QFile::encodeName(chosen).toStdString();
    return true;
}

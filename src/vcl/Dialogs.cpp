// The open and save dialogs, and what every dialog of the class library shares:
// the window a dialog belongs to and the rule that places it on the screen.
#include "vcl/Dialogs.h"

#include "core/CodePage.h"
#include "core/DialogPlacement.h"
#include "vcl/FileIconProvider.h"
#include "vcl/FileNames.h"
#include "vcl/Strings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTreeView>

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

// The widget file dialog, taking a typed name as it was typed, listing the files
// whose names Qt cannot decode and returning such a file's exact name, and refusing
// a chosen name longer than the longest path. Names are QStrings in which an
// undecodable byte is the program's mark for it (see FileNames.h).
class TFileDialogWindow : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Puts the rows of the undecodable names into the views. Called once the
    // dialog is set up and before anything is offered.
    void AddUndecodedNames()
    {
        FNames = new TUndecodedNamesModel(this);
        setProxyModel(FNames);
        auto* list = findChild<QListView*>(QStringLiteral("listView"));
        auto* tree = findChild<QTreeView*>(QStringLiteral("treeView"));
        // Both views share one selection model, which setProxyModel made anew.
        if (QItemSelectionModel* selection = list ? list->selectionModel() : nullptr)
            connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
        // Qt would take an added row, which has no file of its own in Qt's model,
        // for the list of drives and go there: such a row is chosen instead.
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list), static_cast<QAbstractItemView*>(tree)}) {
            if (view && disconnect(view, SIGNAL(activated(QModelIndex)), this, SLOT(_q_enterDirectory(QModelIndex))))
                connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { Activated(index); });
        }
    }

    // Offers a name that Qt cannot decode: its folder is shown and the field holds
    // the name as shown, which stands for the exact name while it is unchanged.
    void OfferUndecodedName(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        FOffered = path;
        FOfferedFolder = slash > 0 ? path.left(slash) : QStringLiteral("/");
        FOfferedShown = ShownName(path.mid(slash + 1));
        selectFile(ShownName(path));
        if (QLineEdit* field = NameField())
            field->setText(FOfferedShown);
    }

    // The name the user chose: the typed one where Qt would have split it, or the
    // exact name of an undecodable file that was picked or offered.
    QString ChosenName() const
    {
        if (!FTypedName.isEmpty())
            return FTypedName;
        const QStringList files = selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    }

    void accept() override
    {
        QLineEdit* field = NameField();
        const QString typed = field ? field->text() : QString();
        const QString undecoded = UndecodedName(typed);
        if (!undecoded.isEmpty()) {
            // Qt's accept knows no such file: the dialog asks nothing of a chosen
            // name anyway, so it closes with the exact one.
            if (!RefuseLongName(ShownName(undecoded))) {
                FTypedName = undecoded;
                QDialog::accept();
            }
            return;
        }
        // Qt reads a '"' in the name field as the quotes around several names, so
        // q"uo'te.txt would come back as uo'te.txt. One file at a time is chosen
        // here, so the field holds one name, quotes and all.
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
        if (!name.isEmpty() && RefuseLongName(name))
            return;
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
    QLineEdit* NameField() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    // True, after saying so, when the name is longer than the longest path.
    bool RefuseLongName(const QString& name)
    {
        // Characters, not UTF-16 units: a name is never cut, so it is counted
        // the way the user sees it.
        if (name.toUcs4().size() <= TOpenDialog::MaxPathLength)
            return false;
        QMessageBox::warning(this, windowTitle(),
            QStringLiteral("The file name is too long: at most %1 characters.").arg(TOpenDialog::MaxPathLength));
        return true;
    }

    // The exact name that the field's text stands for: the undecodable file picked
    // in the list, or the one offered, while the field shows it unchanged; empty
    // for any other text, which is taken as typed.
    QString UndecodedName(const QString& typed) const
    {
        if (typed.isEmpty())
            return QString();
        if (!FPicked.isEmpty() && typed == FPickedShown)
            return FPicked;
        if (!FOffered.isEmpty() && typed == FOfferedShown && QDir(FOfferedFolder) == directory())
            return FOffered;
        return QString();
    }

    void SelectionChanged()
    {
        FPicked.clear();
        auto* list = findChild<QListView*>(QStringLiteral("listView"));
        if (!list || !FNames)
            return;
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        for (const QModelIndex& row : rows)
            if (FNames->IsAdded(row)) {
                FPicked = FNames->AddedPath(row);
                FPickedShown = row.data(QFileSystemModel::FileNameRole).toString();
            }
        // Qt takes a row that is not in its model for a folder and leaves the
        // field alone; the field gets the name as Qt gives it for its own rows.
        QLineEdit* field = NameField();
        if (!FPicked.isEmpty() && field && field->isVisible() && !field->hasFocus())
            field->setText(FPickedShown);
    }

    void Activated(const QModelIndex& index)
    {
        if (FNames && FNames->IsAdded(index)) {
            if (QLineEdit* field = NameField(); field && !FPicked.isEmpty())
                field->setText(FPickedShown);
            accept();
            return;
        }
        QMetaObject::invokeMethod(this, "_q_enterDirectory", Q_ARG(QModelIndex, index));
    }

    QString FTypedName;
    TUndecodedNamesModel* FNames = nullptr;
    QString FPicked;        // the picked undecodable file's path, with marks
    QString FPickedShown;   // its name as the field shows it
    QString FOffered;       // the offered undecodable name's path, with marks
    QString FOfferedFolder;
    QString FOfferedShown;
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
    dialog->AddUndecodedNames();
    if (!FFileName.empty()) {
        if (IsDecodableName(FFileName))
            dialog->selectFile(QFile::decodeName(QByteArray::fromStdString(FFileName)));
        else
            dialog->OfferUndecodedName(NameFromBytes(FFileName));
    }

    QString chosen;
    if (!RunModalDialog(dialog, owner, FActiveDialog,
                        [&](TFileDialogWindow& window) { chosen = window.ChosenName(); }))
        return false;
    if (chosen.isEmpty())
        return false;
    // The bytes the dialog means by the name, which are the file's name on disk
    // (QFile::encodeName for a name Qt can hold, every marked byte as itself for
    // one it cannot); only a message that shows the name turns it into the code
    // page.
    FFileName = NameToBytes(chosen);
    return true;
}

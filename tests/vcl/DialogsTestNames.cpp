// Tests of file names that are not valid UTF-8 in the open and save dialogs: the
// codec that keeps their bytes, the rows the dialogs list for them (Qt's own model
// leaves them out), and that a picked or offered one comes back as its exact bytes,
// which open and save that very file. The modal dialog is driven from a timer that
// runs inside Execute, with the mouse and keys of QTest.
#include "vcl/Dialogs.h"
#include "vcl/FileNames.h"
#include "vcl/Memo.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QChar Fffd(QChar::ReplacementCharacter);

struct TNameCase {
    const char* Label;
    std::string Bytes;
    bool Decodable;
    QString Shown;
};

// Undecodable bytes of every kind: stray bytes, a Latin-1 letter, an encoded
// surrogate and an overlong form (both invalid in UTF-8), a cut sequence, and a
// valid character whose low surrogate lies where the marks are (U+1F4AF).
const TNameCase NameCases[] = {
    {"ascii", "plain.txt", true, QStringLiteral("plain.txt")},
    {"two_stray_bytes", "b\xFF\xFE.txt", false, QStringLiteral("b") + Fffd + Fffd + QStringLiteral(".txt")},
    {"latin1_letter", "caf\xE9.txt", false, QStringLiteral("caf") + Fffd + QStringLiteral(".txt")},
    {"encoded_surrogate", "s\xED\xA0\x80", false, QStringLiteral("s") + Fffd + Fffd + Fffd},
    {"overlong_slash", "o\xC0\xAF", false, QStringLiteral("o") + Fffd + Fffd},
    {"cut_sequence", "cut\xE2\x82", false, QStringLiteral("cut") + Fffd + Fffd},
    {"pair_in_the_marks_range", "\xF0\x9F\x92\xAF.txt", true, QString::fromUtf8("\xF0\x9F\x92\xAF.txt")},
    {"pair_beside_a_stray_byte", "\xFF\xF0\x9F\x92\xAF\xFF", false,
     Fffd + QString::fromUtf8("\xF0\x9F\x92\xAF") + Fffd},
};

TEST(FileNameCodec, KeepsEveryByteAndShowsEachUndecodableOneAsAReplacementCharacter)
{
    for (const TNameCase& c : NameCases) {
        SCOPED_TRACE(c.Label);
        const QString marked = NameFromBytes(c.Bytes);
        EXPECT_EQ(NameToBytes(marked), c.Bytes);
        EXPECT_EQ(ShownName(marked), c.Shown);
        EXPECT_EQ(IsDecodableName(c.Bytes), c.Decodable);
        if (c.Decodable) {
            EXPECT_EQ(marked, QString::fromUtf8(c.Bytes.data(), c.Bytes.size())) << "a valid name is not itself";
        }
    }
}

// Runs action once the modal loop of the dialog about to be executed is running.
void WhenModal(std::function<void()> action)
{
    QTimer::singleShot(0, qApp, std::move(action));
}

// Lets the dialog work (its model lists on a thread) until ready() or a long
// limit: a listing that never comes fails the test, it does not hang it.
bool WaitFor(const std::function<bool()>& ready)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

// The view the dialog shows: its list, or its detail view (both show one model).
QAbstractItemView* ListView(QFileDialog* dialog)
{
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (list && list->isVisible())
        return list;
    return dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
}
QLineEdit* NameField(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

QPushButton* AcceptButton(QFileDialog* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box)
        return nullptr;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// The names the list view shows in its folder.
QStringList ListedNames(QFileDialog* dialog)
{
    QStringList names;
    QAbstractItemView* view = ListView(dialog);
    if (!view || !view->model())
        return names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    return names;
}

QModelIndex ListedRow(QFileDialog* dialog, const QString& shown)
{
    QAbstractItemView* view = ListView(dialog);
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
        if (index.data().toString() == shown)
            return index;
    }
    return QModelIndex();
}

// How the user chooses a listed file.
enum class TPick { ClickThenAcceptButton, DoubleClick, ClickThenEnter, TypeAheadThenEnter };

// Picks the row as the user would; returns what the name field showed once the
// row was selected (by a click, or by typing its first letters in the view).
QString Pick(QFileDialog* dialog, const QModelIndex& row, TPick how)
{
    QAbstractItemView* view = ListView(dialog);
    view->scrollTo(row);
    const QPoint at = view->visualRect(row).center();
    // A click on the list takes the focus there, which the offscreen platform's
    // synthetic click does not do by itself.
    view->setFocus(Qt::MouseFocusReason);
    if (how == TPick::TypeAheadThenEnter)
        QTest::keyClicks(view, row.data().toString().left(3));
    else
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    const QString field = NameField(dialog)->text();
    switch (how) {
    case TPick::ClickThenAcceptButton:
        if (QPushButton* accept = AcceptButton(dialog); accept && accept->isEnabled())
            accept->click();
        break;
    case TPick::DoubleClick:
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        break;
    case TPick::ClickThenEnter:
    case TPick::TypeAheadThenEnter:
        QTest::keyClick(view, Qt::Key_Return);
        break;
    }
    return field;
}

// A folder holding files with an undecodable name, a Latin-1 one and a valid one,
// and a folder and a hidden file with undecodable names, written by their bytes.
class UndecodedNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FBytes = QFile::encodeName(FDir.path()).toStdString();
        Write(Invalid, "stray bytes");
        Write(Latin1, "latin-1");
        Write(Valid, "valid");
        Write(".h\xFF", "hidden");
        ASSERT_EQ(::mkdir((FBytes + "/d\xFF").c_str(), 0700), 0);
    }

    // QTemporaryDir cannot remove what Qt cannot name: the names go by their bytes.
    void TearDown() override { RemoveInside(FBytes); }

    static void RemoveInside(const std::string& folder)
    {
        for (const std::string& name : NamesIn(folder)) {
            const std::string path = folder + "/" + name;
            if (::unlink(path.c_str()) != 0) {
                RemoveInside(path);
                ::rmdir(path.c_str());
            }
        }
    }

    void Write(const std::string& name, const std::string& text) const
    {
        const int fd = ::open((FBytes + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }

    // The names in the folder, as readdir gives their bytes.
    std::set<std::string> NamesOnDisk() const { return NamesIn(FBytes); }

    static std::set<std::string> NamesIn(const std::string& folder)
    {
        std::set<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.insert(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

    // Executes the dialog in the folder, waits until the undecodable file is
    // listed, notes what is listed and runs choose.
    bool ExecuteListed(TOpenDialog& component, const std::function<void(QFileDialog*)>& choose)
    {
        WhenModal([&] {
            QFileDialog* dialog = component.ActiveDialog();
            if (!dialog)
                return;
            dialog->setDirectory(FDir.path());
            const QString latin1Shown = QStringLiteral("caf") + Fffd + QStringLiteral(".txt");
            const QString validShown = QString::fromStdString(Valid);
            if (!WaitFor([&] {
                    const QStringList listed = ListedNames(dialog);
                    return listed.contains(latin1Shown) && listed.contains(InvalidShown) && listed.contains(validShown);
                })) {
                FListed = ListedNames(dialog);
                dialog->reject();
                return;
            }
            FListed = ListedNames(dialog);
            choose(dialog);
            if (dialog->isVisible()) {
                FLeftOpen = true;
                dialog->reject();
            }
        });
        return component.Execute();
    }

    const std::string Invalid = "b\xFF\xFE.txt";
    const std::string Latin1 = "caf\xE9.txt";
    const std::string Valid = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x92\xAF.txt";  // "été 💯.txt"
    const QString InvalidShown = QStringLiteral("b") + Fffd + Fffd + QStringLiteral(".txt");

    QTemporaryDir FDir;
    std::string FBytes;
    QStringList FListed;
    bool FLeftOpen = false;
};

TEST_F(UndecodedNames, BothDialogsListEveryFileOnceAndNoFolderQtCannotEnter)
{
    TOpenDialog open;
    TSaveDialog save;
    for (TOpenDialog* component : {&open, static_cast<TOpenDialog*>(&save)}) {
        FListed.clear();
        ExecuteListed(*component, [](QFileDialog* dialog) { dialog->reject(); });
        QStringList expected{InvalidShown, QStringLiteral("caf") + Fffd + QStringLiteral(".txt"),
                             QString::fromStdString(Valid)};
        for (const QString& name : expected)
            EXPECT_EQ(FListed.count(name), 1) << name.toStdString() << " in " << FListed.join(u'|').toStdString();
        // The folder Qt could not go into and the hidden file are left out, as Qt
        // leaves hidden files out by default.
        EXPECT_FALSE(FListed.contains(QStringLiteral("d") + Fffd));
        EXPECT_FALSE(FListed.contains(QStringLiteral(".h") + Fffd));
        EXPECT_EQ(FListed.size(), 3) << FListed.join(u'|').toStdString();
    }
}

struct TPickCase {
    const char* Label;
    TPick How;
    const char* Name;      // the file picked, by its bytes
    const char* Content;
};

void PrintTo(const TPickCase& c, std::ostream* out) { *out << c.Label; }

class UndecodedNamePick : public UndecodedNames, public ::testing::WithParamInterface<TPickCase> {};

TEST_P(UndecodedNamePick, OpenReturnsTheExactBytesAndReadsThatFile)
{
    const TPickCase& c = GetParam();
    const QString shown = ShownName(NameFromBytes(c.Name));
    QString field;
    TOpenDialog open;
    const bool executed = ExecuteListed(open, [&](QFileDialog* dialog) {
        const QModelIndex row = ListedRow(dialog, shown);
        ASSERT_TRUE(row.isValid());
        field = Pick(dialog, row, c.How);
    });
    EXPECT_EQ(field, shown) << "the name field does not show the picked name";
    ASSERT_TRUE(executed) << "listed: " << FListed.join(u'|').toStdString();
    EXPECT_FALSE(FLeftOpen);
    EXPECT_EQ(open.FileName(), FBytes + "/" + c.Name);

    TMemo memo(nullptr);
    memo.Lines()->LoadFromFile(open.FileName());
    EXPECT_EQ(memo.Text(), c.Content);
}

INSTANTIATE_TEST_SUITE_P(FileDialog, UndecodedNamePick, ::testing::Values(
    TPickCase{"click_then_accept_button", TPick::ClickThenAcceptButton, "b\xFF\xFE.txt", "stray bytes"},
    TPickCase{"double_click", TPick::DoubleClick, "caf\xE9.txt", "latin-1"},
    TPickCase{"click_then_enter", TPick::ClickThenEnter, "b\xFF\xFE.txt", "stray bytes"},
    TPickCase{"type_ahead_then_enter", TPick::TypeAheadThenEnter, "caf\xE9.txt", "latin-1"},
    TPickCase{"valid_name_double_click", TPick::DoubleClick, "\xC3\xA9t\xC3\xA9 \xF0\x9F\x92\xAF.txt", "valid"}),
    [](const ::testing::TestParamInfo<TPickCase>& info) { return std::string(info.param.Label); });

TEST_F(UndecodedNames, SaveAsOverAnUndecodableNameWritesThatFileAndOffersItAgain)
{
    TSaveDialog save;
    const bool executed = ExecuteListed(save, [&](QFileDialog* dialog) {
        const QModelIndex row = ListedRow(dialog, InvalidShown);
        ASSERT_TRUE(row.isValid());
        Pick(dialog, row, TPick::ClickThenAcceptButton);
    });
    ASSERT_TRUE(executed) << "listed: " << FListed.join(u'|').toStdString();
    ASSERT_EQ(save.FileName(), FBytes + "/" + Invalid);

    TMemo memo(nullptr);
    memo.SetText("saved over");
    memo.Lines()->SaveToFile(save.FileName());
    const std::set<std::string> expected{Invalid, Latin1, Valid, ".h\xFF", "d\xFF"};
    EXPECT_EQ(NamesOnDisk(), expected) << "the save made a file of another name";
    TMemo check(nullptr);
    check.Lines()->LoadFromFile(FBytes + "/" + Invalid);
    EXPECT_EQ(check.Text(), "saved over");

    // Offered next time as shown; accepted unchanged it is the same file, while a
    // name typed over it is taken as typed.
    QString offered;
    WhenModal([&] {
        QFileDialog* dialog = save.ActiveDialog();
        offered = NameField(dialog)->text();
        AcceptButton(dialog)->click();
        if (dialog->isVisible())
            dialog->reject();
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(offered, InvalidShown);
    EXPECT_EQ(save.FileName(), FBytes + "/" + Invalid);

    WhenModal([&] {
        QFileDialog* dialog = save.ActiveDialog();
        NameField(dialog)->setText(QStringLiteral("typed.txt"));
        AcceptButton(dialog)->click();
        if (dialog->isVisible())
            dialog->reject();
    });
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName(), FBytes + "/typed.txt");
}

TEST_F(UndecodedNames, ADoubleClickOnAFolderStillGoesThereAndListsItsOwnUndecodableNames)
{
    ASSERT_EQ(::mkdir((FBytes + "/sub").c_str(), 0700), 0);
    Write("sub/in\xFF", "inside");
    TOpenDialog open;
    QStringList inside;
    QString folder;
    ExecuteListed(open, [&](QFileDialog* dialog) {
        if (!WaitFor([&] { return ListedRow(dialog, QStringLiteral("sub")).isValid(); }))
            return;
        QAbstractItemView* view = ListView(dialog);
        const QModelIndex row = ListedRow(dialog, QStringLiteral("sub"));
        view->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        WaitFor([&] { return ListedNames(dialog).contains(QStringLiteral("in") + Fffd); });
        inside = ListedNames(dialog);
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_EQ(folder, FDir.path() + QStringLiteral("/sub"));
    EXPECT_EQ(inside, QStringList{QStringLiteral("in") + Fffd});
}

TEST_F(UndecodedNames, APickedNameStaysPickedWhileTheFolderChanges)
{
    TOpenDialog open;
    bool listed = false;
    QString selected;
    const bool executed = ExecuteListed(open, [&](QFileDialog* dialog) {
        QAbstractItemView* view = ListView(dialog);
        const QModelIndex row = ListedRow(dialog, InvalidShown);
        ASSERT_TRUE(row.isValid());
        view->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        // Files that Qt lists and sorts in before the added rows, and one more
        // added row, while the undecodable file is picked.
        Write("a-new.txt", "");
        Write("0-new.txt", "");
        Write("a\xFF", "");
        listed = WaitFor([&] {
            const QStringList names = ListedNames(dialog);
            return names.contains(QStringLiteral("a-new.txt")) && names.contains(QStringLiteral("0-new.txt"))
                && names.contains(QStringLiteral("a") + Fffd);
        });
        QTest::qWait(300);
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        selected = rows.isEmpty() ? QString() : rows.first().data().toString();
        AcceptButton(dialog)->click();
    });
    EXPECT_TRUE(listed);
    EXPECT_EQ(selected, InvalidShown) << "the picked row lost its selection";
    ASSERT_TRUE(executed);
    EXPECT_EQ(open.FileName(), FBytes + "/" + Invalid);
}

// What the dialog's filters do to Qt's rows they do to the added ones: hidden
// files come and go with the hidden flag, and a name that no name filter matches
// is left out (the dialog's default here) or, where the model is told to, greyed.
TEST_F(UndecodedNames, TheAddedRowsFollowTheDialogsFilters)
{
    const QString hidden = QStringLiteral(".h") + Fffd;
    const QString latin1 = QStringLiteral("caf") + Fffd + QStringLiteral(".txt");
    bool hiddenShown = false;
    bool hiddenGoneAgain = false;
    bool leftOut = false;
    bool greyed = false;
    TOpenDialog open;
    ExecuteListed(open, [&](QFileDialog* dialog) {
        dialog->setFilter(dialog->filter() | QDir::Hidden);
        hiddenShown = WaitFor([&] { return ListedNames(dialog).contains(hidden); });
        dialog->setFilter(dialog->filter() & ~QDir::Hidden);
        hiddenGoneAgain = WaitFor([&] { return !ListedNames(dialog).contains(hidden); });

        const auto enabled = [&](const QString& name) {
            const QModelIndex row = ListedRow(dialog, name);
            return row.isValid() && (row.flags() & Qt::ItemIsEnabled);
        };
        dialog->setNameFilter(QStringLiteral("b*"));
        leftOut = WaitFor([&] { return !ListedRow(dialog, latin1).isValid() && enabled(InvalidShown); });
        auto* proxy = qobject_cast<QAbstractProxyModel*>(ListView(dialog)->model());
        if (auto* files = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr) {
            files->setNameFilterDisables(true);
            greyed = WaitFor([&] {
                return ListedRow(dialog, latin1).isValid() && !enabled(latin1) && enabled(InvalidShown);
            });
        }
        dialog->reject();
    });
    EXPECT_TRUE(hiddenShown) << "listed: " << FListed.join(u'|').toStdString();
    EXPECT_TRUE(hiddenGoneAgain);
    EXPECT_TRUE(leftOut);
    EXPECT_TRUE(greyed);
}

TEST_F(UndecodedNames, AFileThatAppearsWhileTheDialogIsOpenIsListed)
{
    TOpenDialog open;
    bool appeared = false;
    ExecuteListed(open, [&](QFileDialog* dialog) {
        Write("new\xFF", "new");
        appeared = WaitFor([&] { return ListedNames(dialog).contains(QStringLiteral("new") + Fffd); });
        dialog->reject();
    });
    EXPECT_TRUE(appeared) << "listed: " << FListed.join(u'|').toStdString();
}

} // namespace

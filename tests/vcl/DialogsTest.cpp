// Tests of the open and save dialogs: the name each one offers and returns, what
// it accepts as typed, the refusal of an over-long name, its title, and where it
// is placed. The modal dialog is driven from a timer that runs inside Execute.
#include "ScreenLayouts.h"
#include "vcl/Dialogs.h"
#include "vcl/Strings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

// Runs action once the modal loop of the dialog about to be executed is running.
void WhenModal(std::function<void()> action)
{
    // A zero timer fires only from a running event loop, so the action must be queued before
    // Execute, which blocks until the dialog closes.
    QTimer::singleShot(0, qApp, std::move(action));
}

// The bytes of a name as the file system gets them from the dialog.
std::string NameBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }

QLineEdit* NameField(QFileDialog* dialog)
{
    // This is the object name that Qt's widget-based file dialog gives its name field. A native
    // dialog has no such child, and the result is then null.
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

QPushButton* AcceptButton(QFileDialog* dialog)
{
    // Found by its role rather than its label, since the label differs between opening and saving.
    // Null when the box or such a button is missing.
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box)
        return nullptr;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// What the dialog showed and did while the user typed a name and pressed its
// accept button.
struct TypedRun {
    // What Execute returned: true for an accepted name, false for a dialog that was rejected.
    bool Executed = false;
    bool Shown = false;
    QString Offered;          // the name field's text when it opened
    QString Title;
    QStringList MessageBoxes;  // texts of message boxes that came up
    // Read before the dialog is closed by force, so true means that pressing accept did not close
    // it.
    bool OpenAfterAccept = false;
};

// Closes every message box that comes up while the accept button is handled,
// noting its text, so that a question or a refusal can never hang the test.
void CloseMessageBoxesInto(QStringList& texts)
{
    // A message box runs its own modal loop inside the click that raised it, and this timer fires
    // in that loop. It has to be queued before the click, since the click does not return while a
    // box is open.
    WhenModal([&texts] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                texts << box->text();
                box->reject();
            }
    });
}

// Drives one whole Execute: the typing is queued first, then Execute blocks while the queued
// action fills in the name and presses accept. Each path that finds a dialog also sees to it that
// it ends up closed, because a dialog left open would keep Execute from returning.
TypedRun TypeAndAccept(TOpenDialog& component, const QString& typed)
{
    TypedRun run;
    WhenModal([&] {
        QFileDialog* dialog = component.ActiveDialog();
        if (!dialog)
            return;
        run.Shown = dialog->isVisible();
        run.Title = dialog->windowTitle();
        QLineEdit* field = NameField(dialog);
        QPushButton* accept = AcceptButton(dialog);
        if (!field || !accept) {
            // Without the field or the button nothing can be typed or pressed, so the dialog is
            // cancelled to let Execute return. Offered then stays empty and Executed is false.
            dialog->reject();
            return;
        }
        // Read before the typed text replaces it.
        run.Offered = field->text();
        field->setText(typed);
        CloseMessageBoxesInto(run.MessageBoxes);
        if (accept->isEnabled())
            accept->click();
        // The click is handled synchronously, refusal box included, so the dialog's visibility now
        // tells whether the name was taken.
        run.OpenAfterAccept = dialog->isVisible();
        if (dialog->isVisible())
            dialog->reject();
    });
    run.Executed = component.Execute();
    return run;
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString PathOf(const QString& name) const { return FDir.path() + QLatin1Char('/') + name; }

    // A path of exactly the given length under the temporary folder, in a folder
    // that need not exist, each part shorter than a file system allows.
    QString PathOfLength(int length) const
    {
        // Counts the folder and both separators into the length. For a temporary folder of 11
        // characters the prefix is 11 + 1 + 100 + 1 = 113, so a length of 259 adds 146 letters.
        // The length must exceed that of the prefix, which the caller checks by the size of the
        // result.
        const QString folder = PathOf(QString(100, QLatin1Char('d'))) + QLatin1Char('/');
        return folder + QString(length - static_cast<int>(folder.size()), QLatin1Char('n'));
    }

    // Removes the folder and its files when the fixture is destroyed, so each test starts with an
    // empty one.
    QTemporaryDir FDir;
};

// The two components take turns, so a name kept in common would show up as the other one's offer.
// The field offers just the file name, while FileName keeps the full path, which is why the two
// are compared with different strings.
TEST_F(FileDialogTest, EachDialogOffersTheNameItReturnedLastAndNeverTheOthers)
{
    TOpenDialog open;
    TSaveDialog save;
    const QString opened = PathOf(QStringLiteral("opened.txt"));
    const QString saved = PathOf(QStringLiteral("saved.txt"));

    TypedRun first = TypeAndAccept(open, opened);
    EXPECT_TRUE(first.Executed);
    EXPECT_EQ(first.Offered, QString()) << "nothing is offered at first use";
    TypedRun second = TypeAndAccept(save, saved);
    EXPECT_TRUE(second.Executed);
    EXPECT_EQ(second.Offered, QString()) << "the save dialog offered the open dialog's name";

    TypedRun third = TypeAndAccept(open, opened);
    EXPECT_EQ(third.Offered, QStringLiteral("opened.txt"));
    TypedRun fourth = TypeAndAccept(save, saved);
    EXPECT_EQ(fourth.Offered, QStringLiteral("saved.txt"));

    EXPECT_EQ(open.FileName(), NameBytes(opened));
    EXPECT_EQ(save.FileName(), NameBytes(saved));
}

TEST_F(FileDialogTest, TheOfferedNameOpensInItsOwnFolder)
{
    TOpenDialog open;
    open.SetFileName(NameBytes(PathOf(QStringLiteral("before.txt"))));
    QString offeredPath;
    WhenModal([&] {
        if (QFileDialog* dialog = open.ActiveDialog()) {
            // The selected files come back as full paths, so this shows the folder the dialog
            // opened in as well as the name, which the field alone would not. The file is never
            // created: the offer must not depend on its existing.
            const QStringList files = dialog->selectedFiles();
            offeredPath = files.isEmpty() ? QString() : files.first();
            dialog->reject();
        }
    });
    open.Execute();
    EXPECT_EQ(offeredPath, PathOf(QStringLiteral("before.txt")));
}

TEST_F(FileDialogTest, CancelReturnsFalseAndKeepsTheLastName)
{
    TOpenDialog open;
    TSaveDialog save;
    // The cast gives both list elements one type, so that the loop can run the same cancel on
    // either kind of dialog.
    for (TOpenDialog* component : {&open, static_cast<TOpenDialog*>(&save)}) {
        const std::string last = NameBytes(PathOf(QStringLiteral("last.txt")));
        component->SetFileName(last);
        WhenModal([component] {
            if (QFileDialog* dialog = component->ActiveDialog()) {
                // Differs from the last name, so that storing the field's text on cancel would be
                // noticed.
                NameField(dialog)->setText(QStringLiteral("typed-then-cancelled.txt"));
                dialog->reject();
            }
        });
        EXPECT_FALSE(component->Execute());
        EXPECT_EQ(component->FileName(), last);
        // The pointer is valid only while Execute runs, so code that drives the dialog must fetch
        // it inside the modal loop.
        EXPECT_EQ(component->ActiveDialog(), nullptr);
    }
}

struct TypedNameCase {
    const char* Description;
    bool Save;
    QString Typed;            // "@" stands for the temporary folder
    // The full path that must come back, with "@" replaced as in Typed. For a relative name it is
    // the shown folder joined with the name.
    QString Expected;
    bool CreateFirst = false;  // the file exists before the dialog opens
};

// GoogleTest finds this overload by argument-dependent lookup and prints the description in place
// of the raw bytes of the case.
void PrintTo(const TypedNameCase& c, std::ostream* os) { *os << c.Description; }

class TypedNameTest : public FileDialogTest, public ::testing::WithParamInterface<TypedNameCase> {};

// Each case must come back without any message box, so neither an existing file, a missing file
// nor a missing folder may raise a question. With a temporary folder /tmp/x, "@/noext" is typed as
// /tmp/x/noext and must return unchanged, with no extension added.
TEST_P(TypedNameTest, IsReturnedAsTypedWithoutAQuestion)
{
    const TypedNameCase& c = GetParam();
    const QString typed = QString(c.Typed).replace(QLatin1Char('@'), FDir.path());
    const QString expected = QString(c.Expected).replace(QLatin1Char('@'), FDir.path());
    // The file is made under the expected path, since the typed one may be relative, and it is
    // closed at the end of this block, before the dialog opens.
    if (c.CreateFirst) {
        QFile file(expected);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<TOpenDialog> component =
        c.Save ? std::make_unique<TSaveDialog>() : std::make_unique<TOpenDialog>();
    // Relative names are taken in the folder the dialog shows.
    component->SetFileName(NameBytes(PathOf(QStringLiteral("start"))));

    const TypedRun run = TypeAndAccept(*component, typed);

    EXPECT_TRUE(run.Executed);
    EXPECT_TRUE(run.MessageBoxes.isEmpty()) << run.MessageBoxes.join(QLatin1Char('|')).toStdString();
    // Compared as encoded bytes, the form in which the component hands out names.
    EXPECT_EQ(component->FileName(), NameBytes(expected));
}

INSTANTIATE_TEST_SUITE_P(FileDialog, TypedNameTest, ::testing::Values(
    TypedNameCase{"save name without extension", true, "@/noext", "@/noext"},
    TypedNameCase{"open name without extension", false, "@/noext", "@/noext"},
    TypedNameCase{"relative name in the shown folder", true, "plain", "@/plain"},
    TypedNameCase{"save over an existing file", true, "@/exists.txt", "@/exists.txt", true},
    TypedNameCase{"open an existing file", false, "@/exists.txt", "@/exists.txt", true},
    TypedNameCase{"open in a missing folder", false, "/nonexistent/dir/x.txt", "/nonexistent/dir/x.txt"},
    TypedNameCase{"save in a missing folder", true, "/nonexistent/dir/x.txt", "/nonexistent/dir/x.txt"},
    TypedNameCase{"missing file in an existing folder", false, "@/missing.txt", "@/missing.txt"},
    // Qt's dialog would read the quote as the start of a quoted name and return
    // only what follows it.
    TypedNameCase{"open a name with quotes", false, "@/q\"uo'te.txt", "@/q\"uo'te.txt", true},
    TypedNameCase{"save a name with quotes", true, "@/q\"uo'te.txt", "@/q\"uo'te.txt"},
    TypedNameCase{"relative name with quotes", true, "q\"uo'te.txt", "@/q\"uo'te.txt"},
    TypedNameCase{"name in quotes", true, "\"quoted\"", "@/\"quoted\""}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "open an
        // existing file" becomes open_an_existing_file. Two descriptions that differ only in
        // punctuation would collide. The cast is needed because isalnum is undefined for negative
        // char values.
        std::string name = info.param.Description;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Tries both sides of the limit: 259 characters must pass whole, 260 must be refused, and 300
// shows that the refusal is not special to the first length past it.
TEST_F(FileDialogTest, ANameOfTheLongestLengthIsAcceptedAndOneLongerIsRefusedWithTheDialogOpen)
{
    struct Case {
        int Length;
        bool Accepted;
    };
    for (const Case c : {Case{259, true}, Case{260, false}, Case{300, false}}) {
        SCOPED_TRACE(c.Length);
        TSaveDialog save;
        // A short name unlike the typed path, so the check after a refusal can tell that nothing
        // was stored, not even a shortened path.
        const std::string before = "unchanged";
        save.SetFileName(before);
        const QString path = PathOfLength(c.Length);
        // Fails here if the temporary folder's own path is too long to build the wanted length,
        // rather than in the checks below for a misleading reason.
        ASSERT_EQ(path.size(), c.Length);

        const TypedRun run = TypeAndAccept(save, path);

        EXPECT_EQ(run.Executed, c.Accepted);
        if (c.Accepted) {
            EXPECT_TRUE(run.MessageBoxes.isEmpty());
            EXPECT_EQ(save.FileName(), NameBytes(path)) << "the name must never be cut";
        } else {
            EXPECT_EQ(run.MessageBoxes,
                      QStringList{QStringLiteral("The file name is too long: at most 259 characters.")});
            // The box was closed inside the click, so the dialog being visible here means the user
            // could still correct the name.
            EXPECT_TRUE(run.OpenAfterAccept) << "the dialog must stay open after the refusal";
            EXPECT_EQ(save.FileName(), before);
        }
    }
}

TEST_F(FileDialogTest, TheTitleIsQtsOwnUnlessOneIsSet)
{
    struct Case {
        bool Save;
        std::string Title;
        QString Expected;
    };
    // The expected words are Qt's untranslated titles, so this holds only while no translation of
    // Qt is installed in the test program.
    for (const Case& c : {Case{false, "", QStringLiteral("Open")},
                          Case{true, "", QStringLiteral("Save As")},
                          Case{false, "Pick one", QStringLiteral("Pick one")}}) {
        std::unique_ptr<TOpenDialog> component =
            c.Save ? std::make_unique<TSaveDialog>() : std::make_unique<TOpenDialog>();
        component->SetTitle(c.Title);
        QString title;
        WhenModal([&] {
            // Copied while the modal loop runs, because the dialog can no longer be reached once
            // Execute has returned.
            title = component->ActiveDialog()->windowTitle();
            component->ActiveDialog()->reject();
        });
        component->Execute();
        EXPECT_EQ(title, c.Expected);
    }
}

// The two components are reused on every monitor, so the place must be worked out anew at each
// Execute from the window active at that time. A place kept from the monitor before would fail on
// the next.
TEST_F(FileDialogTest, TheShownDialogStandsWhereThePlacementRulePutsIt)
{
    SKIP_UNLESS_KNOWN_SCREEN_LAYOUT(layout);
    TOpenDialog open;
    TSaveDialog save;
    for (const screens::TMonitor& monitor : layout->Monitors) {
        const std::unique_ptr<QWidget> owner = screens::ActiveWindowOn(monitor.Geometry);
        ASSERT_NE(owner, nullptr) << "the owner window did not become active";
        for (TOpenDialog* component : {&open, static_cast<TOpenDialog*>(&save)}) {
            // Stays a null rectangle, which is not valid, unless the dialog was really visible.
            // The check after Execute thus tells a dialog never shown from one shown in the wrong
            // place.
            QRect shown;
            WhenModal([&] {
                QFileDialog* dialog = component->ActiveDialog();
                if (dialog->isVisible())
                    shown = dialog->frameGeometry();
                dialog->reject();
            });
            component->Execute();
            ASSERT_TRUE(shown.isValid()) << "the dialog was not shown";
            // The expected corner is computed from the size the dialog actually had, since that
            // size depends on the style and the fonts.
            EXPECT_EQ(shown.topLeft(), screens::RulePlace(monitor.Geometry, shown.size()))
                << layout->Name << ", monitor at " << monitor.Geometry.x() << "," << monitor.Geometry.y();
        }
    }
}

} // namespace

// File names from the dialogs are the bytes that Qt means by them, whatever the
// system code page; only the text of a message turns a name into the code page.
// These run under the test program's own locale and once more under a CP1251
// locale (in-locale.sh), where a name converted to the code page would name a
// different file.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "vcl/Dialogs.h"
#include "vcl/Memo.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// "тест.txt" and "нет.txt" as the file system holds them: UTF-8, written out.
const std::string TestNameOnDisk = "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt";

struct TMessageName {
    const char* TCodePage;
    std::string Missing;   // "нет.txt" as a message in that code page shows it
};

const TMessageName MessageNames[] = {
    {"UTF-8", "\xD0\xBD\xD0\xB5\xD1\x82.txt"},
    {"CP1251", "\xED\xE5\xF2.txt"},
};

// The row of the system code page; the test is skipped for any other. A run that
// was started for one code page names it, and then it must be that one.
const TMessageName* SystemRow()
{
    const std::string name = core::TCodePage::System().Name();
    if (const char* expected = std::getenv("REDAKTOR_EXPECT_CODE_PAGE")) {
        EXPECT_EQ(name, expected) << "the locale of this run did not take effect";
    }
    for (const TMessageName& row : MessageNames)
        if (name == row.TCodePage)
            return &row;
    return nullptr;
}

// Runs Execute with text typed into the name field and accepted; returns what the
// field offered when the dialog opened.
QString TypeAndAccept(TOpenDialog& component, const QString& typed)
{
    QString offered;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = component.ActiveDialog();
        auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!field) {
            if (dialog)
                dialog->reject();
            return;
        }
        offered = field->text();
        field->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    component.Execute();
    return offered;
}

class FileNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FRow = SystemRow();
        if (!FRow)
            GTEST_SKIP() << "no names are written out for the code page " << core::TCodePage::System().Name();
    }

    std::string DirBytes() const { return QFile::encodeName(FDir.path()).toStdString(); }

    QTemporaryDir FDir;
    const TMessageName* FRow = nullptr;
};

TEST_F(FileNames, SaveAsCreatesTheFileTheDialogNamedAndOffersItsNameNextTime)
{
    TSaveDialog save;
    TypeAndAccept(save, FDir.path() + QStringLiteral("/тест.txt"));
    EXPECT_EQ(save.FileName(), DirBytes() + "/" + TestNameOnDisk);

    TMemo memo(nullptr);
    memo.SetText("text");
    memo.Lines()->SaveToFile(save.FileName());
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("тест.txt")});

    const QString offered = TypeAndAccept(save, FDir.path() + QStringLiteral("/тест.txt"));
    EXPECT_EQ(offered, QStringLiteral("тест.txt"));
}

TEST_F(FileNames, OpenReadsTheFileTheDialogNamed)
{
    QFile file(FDir.path() + QStringLiteral("/тест.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("found");
    file.close();

    TOpenDialog open;
    TypeAndAccept(open, FDir.path() + QStringLiteral("/тест.txt"));
    TMemo memo(nullptr);
    memo.Lines()->LoadFromFile(open.FileName());
    EXPECT_EQ(memo.Text(), "found");
}

TEST_F(FileNames, AFailedOpenShowsTheNameInTheCodePage)
{
    TOpenDialog open;
    TypeAndAccept(open, FDir.path() + QStringLiteral("/нет.txt"));
    TMemo memo(nullptr);
    try {
        memo.Lines()->LoadFromFile(open.FileName());
        ADD_FAILURE() << "a file that does not exist was opened";
    } catch (const EFOpenError& error) {
        const std::string prefix = "Cannot open file \"" + DirBytes() + "/" + FRow->Missing + "\". ";
        EXPECT_EQ(error.Message().substr(0, prefix.size()), prefix);
    }
}

} // namespace

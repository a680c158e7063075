// Tests that an editing area whose text is in a code page other than the system's
// takes and gives every string in that code page: typed keys, the input method,
// the clipboard, accessibility, the layout's lines and the find dialog's text.
#include "core/CodePage.h"
#include "vcl/FindDialog.h"
#include "vcl/Memo.h"
#include "vcl/Messages.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// "Привет" in CP1251, one byte a letter; in UTF-8 it would be twelve bytes.
const std::string PrivetCp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
// Six letters of one UTF-16 unit each, against six bytes in CP1251. A byte offset in the memo
// therefore equals the character position that Qt reports, which lets the tests use the same
// numbers for both.
const QString Privet = QStringLiteral("Привет");

// Each test gets a new focused memo whose buffer holds CP1251 while Qt's side speaks UTF-16, so
// the expected values are CP1251 bytes on one side and QStrings on the other.
class MemoInCp1251 : public ::testing::Test {
public:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs; with Memo
        // still null its reset does nothing.
        try {
            TCodePage = core::TCodePage::ForName("CP1251");
        } catch (const std::exception& error) {
            GTEST_SKIP() << "iconv knows no CP1251 here: " << error.what();
        }
        if (core::TCodePage::System().Name() == TCodePage->Name())
            GTEST_SKIP() << "the system code page is CP1251 itself, so the test could not tell them apart";
        Memo = std::make_unique<TMemo>(nullptr, core::TTextBuffer::DefaultCapacity, *TCodePage);
        Memo->resize(300, 200);
        Memo->show();
        QApplication::setActiveWindow(Memo.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Memo.get()));
        // The clipboard is shared by the whole process, so text left by another test must not
        // reach a paste here.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { Memo.reset(); }

    std::shared_ptr<const core::TCodePage> TCodePage;   // outlives the memo
    std::unique_ptr<TMemo> Memo;
};

TEST_F(MemoInCp1251, TypedKeysAndTheInputMethodInsertTheMemosBytes)
{
    for (QChar ch : QStringLiteral("При")) {
        // The key code is unknown on purpose: the letter travels only in the event's text, which
        // the memo has to convert to one byte.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(Memo.get(), &press);
    }
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("вет"));
    QApplication::sendEvent(Memo.get(), &commit);
    EXPECT_EQ(Memo->Text(), PrivetCp1251);

    // The method sees the characters, and counts its positions in them.
    EXPECT_EQ(Memo->inputMethodQuery(Qt::ImSurroundingText).toString(), Privet);
    // Two bytes in is after "Пр", and the three bytes from there are "иве".
    Memo->SetSelStart(2);
    EXPECT_EQ(Memo->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    Memo->SetSelLength(3);
    EXPECT_EQ(Memo->inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("иве"));
}

TEST_F(MemoInCp1251, CopyGivesTheCharactersAndPasteTakesThemBack)
{
    // The line break changes form on the way: CR LF in the memo is a lone "\n" on the clipboard,
    // and the paste below turns "\n" back into CR LF.
    Memo->SetText(PrivetCp1251 + "\r\n" + PrivetCp1251);
    Memo->SelectAll();
    Memo->Perform(WM_COPY);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Privet + "\n" + Privet);

    QGuiApplication::clipboard()->setText(QStringLiteral("Жук\n"));
    Memo->SetText("");
    Memo->Perform(WM_PASTE);
    EXPECT_EQ(Memo->Text(), "\xC6\xF3\xEA\r\n");
    // A character that CP1251 cannot hold arrives as "?".
    QGuiApplication::clipboard()->setText(QStringLiteral("漢"));
    // No caret is set between the pastes, so the "?" lands behind the line break that the first
    // one inserted.
    Memo->Perform(WM_PASTE);
    EXPECT_EQ(Memo->Text(), "\xC6\xF3\xEA\r\n?");
}

TEST_F(MemoInCp1251, AccessibilityReadsAndWritesCharacters)
{
    Memo->SetText(PrivetCp1251);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Memo.get());
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->textInterface(), nullptr);
    EXPECT_EQ(accessible->textInterface()->text(0, 6), Privet);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    // Offset 6 is the end of the text, so both new characters are appended, "Ж" as the single byte
    // C6.
    accessible->editableTextInterface()->insertText(6, QStringLiteral("!Ж"));
    EXPECT_EQ(Memo->Text(), PrivetCp1251 + "!\xC6");
}

TEST_F(MemoInCp1251, TheFindDialogsTextSearchesInTheMemosCodePage)
{
    Memo->SetText("abc " + PrivetCp1251);
    TFindDialog finder;
    finder.SetCodePage(Memo->Buffer().GetCodePage());
    bool found = false;
    // The handler runs during the click on findNext below, so found and the selection are checked
    // only after it.
    finder.OnFind = [&](TObject*) {
        found = Memo->SearchText(finder.FindText(), true, false, false);
    };
    finder.Execute();
    auto* edit = finder.Dialog()->findChild<QLineEdit*>(QStringLiteral("findEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("вет"));
    auto* findNext = finder.Dialog()->findChild<QPushButton*>(QStringLiteral("findNext"));
    ASSERT_NE(findNext, nullptr);
    QTest::mouseClick(findNext, Qt::LeftButton);
    EXPECT_EQ(finder.FindText(), "\xE2\xE5\xF2");
    EXPECT_TRUE(found);
    // "abc " takes 4 bytes and "При" 3 more, so "вет" starts at 7 and is 3 bytes long.
    EXPECT_EQ(Memo->SelStart(), 7);
    EXPECT_EQ(Memo->SelLength(), 3);
    finder.CloseDialog();
}

TEST_F(MemoInCp1251, AFindTextKeepsItsCharactersWhenTheCodePageChanges)
{
    // The literal below is UTF-8, so it means "Ж" only where the system code page is UTF-8.
    if (core::TCodePage::System().GetKind() != core::TCodePage::Kind::Utf8)
        GTEST_SKIP() << "the system code page is not UTF-8";
    TFindDialog finder;
    finder.SetFindText("\xD0\x96");   // "Ж" in the system's UTF-8
    // The text is set first and the code page second, so the switch has to convert the stored
    // text: D0 96 becomes C6.
    finder.SetCodePage(*TCodePage);
    EXPECT_EQ(finder.FindText(), "\xC6");
}

} // namespace

// Tests of the part of the text that the input method sees: the caret's line, cut
// to a few thousand bytes around the caret, read by the method's queries and
// counted in by its replacements alike.
#include "vcl/Memo.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class MemoInputWindow : public ::testing::Test {
public:
    void SetUp() override
    {
        Memo = std::make_unique<TMemo>();
        Memo->resize(300, 200);
        Memo->show();
        QApplication::setActiveWindow(Memo.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Memo.get()));
    }
    void TearDown() override { Memo.reset(); }

    QString Surrounding() const { return Memo->inputMethodQuery(Qt::ImSurroundingText).toString(); }
    int CursorPosition() const { return Memo->inputMethodQuery(Qt::ImCursorPosition).toInt(); }
    // The method replaces length units starting start units from the caret.
    void Replace(int start, int length, const QString& commit)
    {
        QInputMethodEvent event;
        event.setCommitString(commit, start, length);
        QApplication::sendEvent(Memo.get(), &event);
    }

    std::unique_ptr<TMemo> Memo;
};

TEST_F(MemoInputWindow, ShowsOnlyTheCaretsLine)
{
    Memo->SetText("first\r\nsecond line\r\nthird");
    Memo->SetSelStart(7 + 6);   // after "second"
    EXPECT_EQ(Surrounding(), QStringLiteral("second line"));
    EXPECT_EQ(CursorPosition(), 6);
}

TEST_F(MemoInputWindow, CutsALongLineToThreeThousandBytesEitherSideOfTheCaret)
{
    // Two-byte letters: the cut falls on character starts, 1500 letters each side.
    std::string line;
    for (int i = 0; i < 5000; ++i)
        line += "\xC3\xA9";
    Memo->SetText(line);
    Memo->SetSelStart(5000);
    EXPECT_EQ(Surrounding(), QString(3000, QChar(0xE9)));
    EXPECT_EQ(CursorPosition(), 1500);
}

struct ReplaceCase {
    const char* Name;
    std::string Text;
    std::size_t Caret;
    int Start, Length;
    const char* Commit;
    std::string Expected;
};

class MemoInputReplace : public MemoInputWindow, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(MemoInputReplace, ReplacesWhatTheMethodCountedInTheWindow)
{
    const ReplaceCase& c = GetParam();
    Memo->SetText(c.Text);
    Memo->SetSelStart(static_cast<int>(c.Caret));
    Replace(c.Start, c.Length, QString::fromUtf8(c.Commit));
    EXPECT_EQ(Memo->Text(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoInputReplace,
    ::testing::Values(
        ReplaceCase{"BeforeTheCaret", "hello wrold", 11, -5, 5, "world", "hello world"},
        ReplaceCase{"CountsCharactersNotBytes", "\xC3\xA9\xC3\xA9x", 4, -2, 2, "ab", "abx"},
        ReplaceCase{"StaysInTheCaretsLine", "ab\r\ncd", 6, -3, 3, "X", "ab\r\nX"},
        ReplaceCase{"FarIntoALongLine", std::string(5000, 'x') + "ab", 5002, -2, 2, "cd",
                    std::string(5000, 'x') + "cd"},
        ReplaceCase{"NotBeyondTheWindow", std::string(5000, 'x') + "ab", 5002, -4000, 4000, "",
                    std::string(2002, 'x')}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

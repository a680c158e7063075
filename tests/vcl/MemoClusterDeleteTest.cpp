// Delete and Backspace in the editing area over every kind of grapheme cluster:
// Delete takes the whole cluster after the caret; Backspace takes a whole emoji
// sequence or flag, and the last code point of a cluster of combining marks, of
// an Indic or Thai cluster or of jamo. Undo brings back exactly the bytes removed,
// and a run of the same key stays one record.
#include "MemoWindow.h"
#include "vcl/Memo.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

#define ACUTE "\xCC\x81"                    // U+0301
#define ZWJ "\xE2\x80\x8D"
#define FAMILY "\xF0\x9F\x91\xA8" ZWJ "\xF0\x9F\x91\xA9" ZWJ "\xF0\x9F\x91\xA7"
#define FR "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"   // regional indicators F R
#define DE "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"   // D E
#define KSSA_KA "\xE0\xA4\x95"
#define KSSA "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"   // क्ष
#define KO_KAI "\xE0\xB8\x81"
#define KO_AM "\xE0\xB8\x81\xE0\xB8\xB3"              // กำ
#define HA_AN_JAMO "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"   // U+1112 U+1161 U+11AB
#define HA_JAMO "\xE1\x84\x92\xE1\x85\xA1"
#define THUMB_TONE "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"   // 👍🏽
#define KEYCAP_ONE "1\xEF\xB8\x8F\xE2\x83\xA3"          // 1 U+FE0F U+20E3
#define SCOTLAND \
    "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF"

struct ClusterKeyCase {
    const char* Name;
    std::string Before, Cluster, After;   // the text; the caret stands before or after Cluster
    Qt::Key Key;
    std::string Expected;                 // the text after one press
};

void PrintTo(const ClusterKeyCase& row, std::ostream* os) { *os << row.Name; }

class ClusterDelete : public ::testing::TestWithParam<ClusterKeyCase> {
public:
    void SetUp() override
    {
        Memo = NewMemoWindow(Window, "DejaVu Sans", 657, 417);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }
    void TearDown() override { Window.reset(); }

    std::unique_ptr<QWidget> Window;
    TMemo* Memo = nullptr;
};

TEST_P(ClusterDelete, RemovesWhatTheRuleSaysAndUndoPutsBackTheExactBytes)
{
    const ClusterKeyCase& row = GetParam();
    const std::string text = row.Before + row.Cluster + row.After;
    Memo->SetText(text);
    const std::size_t caret = row.Before.size() + (row.Key == Qt::Key_Backspace ? row.Cluster.size() : 0);
    Memo->SetSelStart(static_cast<int>(caret));
    QTest::keyClick(Memo, row.Key);
    EXPECT_EQ(Memo->Text(), row.Expected);
    // The caret stays where the removed bytes were.
    EXPECT_EQ(static_cast<std::size_t>(Memo->SelStart()), row.Key == Qt::Key_Backspace
                                                              ? caret - (text.size() - row.Expected.size())
                                                              : caret);
    QTest::keyClick(Memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClusterDelete,
    ::testing::Values(
        // Delete before each kind of cluster takes all of it.
        ClusterKeyCase{"DeleteALetterWithItsMark", "caf", "e" ACUTE, "!", Qt::Key_Delete, "caf!"},
        ClusterKeyCase{"DeleteAZwjFamily", "a", FAMILY, "b", Qt::Key_Delete, "ab"},
        ClusterKeyCase{"DeleteTheFirstOfTwoFlags", "", FR, DE, Qt::Key_Delete, DE},
        ClusterKeyCase{"DeleteTheSecondOfTwoFlags", FR, DE, "", Qt::Key_Delete, FR},
        ClusterKeyCase{"DeleteADevanagariConjunct", "", KSSA, "a", Qt::Key_Delete, "a"},
        ClusterKeyCase{"DeleteAThaiConsonantWithSaraAm", "x", KO_AM, "", Qt::Key_Delete, "x"},
        ClusterKeyCase{"DeleteASyllableOfJamo", "", HA_AN_JAMO, "b", Qt::Key_Delete, "b"},
        ClusterKeyCase{"DeleteAnEmojiWithItsSkinTone", "", THUMB_TONE, "", Qt::Key_Delete, ""},
        ClusterKeyCase{"DeleteAKeycap", "", KEYCAP_ONE, "2", Qt::Key_Delete, "2"},
        ClusterKeyCase{"DeleteATagSequenceFlag", "", SCOTLAND, "z", Qt::Key_Delete, "z"},
        // Backspace after an emoji sequence or a flag takes all of it...
        ClusterKeyCase{"BackspaceAZwjFamily", "a", FAMILY, "b", Qt::Key_Backspace, "ab"},
        ClusterKeyCase{"BackspaceTheSecondOfTwoFlags", FR, DE, "", Qt::Key_Backspace, FR},
        ClusterKeyCase{"BackspaceAnEmojiWithItsSkinTone", "a", THUMB_TONE, "", Qt::Key_Backspace, "a"},
        ClusterKeyCase{"BackspaceAKeycap", "", KEYCAP_ONE, "", Qt::Key_Backspace, ""},
        ClusterKeyCase{"BackspaceATagSequenceFlag", "y", SCOTLAND, "z", Qt::Key_Backspace, "yz"},
        // ...and after any other cluster its last code point.
        ClusterKeyCase{"BackspaceTheMarkOfALetter", "caf", "e" ACUTE, "!", Qt::Key_Backspace, "cafe!"},
        ClusterKeyCase{"BackspaceTheLastConsonantOfAConjunct", "", KSSA, "", Qt::Key_Backspace,
                       KSSA_KA "\xE0\xA5\x8D"},
        ClusterKeyCase{"BackspaceSaraAm", "", KO_AM, "", Qt::Key_Backspace, KO_KAI},
        ClusterKeyCase{"BackspaceTheTrailingJamo", "", HA_AN_JAMO, "", Qt::Key_Backspace, HA_JAMO},
        ClusterKeyCase{"BackspaceALetter", "ab", "c", "", Qt::Key_Backspace, "ab"}),
    [](const auto& info) { return std::string(info.param.Name); });

class ClusterDeleteRun : public ClusterDelete {};

TEST_F(ClusterDeleteRun, DeletesInARowExtendOneRecordThatUndoPutsBackWhole)
{
    const std::string text = "x" FAMILY "e" ACUTE FR DE "y";
    Memo->SetText(text);
    Memo->SetSelStart(1);
    for (int press = 0; press < 4; ++press)
        QTest::keyClick(Memo, Qt::Key_Delete);
    EXPECT_EQ(Memo->Text(), "xy");
    QTest::keyClick(Memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), text);
}

TEST_F(ClusterDeleteRun, BackspacesInARowExtendOneRecordThatUndoPutsBackWhole)
{
    const std::string text = "x" FAMILY FR DE THUMB_TONE;
    Memo->SetText(text);
    Memo->SetSelStart(static_cast<int>(text.size()));
    for (int press = 0; press < 4; ++press)
        QTest::keyClick(Memo, Qt::Key_Backspace);
    EXPECT_EQ(Memo->Text(), "x");
    QTest::keyClick(Memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), text);
}

TEST_F(ClusterDeleteRun, CtrlBackspaceTakesAKeycapAfterPunctuationWhole)
{
    // '#' is punctuation and the keycap's marks would count as a word: the
    // word's start is moved to the start of the cluster.
    const std::string text = "ab #\xEF\xB8\x8F\xE2\x83\xA3";
    Memo->SetText(text);
    Memo->SetSelStart(static_cast<int>(text.size()));
    QTest::keyClick(Memo, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), "ab ");
    QTest::keyClick(Memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo->Text(), text);
}

} // namespace

// The accessible text of the editing area at any size: the character offsets
// checked against counting from the start after random edits, the pieces of
// text around an offset, character boxes from the real layout, and the name.
#include "core/TextBuffer.h"
#include "vcl/Memo.h"
#include "../support/SelectedBuffer.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Characters (code points) as AT-SPI counts them.
std::size_t CharsByCounting(const std::string& text, std::size_t upTo)
{
    const QString units = QString::fromUtf8(text.data(), static_cast<qsizetype>(upTo));
    return static_cast<std::size_t>(units.toUcs4().size());
}

// The conversion the accessible text goes through: the buffer's count of
// characters per block, checked against counting from the start.
TEST(AccessibleOffsetsTest, AgreeWithCountingFromTheStartAfterRandomEdits)
{
    testref::TSelectedBuffer buffer(core::TCodePage::Utf8());
    // Pieces of one to four bytes (a four-byte character is still one), big
    // enough in sum to make many blocks.
    static const char* const pieces[] = {"a", "\xD0\xB6", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " ", "\r\n"};
    std::mt19937 random(7);
    std::string initial;
    while (initial.size() < 200000)
        initial += pieces[random() % 6];
    buffer.SetText(initial);
    ASSERT_EQ(buffer.ByteToChar(buffer.Length()), CharsByCounting(buffer.Text(), buffer.Length()));
    for (int round = 0; round < 300; ++round) {
        const std::size_t at = buffer.Snap(random() % (buffer.Length() + 1));
        const std::size_t to = buffer.Snap(std::min(buffer.Length(), at + random() % 40000 * (random() % 4 == 0)));
        buffer.SetSelection(at, to);
        std::string insert;
        for (int k = static_cast<int>(random() % 3000 * (random() % 2)); k > 0; --k)
            insert += pieces[random() % 6];
        buffer.ReplaceSelection(insert);
        const std::string text = buffer.Text();
        const std::size_t probe = buffer.Snap(random() % (buffer.Length() + 1));
        ASSERT_EQ(buffer.ByteToChar(probe), CharsByCounting(text, probe)) << "round " << round;
        ASSERT_EQ(buffer.CharToByte(buffer.ByteToChar(probe)), probe) << "round " << round;
        ASSERT_EQ(buffer.ByteToChar(buffer.Length()), CharsByCounting(text, text.size())) << "round " << round;
    }
}

class MemoAccessibleScale : public ::testing::Test {
public:
    void SetUp() override
    {
        Memo = std::make_unique<TMemo>();
        Memo->Font()->SetName("DejaVu Sans");
        Memo->Font()->SetHeight(-16);
        Memo->resize(657, 417);
        Memo->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Memo.get()));
        Accessible = QAccessible::queryAccessibleInterface(Memo.get());
        ASSERT_NE(Accessible, nullptr);
        Text = Accessible->textInterface();
        ASSERT_NE(Text, nullptr);
    }
    void TearDown() override { Memo.reset(); }

    std::unique_ptr<TMemo> Memo;
    QAccessibleInterface* Accessible = nullptr;
    QAccessibleTextInterface* Text = nullptr;
};

struct PieceCase {
    const char* Name;
    QAccessible::TextBoundaryType Type;
    int Offset;
    const char* At;
    int Start, End;
    const char* Before;
    const char* After;
};

void PrintTo(const PieceCase& row, std::ostream* os) { *os << row.Name; }

class MemoAccessiblePieces : public MemoAccessibleScale, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(MemoAccessiblePieces, GivesThePieceAroundTheOffsetInCharacters)
{
    // An emoji (four bytes, two UTF-16 units, one character) first, so that
    // bytes, characters and units all differ.
    Memo->SetText("\xF0\x9F\x98\x80 one two\r\nthree");
    int start = 0, end = 0;
    EXPECT_EQ(Text->textAtOffset(GetParam().Offset, GetParam().Type, &start, &end), QString::fromUtf8(GetParam().At));
    EXPECT_EQ(start, GetParam().Start);
    EXPECT_EQ(end, GetParam().End);
    EXPECT_EQ(Text->textBeforeOffset(GetParam().Offset, GetParam().Type, &start, &end),
              QString::fromUtf8(GetParam().Before));
    EXPECT_EQ(Text->textAfterOffset(GetParam().Offset, GetParam().Type, &start, &end),
              QString::fromUtf8(GetParam().After));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoAccessiblePieces,
    ::testing::Values(PieceCase{"AWord", QAccessible::WordBoundary, 3, "one ", 2, 6, "\xF0\x9F\x98\x80 ",
                                "two\r\n"},
                      PieceCase{"ACharacter", QAccessible::CharBoundary, 2, "o", 2, 3, " ", "n"},
                      PieceCase{"TheEmojiAsOneCharacter", QAccessible::CharBoundary, 0, "\xF0\x9F\x98\x80", 0, 1,
                                "", " "},
                      PieceCase{"AParagraphWithItsBreak", QAccessible::ParagraphBoundary, 3,
                                "\xF0\x9F\x98\x80 one two\r\n", 0, 11, "", "three"},
                      PieceCase{"TheLastParagraph", QAccessible::ParagraphBoundary, 13, "three", 11, 16,
                                "\xF0\x9F\x98\x80 one two\r\n", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The accessible text converts offsets from the place asked about last when the
// next question is near it (on either side) and through the buffer's index when
// it is far: questions that jump about a long mixed text, near and far, forward
// and back, each checked against the text itself.
TEST_F(MemoAccessibleScale, OffsetsAreRightNearAndFarFromTheLastQuestion)
{
    static const char* const pieces[] = {"a", "\xD0\xB6", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " ", "\r\n"};
    std::mt19937 random(11);
    std::string text;
    while (text.size() < 300000)
        text += pieces[random() % 6];
    Memo->SetText(text);
    const std::u32string chars = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
    const int count = static_cast<int>(chars.size());
    ASSERT_EQ(Text->characterCount(), count);
    // The byte where each character starts.
    std::vector<std::size_t> byteOf(chars.size() + 1, 0);
    for (std::size_t k = 0; k < chars.size(); ++k)
        byteOf[k + 1] = byteOf[k] + (chars[k] < 0x80 ? 1 : chars[k] < 0x800 ? 2 : chars[k] < 0x10000 ? 3 : 4);
    int offset = count / 2;
    for (int step = 0; step < 2000; ++step) {
        // Mostly small steps either way (within the decoding distance), now and
        // then a jump anywhere.
        const int jump = random() % 8 == 0 ? static_cast<int>(random() % static_cast<unsigned>(count))
                                           : offset + static_cast<int>(random() % 2001) - 1000;
        offset = std::clamp(jump, 0, count);
        if (offset > 0 && offset < count && chars[static_cast<std::size_t>(offset)] == U'\n')
            --offset;   // never between CR and LF
        const int to = std::min(count, offset + 3);
        const QString want = QString::fromStdU32String(chars.substr(static_cast<std::size_t>(offset),
                                                                    static_cast<std::size_t>(to - offset)));
        ASSERT_EQ(Text->text(offset, to), want) << "step " << step << " at " << offset;
        Text->setCursorPosition(offset);
        ASSERT_EQ(Text->cursorPosition(), offset) << "step " << step;
        ASSERT_EQ(static_cast<std::size_t>(Memo->SelStart()), byteOf[static_cast<std::size_t>(offset)])
            << "step " << step;
    }
}

TEST_F(MemoAccessibleScale, CharacterBoxesAreAsWideAsTheLettersDrawn)
{
    Memo->SetText("mi");
    const QRect m = Text->characterRect(0);
    const QRect i = Text->characterRect(1);
    EXPECT_GT(m.width(), 5);
    EXPECT_GT(m.width(), i.width());
    EXPECT_EQ(m.right() + 1, i.left());
}

TEST_F(MemoAccessibleScale, TheAreaHasAName)
{
    EXPECT_FALSE(Accessible->text(QAccessible::Name).isEmpty());
    Memo->setAccessibleName(QStringLiteral("Notes"));
    EXPECT_EQ(Accessible->text(QAccessible::Name), QStringLiteral("Notes"));
}

} // namespace


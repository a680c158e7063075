// Regression cases found by fuzzing the text core, each cut down to the few steps
// that showed the fault.
#include "core/CodePage.h"
#include "core/TextBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using core::TCodePage;
using core::TTextBuffer;

const TCodePage& Gbk()
{
    static const auto page = TCodePage::ForName("GBK");
    return *page;
}

// An edit can make the bytes on both sides of it one character: a lead byte typed
// in front of a byte that can trail it, or the halves of a broken character brought
// together when what lay between them goes. The caret must still land on the start
// of a character (and never between CR and LF), and Undo must give back the text.
struct TJoinCase {
    const char* Name;
    bool DoubleByte;
    const char* Text;
    std::size_t Anchor;
    std::size_t Caret;
    std::function<bool(TTextBuffer&)> Edit;
    const char* Expected;
    std::size_t ExpectedCaret;
};

TEST(FuzzRegression, AnEditThatJoinsItsNeighboursLeavesTheCaretOnACharacterStart)
{
    const TJoinCase cases[] = {
        {"a GBK lead byte typed before a byte that trails it", true, "II", 0, 0,
         [](TTextBuffer& b) { return b.Type("\xF7"); }, "\xF7II", 0},
        {"a GBK lead byte pasted before a byte that trails it", true, "\xA1x", 0, 0,
         [](TTextBuffer& b) { return b.Paste("\xB0"); }, "\xB0\xA1x", 0},
        {"Delete between the halves of a broken UTF-8 character", false, "\xC3x\x80", 1, 1,
         [](TTextBuffer& b) { return b.Delete(); }, "\xC3\x80", 0},
        {"Backspace between the halves of a broken UTF-8 character", false, "\xC3x\x80", 2, 2,
         [](TTextBuffer& b) { return b.Backspace(); }, "\xC3\x80", 0},
        {"cutting what lay between the halves of a broken UTF-8 character", false, "\xC3xy\x80", 1, 3,
         [](TTextBuffer& b) { return b.DeleteSelection(); }, "\xC3\x80", 0},
        {"replacing a selection with the lead of a character whose trail follows", false, "ab\xA9", 1, 2,
         [](TTextBuffer& b) { return b.ReplaceSelection("\xC3"); }, "a\xC3\xA9", 1},
        // In GBK a lead byte keeps a CR or LF with it on loading, so a lone CR and a
        // lone LF can meet once the bytes between them are deleted.
        {"Delete that brings a GBK lone CR and lone LF together", true, "\x81\r\x81\n", 2, 2,
         [](TTextBuffer& b) { return b.Delete(); }, "\x81\r\n", 1},
    };
    for (const TJoinCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTextBuffer buffer(c.DoubleByte ? Gbk() : TCodePage::Utf8());
        buffer.SetText(c.Text);
        ASSERT_EQ(buffer.Text(), c.Text);
        buffer.SetSelection(c.Anchor, c.Caret);
        ASSERT_EQ(buffer.Caret(), c.Caret);

        ASSERT_TRUE(c.Edit(buffer));
        EXPECT_EQ(buffer.Text(), c.Expected);
        EXPECT_EQ(buffer.Caret(), c.ExpectedCaret);
        EXPECT_EQ(buffer.Anchor(), c.ExpectedCaret);
        EXPECT_EQ(buffer.Snap(buffer.Caret()), buffer.Caret());

        // Typing goes on from the snapped caret without tearing the character apart.
        ASSERT_TRUE(buffer.Type("z"));
        const std::string expected = c.Expected;
        EXPECT_EQ(buffer.Text(), expected.substr(0, c.ExpectedCaret) + "z" + expected.substr(c.ExpectedCaret));

        // The "z" was typed at a new place, so it is a record of its own: Undo takes
        // out the "z" alone and leaves the edited text.
        ASSERT_TRUE(buffer.Undo());
        EXPECT_EQ(buffer.Text(), c.Expected);
    }
}

} // namespace

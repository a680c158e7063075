// The buffer's notice before a change: every edit announces itself once, before
// it is made, with the place and length that the notice after it reports, while
// the bytes it removes can still be read; replacing the whole text does not.
#include "core/CodePage.h"
#include "core/TextBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using core::TTextBuffer;

// One row of the table: Edit runs on the prepared text with the caret at byte 6, and Pos and
// Removed give the byte offset and the bytes the first notice must report. Removed is empty for a
// pure insertion.
struct ChangingCase {
    const char* Name;
    std::function<void(TTextBuffer&)> Edit;
    std::size_t Pos;
    const char* Removed;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a raw
// dump of the struct.
void PrintTo(const ChangingCase& row, std::ostream* os) { *os << row.Name; }

class TextBufferChanging : public ::testing::TestWithParam<ChangingCase> {};

TEST_P(TextBufferChanging, AnnouncesEachEditWhileItsBytesAreThere)
{
    const ChangingCase& c = GetParam();
    TTextBuffer buffer(core::TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 16);
    buffer.SetText("one \xD0\x96two\r\nthree four five six seven");
    buffer.SetSelection(6, 6);   // after "one Ж"
    struct TNotice {
        bool Before;
        std::size_t Pos, Removed;
        std::string Bytes;
    };
    std::vector<TNotice> notices;
    // Reading the buffer inside the callback is what proves the timing: for Delete at 6, a notice
    // sent after the edit would read "w" here instead of "t".
    buffer.OnChanging = [&](std::size_t pos, std::size_t removed) {
        notices.push_back({true, pos, removed, buffer.Substr(pos, removed)});
    };
    buffer.OnChange = [&](std::size_t pos, std::size_t removed, std::size_t) {
        notices.push_back({false, pos, removed, {}});
    };
    c.Edit(buffer);
    // Must stay fatal, because the checks below index both entries.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].Before);
    EXPECT_FALSE(notices[1].Before);
    EXPECT_EQ(notices[0].Pos, c.Pos);
    EXPECT_EQ(notices[0].Pos, notices[1].Pos);
    EXPECT_EQ(notices[0].Removed, notices[1].Removed);
    EXPECT_EQ(notices[0].Bytes, c.Removed);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TextBufferChanging,
    ::testing::Values(
        ChangingCase{"Typing", [](TTextBuffer& b) { b.Type("x"); }, 6, ""},
        ChangingCase{"Backspace", [](TTextBuffer& b) { b.Backspace(); }, 4, "\xD0\x96"},
        ChangingCase{"Delete", [](TTextBuffer& b) { b.Delete(); }, 6, "t"},
        ChangingCase{"DeleteTheLineBreak",
                     [](TTextBuffer& b) {
                         b.SetSelection(9, 9);
                         b.Delete();
                     },
                     9, "\r\n"},
        ChangingCase{"PasteOverASelectionAcrossBlocks",
                     [](TTextBuffer& b) {
                         // Bytes 2 to 29 are removed, 28 in all, which is more than one 16-byte
                         // block can hold.
                         b.SetSelection(2, 30);
                         b.Paste("P");
                     },
                     2, "e \xD0\x96two\r\nthree four five six"},
        ChangingCase{"Undo",
                     [](TTextBuffer& b) {
                         // The handlers are taken off while "xy" is typed, so that just the two
                         // notices of the Undo are collected; undoing the insertion removes "xy"
                         // at 6.
                         auto keep = b.OnChanging;
                         b.OnChanging = nullptr;
                         auto after = b.OnChange;
                         b.OnChange = nullptr;
                         b.Type("xy");
                         b.OnChanging = keep;
                         b.OnChange = after;
                         b.Undo();
                     },
                     6, "xy"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TextBufferChanging, ReplacingTheWholeTextIsNotAnnounced)
{
    TTextBuffer buffer;
    buffer.SetText("old");
    int before = 0;
    buffer.OnChanging = [&](std::size_t, std::size_t) { ++before; };
    buffer.SetText("new text");
    EXPECT_EQ(before, 0);
    // Shows that the text really was replaced, so the zero count does not come from a call that
    // changed nothing.
    EXPECT_EQ(buffer.Text(), "new text");
}

} // namespace

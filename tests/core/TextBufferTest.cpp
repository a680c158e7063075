// Tests of the editing area's text buffer: the undo rules, the text invariants, the
// capacity, the line index against a plain scan, caret snapping, stepping over
// grapheme clusters, word motion, the notices before and after a change, the
// adoption of a block read from a file, and edits found by fuzzing that join the
// bytes on both sides of them into one character.
#include "core/TextBuffer.h"

#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/Graphemes.h"
#include "core/TextBlock.h"
#include "BlockTestSupport.h"
#include "../support/IcuClusters.h"
#include "../support/LineBreaksReference.h"
#include "../support/SelectedBuffer.h"
#include "../support/Utf8Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using core::TCodePage;
using core::TTextBuffer;
using testref::TSelectedBuffer;

// --- Hearing a buffer -------------------------------------------------------------

// Keeps every notice a buffer gives, in order: 'b' before a change (with the bytes
// it is about to remove, read then), 'a' after one (with the text then), 'w' after
// the whole text was replaced.
struct TNoticeLog final : core::TTextObserver {
    struct TNotice {
        char Kind;
        std::size_t Pos, Removed, Inserted;
        std::string Bytes;
        bool operator==(const TNotice&) const = default;
    };
    explicit TNoticeLog(const TSelectedBuffer& buffer, core::TNotifyOrder order = core::TNotifyOrder::View)
        : Buffer(buffer)
    {
        buffer.AddObserver(*this, order);
    }
    void TextChanging(std::size_t pos, std::size_t removed) override
    {
        Notices.push_back({'b', pos, removed, 0, Buffer.Substr(pos, removed)});
    }
    void TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted) override
    {
        Notices.push_back({'a', pos, removed, inserted, Buffer.Text()});
    }
    void WholeTextReplaced(std::size_t oldLength, std::size_t newLength) override
    {
        Notices.push_back({'w', 0, oldLength, newLength, Buffer.Text()});
    }
    // The notices after changes, as (pos, removed, inserted).
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> Changes() const
    {
        std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> changes;
        for (const TNotice& notice : Notices)
            if (notice.Kind != 'b')
                changes.emplace_back(notice.Pos, notice.Removed, notice.Inserted);
        return changes;
    }

    const TSelectedBuffer& Buffer;
    std::vector<TNotice> Notices;
};

void PrintTo(const TNoticeLog::TNotice& notice, std::ostream* os)
{
    *os << notice.Kind << "(" << notice.Pos << ", " << notice.Removed << ", " << notice.Inserted << ", \""
        << notice.Bytes << "\")";
}

// --- A small script language for editing sequences ------------------------------

struct TStep {
    enum Kind { Type, Caret, Select, Backspace, Delete, Paste, Cut, Replace, SetText, Undo } What;
    std::string Text = {};
    std::size_t A = 0;
    std::size_t B = 0;
};

TStep Type(std::string text) { return {TStep::Type, std::move(text)}; }
TStep Enter() { return {TStep::Type, "\r\n"}; }
TStep Caret(std::size_t pos) { return {TStep::Caret, {}, pos}; }
TStep Select(std::size_t anchor, std::size_t caret) { return {TStep::Select, {}, anchor, caret}; }
TStep Bs() { return {TStep::Backspace}; }
TStep Del() { return {TStep::Delete}; }
TStep Paste(std::string text) { return {TStep::Paste, std::move(text)}; }
TStep Cut() { return {TStep::Cut}; }
TStep Replace(std::string text) { return {TStep::Replace, std::move(text)}; }
TStep Load(std::string text) { return {TStep::SetText, std::move(text)}; }
TStep UndoStep() { return {TStep::Undo}; }

void RunStep(TSelectedBuffer& buffer, const TStep& step)
{
    switch (step.What) {
    case TStep::Type: buffer.Type(step.Text); break;
    case TStep::Caret: buffer.SetCaret(step.A); break;
    case TStep::Select: buffer.SetSelection(step.A, step.B); break;
    case TStep::Backspace: buffer.Backspace(); break;
    case TStep::Delete: buffer.Delete(); break;
    case TStep::Paste: buffer.Paste(step.Text); break;
    case TStep::Cut: buffer.DeleteSelection(); break;
    case TStep::Replace: buffer.ReplaceSelection(step.Text); break;
    case TStep::SetText: buffer.SetText(step.Text); break;
    case TStep::Undo: buffer.Undo(); break;
    }
}

// Every rule the buffer promises about its text, caret and line index, checked
// against a plain scan of the whole text.
void ExpectInvariants(const TSelectedBuffer& buffer, const std::string& where)
{
    SCOPED_TRACE(where);
    const std::string text = buffer.Text();
    ASSERT_EQ(text.size(), buffer.Length());
    EXPECT_EQ(text.find('\0'), std::string::npos);
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at " << i;
        }
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at " << i;
            starts.push_back(i + 1);
        }
    }
    ASSERT_EQ(buffer.LineCount(), starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line) {
        ASSERT_EQ(buffer.LineStart(line), starts[line]) << "line " << line;
        const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : text.size();
        ASSERT_EQ(buffer.LineEnd(line), end) << "line " << line;
    }
    std::size_t line = 0;
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        while (line + 1 < starts.size() && starts[line + 1] <= pos)
            ++line;
        ASSERT_EQ(buffer.LineOfPos(pos), line) << "pos " << pos;
    }
    EXPECT_EQ(buffer.Snap(buffer.Caret()), buffer.Caret());
    EXPECT_EQ(buffer.Snap(buffer.Anchor()), buffer.Anchor());
    EXPECT_LE(buffer.Caret(), text.size());
    EXPECT_LE(buffer.Anchor(), text.size());
}

// --- Undo ----------------------------------------------------------------------------

struct TUndoCase {
    const char* Name;
    std::string Initial;
    std::vector<TStep> Steps;
    std::string After;
    std::string AfterUndo;
    std::size_t SelStartAfterUndo;
    std::size_t SelLengthAfterUndo;
    std::string AfterSecondUndo;
};

class TextBufferUndoRules : public ::testing::TestWithParam<TUndoCase> {};

TEST_P(TextBufferUndoRules, OneUndoReversesTheLastActionAndASecondRedoesIt)
{
    const TUndoCase& c = GetParam();
    TSelectedBuffer buffer(TCodePage::Utf8());
    buffer.SetText(c.Initial);
    for (const TStep& step : c.Steps)
        RunStep(buffer, step);
    ASSERT_EQ(buffer.Text(), c.After);

    buffer.Undo();
    EXPECT_EQ(buffer.Text(), c.AfterUndo);
    EXPECT_EQ(buffer.SelStart(), c.SelStartAfterUndo);
    EXPECT_EQ(buffer.SelLength(), c.SelLengthAfterUndo);
    ExpectInvariants(buffer, "after the first Undo");

    buffer.Undo();
    EXPECT_EQ(buffer.Text(), c.AfterSecondUndo);
    ExpectInvariants(buffer, "after the second Undo");
}

INSTANTIATE_TEST_SUITE_P(
    TTextBuffer, TextBufferUndoRules,
    ::testing::Values(
        TUndoCase{"TypedCharactersFormOneRecord", "", {Type("a"), Type("b"), Type("c")},
                  "abc", "", 0, 0, "abc"},
        TUndoCase{"EnterBelongsToTheTypingRun", "", {Type("a"), Enter(), Type("b")},
                  "a\r\nb", "", 0, 0, "a\r\nb"},
        TUndoCase{"MovingTheCaretEndsTheRunEvenToTheSamePlace", "",
                  {Type("a"), Type("b"), Caret(2), Type("c")}, "abc", "ab", 2, 0, "abc"},
        TUndoCase{"SettingTheSelectionEndsTheRunEvenWhenNothingMoves", "",
                  {Type("a"), Type("b"), Select(2, 2), Type("c")}, "abc", "ab", 2, 0, "abc"},
        TUndoCase{"SelectingEndsTheRun", "xy", {Caret(2), Type("a"), Select(0, 1), Caret(3), Type("b")},
                  "xyab", "xya", 3, 0, "xyab"},
        TUndoCase{"TypingOverASelectionRemovesItInTheSameRecord", "hello world",
                  {Select(0, 5), Type("H"), Type("i")}, "Hi world", "hello world", 0, 5, "Hi world"},
        TUndoCase{"BackspacesExtendOneRecordBackwards", "abcdef", {Caret(6), Bs(), Bs(), Bs()},
                  "abc", "abcdef", 3, 3, "abc"},
        TUndoCase{"DeletesExtendOneRecordForwards", "abcdef", {Caret(1), Del(), Del(), Del()},
                  "aef", "abcdef", 1, 3, "aef"},
        TUndoCase{"BackspaceAfterTypingIsARecordOfItsOwn", "", {Type("a"), Type("b"), Bs()},
                  "a", "ab", 1, 1, "a"},
        TUndoCase{"TypingAfterBackspacesIsARecordOfItsOwn", "abc", {Caret(3), Bs(), Type("x")},
                  "abx", "ab", 2, 0, "abx"},
        TUndoCase{"DeleteAfterBackspaceIsARecordOfItsOwn", "abcd", {Caret(2), Bs(), Del()},
                  "ad", "acd", 1, 1, "ad"},
        TUndoCase{"BackspaceRemovesACrLfPairAsOne", "a\r\nb", {Caret(3), Bs()},
                  "ab", "a\r\nb", 1, 2, "ab"},
        TUndoCase{"DeleteOnASelectionIsARecordOfItsOwn", "abcdef", {Select(1, 3), Del(), Del()},
                  "aef", "adef", 1, 1, "aef"},
        TUndoCase{"BackspaceOnASelectionIsARecordOfItsOwn", "abcdef", {Select(4, 2), Bs(), Bs()},
                  "aef", "abef", 1, 1, "aef"},
        TUndoCase{"PasteIsARecordOfItsOwn", "", {Type("a"), Type("b"), Paste("XY")},
                  "abXY", "ab", 2, 0, "abXY"},
        TUndoCase{"TypingAfterPasteIsARecordOfItsOwn", "", {Paste("XY"), Type("z")},
                  "XYz", "XY", 2, 0, "XYz"},
        TUndoCase{"PasteOverASelectionPutsTheSelectionBack", "hello", {Select(1, 4), Paste("EY")},
                  "hEYo", "hello", 1, 3, "hEYo"},
        TUndoCase{"CutPutsTheTextBackSelected", "hello", {Select(1, 3), Cut()},
                  "hlo", "hello", 1, 2, "hlo"},
        TUndoCase{"ReplaceSelectionIsARecordOfItsOwn", "one two", {Select(4, 7), Replace("2"), Type("!")},
                  "one 2!", "one 2", 5, 0, "one 2!"},
        TUndoCase{"UndoOfTypingThenTypingStartsAFreshRecord", "", {Type("a"), UndoStep(), Type("c")},
                  "c", "", 0, 0, "c"},
        TUndoCase{"SetTextEmptiesTheRecord", "", {Type("a"), Load("xyz")}, "xyz", "xyz", 0, 0, "xyz"},
        TUndoCase{"SetTextOfTheSameTextKeepsTheRecord", "ab", {Caret(2), Type("c"), Load("abc")},
                  "abc", "ab", 2, 0, "abc"}),
    [](const ::testing::TestParamInfo<TUndoCase>& info) { return std::string(info.param.Name); });

TEST(TTextBuffer, UndoWithNothingRecordedDoesNothing)
{
    TSelectedBuffer buffer(TCodePage::Utf8());
    buffer.SetText("abc");
    buffer.SetCaret(2);
    const auto revision = buffer.Revision();
    EXPECT_FALSE(buffer.CanUndo());
    EXPECT_FALSE(buffer.Undo());
    EXPECT_EQ(buffer.Text(), "abc");
    EXPECT_EQ(buffer.Caret(), 2u);
    EXPECT_EQ(buffer.Revision(), revision);
}

// The run of keystrokes that decides whether typing extends the record is the
// selection's, handed in with each edit: the buffer keeps none of its own.
TEST(TTextBuffer, TypingExtendsTheRecordOnlyThroughTheSelectionThatTypedBefore)
{
    TTextBuffer buffer(TCodePage::Utf8());
    buffer.SetText("ab");
    core::TSelection typing, other;
    buffer.SetCaret(typing, 1);
    ASSERT_TRUE(buffer.Type(typing, "x"));
    EXPECT_EQ(typing.Caret(), 2u);
    EXPECT_TRUE(typing.Empty());
    EXPECT_EQ(typing.Run(), core::TEditRun::Typing);
    // The other selection stands where typing goes on, but has typed nothing.
    buffer.SetCaret(other, 2);
    ASSERT_TRUE(buffer.Type(other, "y"));
    buffer.Undo(other);
    EXPECT_EQ(buffer.Text(), "axb");
    // Typing on through the first selection extends its record again.
    TTextBuffer again(TCodePage::Utf8());
    again.SetText("ab");
    core::TSelection caret;
    again.SetCaret(caret, 1);
    again.Type(caret, "x");
    again.Type(caret, "y");
    again.Undo(caret);
    EXPECT_EQ(again.Text(), "ab");
    EXPECT_EQ(caret, core::TSelection(1, 1));
    EXPECT_EQ(caret.Run(), core::TEditRun::None);
}

TEST(TTextBuffer, AnEditThroughASelectionLeftBeyondTheTextActsAtItsEnd)
{
    // Each edit through a selection that a shorter text left behind.
    struct TCase {
        const char* Name;
        std::function<bool(TTextBuffer&, core::TSelection&)> Edit;
        const char* Text;
    };
    const std::vector<TCase> cases = {
        {"Type", [](TTextBuffer& b, core::TSelection& s) { return b.Type(s, "x"); }, "abx"},
        {"Paste", [](TTextBuffer& b, core::TSelection& s) { return b.Paste(s, "p\n"); }, "abp\r\n"},
        {"Backspace", [](TTextBuffer& b, core::TSelection& s) { return b.Backspace(s); }, "a"},
        {"Delete", [](TTextBuffer& b, core::TSelection& s) { return b.Delete(s); }, "ab"},
        {"DeleteSelection", [](TTextBuffer& b, core::TSelection& s) { return b.DeleteSelection(s); }, "ab"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTextBuffer buffer(TCodePage::Utf8());
        buffer.SetText("abcdef");
        core::TSelection stale;
        buffer.Select(stale, 5, 6);
        buffer.SetText("ab");
        c.Edit(buffer, stale);
        EXPECT_EQ(buffer.Text(), c.Text);
        EXPECT_LE(stale.End(), buffer.Length());
    }
}

TEST(TTextBuffer, UndoWritesWhatItPutBackIntoTheSelectionGiven)
{
    TTextBuffer buffer(TCodePage::Utf8());
    buffer.SetText("one two three");
    core::TSelection selection;
    buffer.Select(selection, 4, 7);
    buffer.DeleteSelection(selection);
    EXPECT_EQ(selection, core::TSelection(4, 4));
    // Undo through another selection, anywhere: it is made the selection of "two".
    core::TSelection elsewhere(0, 1);
    ASSERT_TRUE(buffer.Undo(elsewhere));
    EXPECT_EQ(buffer.Text(), "one two three");
    EXPECT_EQ(elsewhere, core::TSelection(4, 7));
    EXPECT_EQ(selection, core::TSelection(4, 4));   // the first is left where it was
}

// Emptying the text in each way it can be handed over: by view, by value, as an
// empty block, and as a text that is cut to nothing at its first byte.
TEST(TTextBuffer, SetTextToNothingEmptiesTheText)
{
    const std::vector<std::function<bool(TSelectedBuffer&)>> ways = {
        [](TSelectedBuffer& b) { return b.SetText(std::string_view()); },
        [](TSelectedBuffer& b) { return b.SetText(std::string()); },
        [](TSelectedBuffer& b) { return b.SetText(core::TTextBlock()); },
        [](TSelectedBuffer& b) { return b.SetText(std::string("\0tail", 5)); },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(i);
        TSelectedBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 4);
        buffer.SetText("some\r\ntext");
        EXPECT_TRUE(ways[i](buffer));
        EXPECT_EQ(buffer.Text(), "");
        EXPECT_EQ(buffer.LineCount(), 1u);
        EXPECT_EQ(buffer.LineOfPos(0), 0u);
        EXPECT_EQ(buffer.ByteToChar(0), 0u);
        EXPECT_EQ(buffer.CharToByte(3), 0u);
        EXPECT_TRUE(buffer.Type("x"));
        EXPECT_EQ(buffer.Text(), "x");
    }
}

TEST(TTextBuffer, SetTextOfTheSameTextChangesNothingAtAll)
{
    TSelectedBuffer buffer(TCodePage::Utf8());
    buffer.SetText("one\r\ntwo");
    buffer.SetSelection(1, 6);
    buffer.Type("X");
    buffer.SetSelection(2, 4);
    const TNoticeLog log(buffer);

    ASSERT_EQ(buffer.Text(), "oXwo");
    EXPECT_FALSE(buffer.SetText(std::string("oXwo")));
    EXPECT_FALSE(buffer.SetText(std::string_view("oXwo\0junk", 9)));
    EXPECT_TRUE(log.Notices.empty());
    EXPECT_EQ(buffer.Anchor(), 2u);
    EXPECT_EQ(buffer.Caret(), 4u);
    ASSERT_TRUE(buffer.CanUndo());
    buffer.Undo();
    EXPECT_EQ(buffer.Text(), "one\r\ntwo");
}

// --- Invariants over scripted sequences -------------------------------------------

TEST(TTextBuffer, KeepsItsRulesAfterEveryStepOfMixedEditing)
{
    // Each script ends in a known state: the rules hold after every step, and the
    // steps together do what the editing keys promise.
    struct TScript {
        std::vector<TStep> Steps;
        std::string Text;
        std::size_t Anchor;
        std::size_t Caret;
        std::size_t Lines;
    };
    const std::vector<TScript> scripts = {
        // Backspace over a pair and a letter is one record; Undo puts both back,
        // the second Undo takes them out again.
        {{Type("a"), Enter(), Enter(), Type("b"), Caret(3), Bs(), Bs(), Bs(), UndoStep(), UndoStep()},
         "\r\nb", 0, 0, 2},
        // A paste gets CR LF breaks; three Deletes are one record, undone as a whole.
        {{Load("x\r\ny\r\nz"), Select(1, 4), Paste("1\n2\r3\r\n"), Caret(0), Del(), Del(), Del(),
          UndoStep()},
         "x1\r\n2\r\n3\r\n\r\nz", 0, 4, 5},
        // Positions inside a multi-byte character snap to its start.
        {{Load("\xC3\xA9t\xC3\xA9\r\n\xE2\x82\xAC"), Caret(1), Type("!"), Caret(9), Bs(), Bs(), Del(),
          Select(2, 8), Cut(), UndoStep(), UndoStep()},
         "!", 1, 1, 1},
        // A lone CR or LF typed or pasted becomes CR LF.
        {{Type("\r"), Type("\n"), Paste("\n\n"), Select(0, 100), Replace("q\rr"), UndoStep(), Caret(1),
          Type("\r\n"), Bs()},
         "\r\n\r\n\r\n\r\n", 0, 0, 5},
    };
    for (std::size_t s = 0; s < scripts.size(); ++s) {
        TSelectedBuffer buffer(TCodePage::Utf8());
        for (std::size_t i = 0; i < scripts[s].Steps.size(); ++i) {
            RunStep(buffer, scripts[s].Steps[i]);
            ExpectInvariants(buffer, "script " + std::to_string(s) + " step " + std::to_string(i));
        }
        SCOPED_TRACE("script " + std::to_string(s));
        EXPECT_EQ(buffer.Text(), scripts[s].Text);
        EXPECT_EQ(buffer.Anchor(), scripts[s].Anchor);
        EXPECT_EQ(buffer.Caret(), scripts[s].Caret);
        EXPECT_EQ(buffer.LineCount(), scripts[s].Lines);
    }
}

// --- Capacity ----------------------------------------------------------------------

TEST(TTextBuffer, SetTextBeyondTheCapacityThrowsAndLeavesTheText)
{
    TSelectedBuffer buffer(TCodePage::Utf8(), 8);
    buffer.SetText("12345678");
    buffer.Type("x");   // full: nothing typed
    buffer.SetSelection(2, 3);
    EXPECT_THROW(buffer.SetText("123456789"), EMemoCapacity);
    EXPECT_THROW(buffer.SetText(std::string("abcdefghijk")), EMemoCapacity);
    EXPECT_EQ(buffer.Text(), "12345678");
    EXPECT_EQ(buffer.SelStart(), 2u);
    EXPECT_EQ(buffer.SelLength(), 1u);
    // A text that fits only after the cut at its zero byte is taken.
    EXPECT_TRUE(buffer.SetText(std::string_view("abc\0defghijkl", 13)));
    EXPECT_EQ(buffer.Text(), "abc");
}

TEST(TTextBuffer, InsertingBeyondTheCapacityInsertsNothing)
{
    TSelectedBuffer buffer(TCodePage::Utf8(), 6);
    buffer.SetText("abcd");
    buffer.SetCaret(4);
    EXPECT_TRUE(buffer.Type("e"));
    EXPECT_TRUE(buffer.Type("f"));
    EXPECT_FALSE(buffer.Type("g"));
    EXPECT_FALSE(buffer.Type("\r\n"));
    EXPECT_FALSE(buffer.Paste("x"));
    EXPECT_EQ(buffer.Text(), "abcdef");
    // The failed keystrokes did not end the run: one Undo takes both letters.
    buffer.Undo();
    EXPECT_EQ(buffer.Text(), "abcd");

    buffer.SetCaret(0);
    EXPECT_FALSE(buffer.Paste("123"));   // 7 bytes would not fit
    EXPECT_FALSE(buffer.Paste("1\n"));   // 2 bytes become 3 once the break is CR LF
    EXPECT_EQ(buffer.Text(), "abcd");
    // Over a selection, the bytes it frees count.
    buffer.SetSelection(0, 2);
    EXPECT_TRUE(buffer.Paste("1234"));
    EXPECT_EQ(buffer.Text(), "1234cd");
    buffer.SelectAll();
    EXPECT_FALSE(buffer.ReplaceSelection("1234567"));
    EXPECT_EQ(buffer.Text(), "1234cd");
}

// --- Zero bytes and line breaks in inserted text ----------------------------------

TEST(TTextBuffer, InsertedTextStopsAtAZeroByteAndGetsCrLfBreaks)
{
    struct TCase {
        std::string Inserted;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {std::string("ab\0cd", 5), "[ab]"},
        {std::string("\0cd", 3), "[]"},
        {"a\nb", "[a\r\nb]"},
        {"a\rb", "[a\r\nb]"},
        {"\n\r", "[\r\n\r\n]"},
        {"\r\r\n", "[\r\n\r\n]"},
        {"\r\n\n", "[\r\n\r\n]"},
        {std::string("x\ny\0\n", 5), "[x\r\ny]"},
    };
    for (const TCase& c : cases) {
        for (int how = 0; how < 3; ++how) {
            SCOPED_TRACE(::testing::PrintToString(c.Inserted) + " how " + std::to_string(how));
            TSelectedBuffer buffer(TCodePage::Utf8());
            buffer.SetText("[]");
            buffer.SetCaret(1);
            if (how == 0)
                buffer.Paste(c.Inserted);
            else if (how == 1)
                buffer.Type(c.Inserted);
            else
                buffer.ReplaceSelection(c.Inserted);
            EXPECT_EQ(buffer.Text(), c.Expected);
            ExpectInvariants(buffer, "after inserting");
        }
    }
}

TEST(TTextBuffer, SetTextStopsAtTheFirstZeroByteAndKeepsCrLfRules)
{
    struct TCase {
        std::string Given;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {std::string("one\r\ntwo\0three\r\n", 16), "one\r\ntwo"},
        {std::string("\0", 1), ""},
        {"a\nb\rc", "a\r\nb\r\nc"},   // callers normalise; a lone break is still not let in
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Given));
        TSelectedBuffer byView(TCodePage::Utf8());
        byView.SetText(std::string_view(c.Given));
        EXPECT_EQ(byView.Text(), c.Expected);
        ExpectInvariants(byView, "by view");
        TSelectedBuffer byValue(TCodePage::Utf8());
        byValue.SetText(std::string(c.Given));
        EXPECT_EQ(byValue.Text(), c.Expected);
        ExpectInvariants(byValue, "by value");
    }
}

// --- Positions ----------------------------------------------------------------------

TEST(TTextBuffer, PositionsSnapBackToTheStartOfTheirCharacter)
{
    const auto gbk = TCodePage::ForName("GBK");
    struct TCase {
        const TCodePage* Page;
        std::string Text;
        std::size_t Pos;
        std::size_t Snapped;
    };
    const std::vector<TCase> cases = {
        {&TCodePage::Utf8(), "a\r\nb", 2, 1},
        {&TCodePage::Utf8(), "a\r\nb", 3, 3},
        {&TCodePage::Utf8(), "a\r\nb", 99, 4},
        {&TCodePage::Utf8(), "a\xC3\xA9z", 2, 1},
        {&TCodePage::Utf8(), "\xE2\x82\xAC", 2, 0},
        {&TCodePage::Utf8(), "\xF0\x9F\x98\x80!", 3, 0},
        {&TCodePage::Utf8(), "\xF0\x9F\x98\x80!", 4, 4},
        {&TCodePage::Utf8(), "a\x80\x80z", 2, 2},        // stray continuation bytes stand alone
        {gbk.get(), "a\xD6\xD0z", 2, 1},
        {gbk.get(), "\xD6\xD0\xCE\xC4\xD6\xD0", 3, 2},
        {gbk.get(), "\xD6\xD0\xCE\xC4\xD6\xD0", 5, 4},
        {gbk.get(), "\xD6\xD0\xCE\xC4\xD6\xD0", 4, 4},
        {gbk.get(), "x\x81\x40y", 2, 1},                // a trail byte that looks like '@'
        {gbk.get(), "\x81\x40\x81\x40", 3, 2},
        {gbk.get(), "\xD6\r\n", 2, 1},                  // a lead byte never takes a CR
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Text) + " at " + std::to_string(c.Pos));
        TSelectedBuffer buffer(*c.Page);
        buffer.SetText(c.Text);
        EXPECT_EQ(buffer.Snap(c.Pos), c.Snapped);
        buffer.SetSelection(c.Pos, c.Pos);
        EXPECT_EQ(buffer.Caret(), c.Snapped);
        EXPECT_EQ(buffer.Anchor(), c.Snapped);
    }
}

TEST(TTextBuffer, StepsByWholeCharactersAndCrLfPairs)
{
    const auto gbk = TCodePage::ForName("GBK");
    struct TCase {
        const TCodePage* Page;
        std::string Text;
        std::vector<std::size_t> Stops;   // every caret position from start to end
    };
    const std::vector<TCase> cases = {
        {&TCodePage::Utf8(), "a\r\n\xC3\xA9\xE2\x82\xAC\r\n", {0, 1, 3, 5, 8, 10}},
        {gbk.get(), "\xD6\xD0" "a\x81\x40\r\n\xCE", {0, 2, 3, 5, 7, 8}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Text));
        TSelectedBuffer buffer(*c.Page);
        buffer.SetText(c.Text);
        for (std::size_t i = 0; i + 1 < c.Stops.size(); ++i) {
            EXPECT_EQ(core::NextPos(buffer.Store(), c.Stops[i]), c.Stops[i + 1]);
            EXPECT_EQ(core::PrevPos(buffer.Store(), c.Stops[i + 1]), c.Stops[i]);
        }
        EXPECT_EQ(core::NextPos(buffer.Store(), c.Stops.back()), c.Stops.back());
        EXPECT_EQ(core::PrevPos(buffer.Store(), 0), 0u);
    }
}

// Random mixtures of valid and broken multi-byte characters: every position snaps
// to the last character start at or before it, found by walking the text forward
// with the code page, and PrevPos and NextPos step between those starts.
class TextBufferBlockSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TextBufferBlockSizes, SnapsLikeAForwardWalkOverRandomMultiByteText)
{
    const auto gbk = TCodePage::ForName("GBK");
    struct TCase {
        const TCodePage* Page;
        std::vector<std::string> Pieces;
    };
    const std::vector<TCase> cases = {
        {&TCodePage::Utf8(), {"a", " ", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xE2",
                             "\xC3"}},
        {gbk.get(), {"a", "@", "\r\n", "\xD6\xD0", "\x81\x40", "\x81", "\xFE", " "}},
    };
    std::mt19937 random(99);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Page->Name());
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += c.Pieces[random() % c.Pieces.size()];
        TSelectedBuffer buffer(*c.Page, TTextBuffer::DefaultCapacity, GetParam());
        buffer.SetText(text);
        ASSERT_EQ(buffer.Text(), text);
        std::vector<std::size_t> starts;
        for (std::size_t pos = 0; pos < text.size();) {
            starts.push_back(pos);
            pos = text.compare(pos, 2, "\r\n") == 0 ? pos + 2 : c.Page->NextCharStart(text, pos);
        }
        starts.push_back(text.size());
        std::size_t k = 0;
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            while (k + 1 < starts.size() && starts[k + 1] <= pos)
                ++k;
            ASSERT_EQ(buffer.Snap(pos), starts[k]) << "pos " << pos;
        }
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
            ASSERT_EQ(core::NextPos(buffer.Store(), starts[i]), starts[i + 1]);
            ASSERT_EQ(core::PrevPos(buffer.Store(), starts[i + 1]), starts[i]);
        }
    }
}

// The characters before each position as an accessibility tool counts them: one
// for each character that starts before it (an emoji beyond U+FFFF too), CR and
// LF one each. Also marks the character starts.
std::vector<std::size_t> UnitsBefore(const TCodePage& page, const std::string& text, std::vector<bool>& starts)
{
    std::vector<std::size_t> units(text.size() + 1, 0);
    starts.assign(text.size() + 1, false);
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        starts[pos] = true;
        const std::size_t next = text[pos] == '\r' ? pos + 1 : page.NextCharStart(text, pos);
        ++count;
        for (std::size_t q = pos + 1; q <= next; ++q)
            units[q] = count;
        pos = next;
    }
    starts[text.size()] = true;
    return units;
}

// Random edits of multi-byte text in blocks of a few bytes, so that nearly every
// edit crosses or moves a block boundary: the text, the lines, the snapped
// positions and the character counts stay those of one buffer in a single block.
TEST_P(TextBufferBlockSizes, TinyBlocksBehaveAsOneBlockUnderRandomEdits)
{
    const auto gbk = TCodePage::ForName("GBK");
    struct TCase {
        const TCodePage* Page;
        std::vector<std::string> Pieces;
    };
    const std::vector<TCase> cases = {
        {&TCodePage::Utf8(), {"a", "\r\n", "\r", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80",
                             "\xE2", "xyz"}},
        {gbk.get(), {"a", "\r\n", "\r", "\xD6\xD0", "\x81\x40", "\x81", "\xFE", " "}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Page->Name());
        TSelectedBuffer blocks(*c.Page, TTextBuffer::DefaultCapacity, GetParam());
        TSelectedBuffer whole(*c.Page);
        std::mt19937 random(5);
        auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
        auto randomText = [&](std::size_t pieces) {
            std::string text;
            for (std::size_t i = 0; i < pieces; ++i)
                text += c.Pieces[below(c.Pieces.size() - 1)];
            return text;
        };
        const std::string initial = randomText(300);
        blocks.SetText(initial);
        whole.SetText(initial);
        for (int step = 0; step < 300; ++step) {
            const std::size_t a = below(whole.Length());
            const std::size_t b = below(3) == 0 ? below(whole.Length()) : a + below(8);
            const std::string typed = randomText(1 + below(2));
            const std::string pasted = randomText(below(40));
            for (TSelectedBuffer* buffer : {&blocks, &whole}) {
                switch (step % 5) {
                case 0: buffer->SetCaret(a); buffer->Type(typed); break;
                case 1: buffer->SetSelection(a, b); buffer->Paste(pasted); break;
                case 2: buffer->SetCaret(a); buffer->Backspace(); break;
                case 3: buffer->SetCaret(a); buffer->Delete(); break;
                default: buffer->SetSelection(a, b); buffer->DeleteSelection(); break;
                }
                if (step % 17 == 0)
                    buffer->Undo();
            }
            const std::string text = whole.Text();
            ASSERT_EQ(blocks.Text(), text) << "step " << step;
            ASSERT_EQ(blocks.LineCount(), whole.LineCount());
            for (std::size_t line = 0; line < whole.LineCount(); ++line)
                ASSERT_EQ(blocks.LineStart(line), whole.LineStart(line));
            std::vector<bool> starts;
            const std::vector<std::size_t> units = UnitsBefore(*c.Page, text, starts);
            for (std::size_t pos = 0; pos <= text.size(); ++pos) {
                ASSERT_EQ(blocks.Snap(pos), whole.Snap(pos)) << "pos " << pos;
                ASSERT_EQ(blocks.LineOfPos(pos), whole.LineOfPos(pos)) << "pos " << pos;
                ASSERT_EQ(blocks.ByteToChar(pos), units[pos]) << "pos " << pos;
            }
            // The first position with at least n characters before it.
            for (std::size_t n = 0, pos = 0; n <= units.back() + 1; ++n) {
                while (pos < text.size() && (units[pos] < n || !starts[pos]))
                    ++pos;
                ASSERT_EQ(blocks.CharToByte(n), pos) << "characters " << n;
            }
            for (std::size_t pos = 0; pos + 3 <= text.size(); pos += 5) {
                const auto pieces = blocks.Range(pos, 9);
                ASSERT_EQ(std::string(pieces.First) + std::string(pieces.Second), text.substr(pos, 9));
            }
            std::string joined;
            for (const std::string_view piece : blocks.PieceList())
                joined += piece;
            ASSERT_EQ(joined, text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TTextBuffer, TextBufferBlockSizes,
                         ::testing::Values(TTextBuffer::DefaultBlockBytes, std::size_t{4}, std::size_t{7},
                                           std::size_t{64}));

TEST(TTextBuffer, BackspaceAndDeleteTakeWholeCharacters)
{
    TSelectedBuffer buffer(TCodePage::Utf8());
    buffer.SetText("a\xE2\x82\xAC\r\nb");
    buffer.SetCaret(4);
    buffer.Backspace();
    EXPECT_EQ(buffer.Text(), "a\r\nb");
    buffer.Delete();
    EXPECT_EQ(buffer.Text(), "ab");
    ExpectInvariants(buffer, "after deleting");
}

// --- Stepping over grapheme clusters ---------------------------------------------------

using testref::Utf8;

// Stepping the caret forwards and backwards over any bytes (invalid sequences,
// lone CRs and LFs made CR LF, every kind of cluster) stops exactly where the
// rule over the whole text says clusters start, both ways alike.
void CheckSteps(const core::TCodePage& codePage, const std::vector<std::string>& pieces, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (int k = length(random); k > 0; --k)
            bytes += pieces[pick(random)];
        TSelectedBuffer buffer(codePage);
        buffer.SetText(bytes);
        const std::string text = buffer.Text();
        std::vector<std::size_t> expected;
        core::GraphemeStops(text, codePage, expected);
        expected.push_back(text.size());
        std::vector<std::size_t> forwards{0};
        while (forwards.back() < text.size()) {
            const std::size_t next = core::NextClusterStop(buffer.Store(), forwards.back());
            ASSERT_GT(next, forwards.back()) << "round " << round;
            forwards.push_back(next);
        }
        ASSERT_EQ(forwards, expected) << "round " << round;
        std::vector<std::size_t> backwards{text.size()};
        while (backwards.back() > 0)
            backwards.push_back(core::PrevClusterStop(buffer.Store(), backwards.back()));
        ASSERT_EQ(std::vector<std::size_t>(backwards.rbegin(), backwards.rend()), expected) << "round " << round;
    }
}

TEST(GraphemeSteps, ForwardsAndBackwardsMeetTheRuleOverAnyUtf8Bytes)
{
    CheckSteps(core::TCodePage::Utf8(),
               {"a", " ", "\r", "\n", "\t", "\x80", "\xE0\xA4", "\xF0\x9F", Utf8(U"\u0301"), Utf8(U"\u200D"),
                Utf8(U"\u0903"), Utf8(U"\u0600"), Utf8(U"\u1100"), Utf8(U"\u1161"), Utf8(U"\u11AB"),
                Utf8(U"\U0001F1EB"), Utf8(U"\U0001F468"), Utf8(U"\U0001F3FD"), Utf8(U"\u0915"), Utf8(U"\u094D"),
                Utf8(U"\u05D0"), Utf8(U"\uFE0F"), Utf8(U"\u20E3")},
               7);
}

TEST(GraphemeSteps, ForwardsAndBackwardsMeetTheRuleInADoubleByteCodePage)
{
    const auto codePage = core::TCodePage::ForName("GBK");
    if (!codePage)
        GTEST_SKIP() << "iconv does not know GBK here";
    // Two-byte characters, a lead byte alone, ASCII and line breaks.
    CheckSteps(*codePage, {"a", " ", "\r\n", "\n", "\xC4\xE3", "\xBA\xC3", "\x81", "\xA1\xA2", "\x80"}, 11);
}

// --- Long runs of flags ------------------------------------------------------------------

// Regional indicators pair off from the first of their run, however far back it
// starts: a run of many flags is stepped and deleted as ICU's iterator cuts it,
// at its end and in its middle, and the stops around the caret still agree after
// the key. (The rule looks at a window around the caret; runs beyond it are what
// used to pair from the wrong place.)
enum class TFlagKey { Left, Right, Delete, Backspace };

struct FlagRunCase {
    std::size_t Indicators;
    TFlagKey Key;
    bool AtEnd;   // else in the middle of the run
};

void PrintTo(const FlagRunCase& row, std::ostream* os)
{
    static const char* const keys[] = {"Left", "Right", "Delete", "Backspace"};
    *os << row.Indicators << " indicators, " << keys[static_cast<int>(row.Key)]
        << (row.AtEnd ? " at the end" : " in the middle");
}

class FlagRuns : public ::testing::TestWithParam<FlagRunCase> {};

TEST_P(FlagRuns, PairFromTheStartOfTheRunAsIcuDoes)
{
    const FlagRunCase& row = GetParam();
    // France, Germany, Italy... over and over, between two letters.
    std::string text = "x";
    for (std::size_t k = 0; k < row.Indicators; ++k)
        text += Utf8(std::u32string(1, char32_t(0x1F1E6 + (k * 7) % 26)));
    text += "y";
    std::vector<std::size_t> stops = testref::IcuClusterStops(text);
    stops.push_back(text.size());
    // The caret before "y", or at the first ICU stop from the run's middle on (its
    // start, for a run of one).
    const std::size_t runEnd = 1 + 4 * row.Indicators;
    std::size_t caret = runEnd;
    if (!row.AtEnd)
        caret = *std::lower_bound(stops.begin(), stops.end(), 1 + 4 * (row.Indicators / 2));
    const auto at = std::find(stops.begin(), stops.end(), caret);
    ASSERT_NE(at, stops.end());
    const std::size_t prev = *(at - 1);
    const std::size_t next = *(at + 1);

    TSelectedBuffer buffer(TCodePage::Utf8());
    buffer.SetText(text);
    buffer.SetCaret(caret);
    std::string expected = text;
    std::size_t expectedCaret = caret;
    switch (row.Key) {
    case TFlagKey::Left:
        EXPECT_EQ(core::PrevClusterStop(buffer.Store(), caret), prev);
        expectedCaret = prev;
        break;
    case TFlagKey::Right:
        EXPECT_EQ(core::NextClusterStop(buffer.Store(), caret), next);
        expectedCaret = next;
        break;
    case TFlagKey::Delete:
        ASSERT_TRUE(buffer.Delete());
        expected.erase(caret, next - caret);
        break;
    case TFlagKey::Backspace:
        ASSERT_TRUE(buffer.Backspace());
        expected.erase(prev, caret - prev);
        expectedCaret = prev;
        break;
    }
    ASSERT_EQ(buffer.Text(), expected);
    if (row.Key == TFlagKey::Delete || row.Key == TFlagKey::Backspace) {
        EXPECT_EQ(buffer.Caret(), expectedCaret);
    }
    // Around the caret after the key (after the edit, for the two that edit).
    std::vector<std::size_t> after = testref::IcuClusterStops(expected);
    after.push_back(expected.size());
    const auto here = std::find(after.begin(), after.end(), expectedCaret);
    ASSERT_NE(here, after.end());
    if (expectedCaret > 0) {
        EXPECT_EQ(core::PrevClusterStop(buffer.Store(), expectedCaret), *(here - 1));
    }
    EXPECT_EQ(core::NextClusterStop(buffer.Store(), expectedCaret),
              here + 1 != after.end() ? *(here + 1) : expected.size());
}

std::vector<FlagRunCase> FlagRunCases()
{
    std::vector<FlagRunCase> cases;
    for (const std::size_t indicators : {1, 2, 127, 128, 129, 257, 300, 301})
        for (const TFlagKey key : {TFlagKey::Left, TFlagKey::Right, TFlagKey::Delete, TFlagKey::Backspace})
            for (const bool atEnd : {true, false})
                cases.push_back(FlagRunCase{indicators, key, atEnd});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TTextBuffer, FlagRuns, ::testing::ValuesIn(FlagRunCases()));

// The run kept between keys follows the edits: random edits in and around long
// runs of indicators (more indicators, now and then a letter or a mark, deletions
// before, inside and after the run kept) leave every step where ICU puts it, near
// the edit, at the end and anywhere.
TEST(FlagRunsUnderEdits, StepsStayOnIcusStopsAfterEveryEdit)
{
    const std::vector<std::string> pieces = {Utf8(U"\U0001F1EB"), Utf8(U"\U0001F1F7\U0001F1E9"), "a",
                                             Utf8(U"\u0301")};
    std::mt19937 random(24);
    std::string text = "a";
    for (int k = 0; k < 1500; ++k)
        text += Utf8(U"\U0001F1EB");
    TSelectedBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 256);
    buffer.SetText(text);
    for (int round = 0; round < 600; ++round) {
        const std::string now = buffer.Text();
        std::vector<std::size_t> stops = testref::IcuClusterStops(now);
        stops.push_back(now.size());
        const auto check = [&](std::size_t index) {
            const std::size_t pos = stops[index];
            if (index + 1 < stops.size()) {
                ASSERT_EQ(core::NextClusterStop(buffer.Store(), pos), stops[index + 1])
                    << "round " << round << " at " << pos;
            }
            if (index > 0) {
                ASSERT_EQ(core::PrevClusterStop(buffer.Store(), pos), stops[index - 1])
                    << "round " << round << " at " << pos;
            }
        };
        const std::size_t caretIndex = std::lower_bound(stops.begin(), stops.end(), buffer.Caret()) - stops.begin();
        check(std::min(caretIndex, stops.size() - 1));
        check(stops.size() - 1);
        check(random() % stops.size());
        if (HasFatalFailure())
            return;
        buffer.SetCaret(stops[random() % stops.size()]);
        const unsigned what = random() % 16;
        if (what < 5)
            buffer.Backspace();
        else if (what < 9)
            buffer.Delete();
        else if (what < 15)
            buffer.Type(pieces[random() % 2]);
        else
            buffer.Type(pieces[2 + random() % 2]);
    }
}

// --- Word motion ----------------------------------------------------------------------

TEST(TTextBuffer, WordMotionStopsAtWordStartsAndLineBreaks)
{
    struct TCase {
        std::string Text;
        std::size_t From;
        std::size_t Next;
        std::size_t Prev;
    };
    //                 0123456789012345678
    const std::string t = "one  two,; x_1\r\n  end";
    const std::vector<TCase> cases = {
        {t, 0, 5, 0},        // over "one" and its spaces
        {t, 1, 5, 0},        // from inside a word
        {t, 3, 5, 0},        // from the spaces
        {t, 5, 8, 0},
        {t, 6, 8, 5},
        {t, 8, 11, 5},       // punctuation is a run of its own
        {t, 11, 14, 8},
        {t, 14, 16, 11},     // the line break is a stop: to the start of the next line
        {t, 16, 18, 14},     // and back from a line start to the end of the line before
        {t, 18, 21, 16},
        {t, 21, 21, 18},
        {"\xC3\xA9t\xC3\xA9 x", 0, 6, 0},   // non-ASCII characters are word characters
        {"\xC3\xA9t\xC3\xA9 x", 7, 7, 6},
        {"a\r\n\r\nb", 3, 5, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Text) + " from " + std::to_string(c.From));
        TSelectedBuffer buffer(TCodePage::Utf8());
        buffer.SetText(c.Text);
        EXPECT_EQ(core::NextWordStart(buffer.Store(), c.From), c.Next);
        EXPECT_EQ(core::PrevWordStart(buffer.Store(), c.From), c.Prev);
    }
}

TEST(TTextBuffer, WordAtGivesTheRunAroundAPosition)
{
    struct TCase {
        std::string Text;
        std::size_t Pos;
        std::size_t Start;
        std::size_t End;
    };
    const std::string t = "ab_c  +-  d\r\nxy";
    const std::vector<TCase> cases = {
        {t, 0, 0, 4}, {t, 2, 0, 4}, {t, 4, 4, 6}, {t, 6, 6, 8},
        {t, 11, 10, 11},   // at the end of a line: the word that ends there
        {t, 13, 13, 15},
        {t, 15, 13, 15},
        {"", 0, 0, 0},
        {"\r\n", 0, 0, 0},
        // On an empty line, the first of a text or one after another line, a
        // double click selects nothing: not the line break before it.
        {"\r\n", 2, 2, 2},
        {"a\r\n\r\nb", 3, 3, 3},
        {"a\r\n\r\n", 5, 5, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Text) + " at " + std::to_string(c.Pos));
        TSelectedBuffer buffer(TCodePage::Utf8());
        buffer.SetText(c.Text);
        EXPECT_EQ(core::WordAt(buffer.Store(), c.Pos), std::make_pair(c.Start, c.End));
    }
}

TEST(TTextBuffer, WordMotionWalksALongDoubleByteRunInWholeCharacters)
{
    const auto gbk = TCodePage::ForName("GBK");
    std::string text = "a ";
    for (int i = 0; i < 2000; ++i)
        text += "\xD6\xD0";
    text += "\x81\x40 z";
    TSelectedBuffer buffer(*gbk);
    buffer.SetText(text);
    const std::size_t runEnd = 2 + 4000 + 2;
    EXPECT_EQ(core::NextWordStart(buffer.Store(), 2), runEnd + 1);
    EXPECT_EQ(core::PrevWordStart(buffer.Store(), runEnd), 2u);
    EXPECT_EQ(core::PrevWordStart(buffer.Store(), runEnd + 1), 2u);
    EXPECT_EQ(core::WordAt(buffer.Store(), 1001), std::make_pair(std::size_t{2}, runEnd));
}

// --- Change notification ----------------------------------------------------------

TEST(TTextBuffer, ReportsEveryChangeAfterItHappened)
{
    TSelectedBuffer buffer(TCodePage::Utf8());
    const TNoticeLog log(buffer);
    buffer.SetText("hello");                      // (0, 0, 5)
    buffer.SetSelection(1, 3);
    buffer.Paste("a\nb");                         // (1, 2, 4)
    buffer.Backspace();                           // (4, 1, 0)
    buffer.Undo();                                // (4, 0, 1)
    buffer.SetCaret(0);
    buffer.Backspace();                           // nothing to delete
    buffer.SetText("xy");                         // (0, 7, 2)
    const decltype(log.Changes()) expected = {{0, 0, 5}, {1, 2, 4}, {4, 1, 0}, {4, 0, 1}, {0, 7, 2}};
    EXPECT_EQ(log.Changes(), expected);
    std::vector<std::string> texts;
    std::string kinds;
    for (const TNoticeLog::TNotice& notice : log.Notices)
        if (notice.Kind != 'b') {
            texts.push_back(notice.Bytes);
            kinds += notice.Kind;
        }
    EXPECT_EQ(texts, (std::vector<std::string>{"hello", "ha\r\nblo", "ha\r\nlo", "ha\r\nblo", "xy"}));
    EXPECT_EQ(kinds, "waaaw");
    EXPECT_EQ(buffer.Revision(), 5u);
}

// The notice before a change: every edit announces itself once, before it is made,
// with the place and length that the notice after it reports, while the bytes it
// removes can still be read. What comes before the edit (Prepare) is not heard.

struct ChangingCase {
    const char* Name;
    std::function<void(TSelectedBuffer&)> Prepare;
    std::function<void(TSelectedBuffer&)> Edit;
    std::size_t Pos;
    const char* Removed;
};

void PrintTo(const ChangingCase& row, std::ostream* os) { *os << row.Name; }

class TextBufferChanging : public ::testing::TestWithParam<ChangingCase> {};

TEST_P(TextBufferChanging, AnnouncesEachEditWhileItsBytesAreThere)
{
    const ChangingCase& c = GetParam();
    TSelectedBuffer buffer(core::TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 16);
    buffer.SetText("one \xD0\x96two\r\nthree four five six seven");
    buffer.SetSelection(6, 6);   // after "one Ж"
    if (c.Prepare)
        c.Prepare(buffer);
    const TNoticeLog log(buffer);
    c.Edit(buffer);
    const std::vector<TNoticeLog::TNotice>& notices = log.Notices;
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].Kind, 'b');
    EXPECT_EQ(notices[1].Kind, 'a');
    EXPECT_EQ(notices[0].Pos, c.Pos);
    EXPECT_EQ(notices[0].Pos, notices[1].Pos);
    EXPECT_EQ(notices[0].Removed, notices[1].Removed);
    EXPECT_EQ(notices[0].Bytes, c.Removed);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TextBufferChanging,
    ::testing::Values(
        ChangingCase{"Typing", {}, [](TSelectedBuffer& b) { b.Type("x"); }, 6, ""},
        ChangingCase{"Backspace", {}, [](TSelectedBuffer& b) { b.Backspace(); }, 4, "\xD0\x96"},
        ChangingCase{"Delete", {}, [](TSelectedBuffer& b) { b.Delete(); }, 6, "t"},
        ChangingCase{"DeleteTheLineBreak", {},
                     [](TSelectedBuffer& b) {
                         b.SetSelection(9, 9);
                         b.Delete();
                     },
                     9, "\r\n"},
        ChangingCase{"PasteOverASelectionAcrossBlocks", {},
                     [](TSelectedBuffer& b) {
                         b.SetSelection(2, 30);
                         b.Paste("P");
                     },
                     2, "e \xD0\x96two\r\nthree four five six"},
        ChangingCase{"Undo", [](TSelectedBuffer& b) { b.Type("xy"); }, [](TSelectedBuffer& b) { b.Undo(); },
                     6, "xy"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TextBufferChanging, ReplacingTheWholeTextIsAnnouncedBeforeAndAfter)
{
    // Every way of replacing it, each heard as one replacement of all of it.
    const std::vector<std::function<bool(TSelectedBuffer&)>> replacements = {
        [](TSelectedBuffer& b) { return b.SetText(std::string_view("new\ntext")); },
        [](TSelectedBuffer& b) { return b.SetText(std::string("new\r\ntext")); },
        [](TSelectedBuffer& b) { return b.SetText(core::TTextBlock::Copy("new\r\ntext")); },
    };
    for (std::size_t i = 0; i < replacements.size(); ++i) {
        SCOPED_TRACE(i);
        TSelectedBuffer buffer;
        buffer.SetText("old");
        const TNoticeLog log(buffer);
        ASSERT_TRUE(replacements[i](buffer));
        const std::vector<TNoticeLog::TNotice> expected = {{'b', 0, 3, 0, "old"}, {'w', 0, 3, 9, "new\r\ntext"}};
        EXPECT_EQ(log.Notices, expected);
    }
}

TEST(TextBufferChanging, AReplacementRefusedForTheCapacityIsNotAnnounced)
{
    TSelectedBuffer buffer(TCodePage::Utf8(), 4);
    buffer.SetText("old");
    const TNoticeLog log(buffer);
    EXPECT_THROW(buffer.SetText("too long"), EMemoCapacity);
    EXPECT_THROW(buffer.SetText(core::TTextBlock::Copy("too long")), EMemoCapacity);
    EXPECT_TRUE(log.Notices.empty());
    EXPECT_EQ(buffer.Text(), "old");
}

// --- Observers: their order and their lifetime ----------------------------------------

// Writes its name into a shared trace for every notice, and may act on the
// buffer while it hears.
struct TTracer final : core::TTextObserver {
    TTracer(std::string& trace, char name) : Trace(trace), Name(name) {}
    void TextChanging(std::size_t, std::size_t) override { Trace += static_cast<char>(Name - 'a' + 'A'); }
    void TextChanged(std::size_t, std::size_t, std::size_t) override
    {
        Trace += Name;
        if (OnChanged)
            OnChanged();
    }
    std::string& Trace;
    char Name;
    std::function<void()> OnChanged;
};

TEST(TextBufferObservers, HearInTheirOrderWhateverOrderTheyWereAddedIn)
{
    TSelectedBuffer buffer;
    std::string trace;
    TTracer view(trace, 'v'), accessible(trace, 'a'), layout(trace, 'l'), selection(trace, 's'),
        secondView(trace, 'w');
    buffer.AddObserver(view, core::TNotifyOrder::View);
    buffer.AddObserver(accessible, core::TNotifyOrder::Accessible);
    buffer.AddObserver(secondView, core::TNotifyOrder::View);
    buffer.AddObserver(layout, core::TNotifyOrder::Layout);
    buffer.AddObserver(selection, core::TNotifyOrder::Selection);
    buffer.Type("x");
    EXPECT_EQ(trace, "SLAVWslavw");
    trace.clear();
    // Added again with another order: it moves, and is heard once.
    buffer.AddObserver(view, core::TNotifyOrder::Layout);
    buffer.SetText("whole");
    EXPECT_EQ(trace, "SLVAWslvaw");
}

TEST(TextBufferObservers, MayGoBeforeTheBufferOrAfterIt)
{
    std::string trace;
    auto buffer = std::make_unique<TSelectedBuffer>();
    auto early = std::make_unique<TTracer>(trace, 'e');
    TTracer late(trace, 'l');
    buffer->AddObserver(*early, core::TNotifyOrder::View);
    buffer->AddObserver(late, core::TNotifyOrder::View);
    early.reset();
    buffer->Type("x");
    EXPECT_EQ(trace, "Ll");
    EXPECT_EQ(late.Observed(), buffer.get());
    buffer.reset();
    EXPECT_EQ(late.Observed(), nullptr);
    // late leaves nothing behind when it goes after the buffer.
}

TEST(TextBufferObservers, AnObserverWatchesOneBufferAtATime)
{
    std::string trace;
    TSelectedBuffer first, second;
    TTracer tracer(trace, 't');
    first.AddObserver(tracer, core::TNotifyOrder::View);
    second.AddObserver(tracer, core::TNotifyOrder::View);
    first.Type("x");
    EXPECT_EQ(trace, "");
    second.Type("x");
    EXPECT_EQ(trace, "Tt");
    first.RemoveObserver(tracer);   // not watching first: nothing happens
    second.Type("y");
    EXPECT_EQ(trace, "TtTt");
}

TEST(TextBufferObservers, RemovedOrAddedWhileAChangeIsToldTheListStaysWhole)
{
    TSelectedBuffer buffer;
    std::string trace;
    auto doomed = std::make_unique<TTracer>(trace, 'd');
    TTracer first(trace, 'f'), added(trace, 'n');
    // first, heard first, destroys the observer after it and adds another one.
    first.OnChanged = [&] {
        doomed.reset();
        buffer.AddObserver(added, core::TNotifyOrder::Selection);
    };
    buffer.AddObserver(first, core::TNotifyOrder::Layout);
    buffer.AddObserver(*doomed, core::TNotifyOrder::View);
    buffer.Type("x");
    EXPECT_EQ(trace, "FDf");
    trace.clear();
    first.OnChanged = nullptr;
    buffer.Type("y");
    EXPECT_EQ(trace, "NFnf");
}

TEST(TextBufferObservers, AnObserverThatEditsIsHeardInOrder)
{
    // The view types once more after the first change: everyone hears the second
    // change too, each change whole before and after.
    TSelectedBuffer buffer;
    std::string trace;
    TTracer layout(trace, 'l'), view(trace, 'v');
    bool again = true;
    view.OnChanged = [&] {
        if (std::exchange(again, false))
            buffer.Type("y");
    };
    buffer.AddObserver(view, core::TNotifyOrder::View);
    buffer.AddObserver(layout, core::TNotifyOrder::Layout);
    buffer.Type("x");
    EXPECT_EQ(trace, "LVlvLVlv");
    EXPECT_EQ(buffer.Text(), "xy");
}

// --- Reading across blocks -------------------------------------------------------------

TEST(TTextBuffer, ReadsTheSameBytesWhereverTheBlocksAreCut)
{
    // One block, and blocks of two to three bytes, where ranges span many blocks.
    for (const std::size_t blockBytes : {TTextBuffer::DefaultBlockBytes, std::size_t{4}}) {
        SCOPED_TRACE(blockBytes);
        TSelectedBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, blockBytes);
        buffer.SetText("0123456789");
        buffer.SetCaret(5);
        buffer.Type("X");   // an edit in the middle of the text
        const std::string text = "01234X56789";
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            for (std::size_t len = 0; pos + len <= text.size(); ++len) {
                const auto pieces = buffer.Range(pos, len);
                ASSERT_EQ(std::string(pieces.First) + std::string(pieces.Second), text.substr(pos, len));
                ASSERT_EQ(buffer.Substr(pos, len), text.substr(pos, len));
                std::string joined;
                for (const std::string_view piece : buffer.PieceList(pos, len))
                    joined += piece;
                ASSERT_EQ(joined, text.substr(pos, len));
            }
            if (pos < text.size()) {
                ASSERT_EQ(buffer.At(pos), text[pos]);
                const auto [start, block] = buffer.BlockAt(pos);
                ASSERT_LE(start, pos);
                ASSERT_LT(pos - start, block.size());
                ASSERT_EQ(block[pos - start], text[pos]);
            }
        }
        EXPECT_EQ(buffer.Contiguous(2, 7), text.substr(2, 7));
        EXPECT_EQ(buffer.Text(), text);
        EXPECT_EQ(buffer.Range(8, 100).First.size() + buffer.Range(8, 100).Second.size(), 3u);
    }
}

// A block taken over becomes the text's storage as it is, cut into slices; an edit
// copies only the slice it lands in.
TEST(TTextBuffer, TakesABlockOverAsSlicesAndCopiesOnlyWhatIsEdited)
{
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i) + " \xC3\xA9\xE2\x82\xAC\r\n";
    core::TTextBlock block = core::TTextBlock::Copy(text, 4096);
    const char* storage = block.Data();
    TSelectedBuffer buffer(TCodePage::Utf8(), TTextBuffer::DefaultCapacity, 4096);
    ASSERT_TRUE(buffer.SetText(std::move(block)));
    auto inStorage = [&](std::string_view piece) {
        return piece.data() >= storage && piece.data() + piece.size() <= storage + text.size();
    };
    const std::vector<std::string_view> pieces = buffer.PieceList();
    ASSERT_GT(pieces.size(), 50u);
    for (const std::string_view piece : pieces)
        EXPECT_TRUE(inStorage(piece)) << "a slice was copied";
    EXPECT_EQ(buffer.Text(), text);

    buffer.SetCaret(text.size() / 2);
    buffer.Type("X");
    std::size_t copied = 0;
    for (const std::string_view piece : buffer.PieceList())
        copied += inStorage(piece) ? 0 : piece.size();
    EXPECT_GT(copied, 0u);
    EXPECT_LE(copied, 3u * 4096u) << "an edit copied more than its neighbourhood";
    text.insert(buffer.Caret() - 1, "X");
    EXPECT_EQ(buffer.Text(), text);
}

TEST(TTextBuffer, TakesOverABigTextWhole)
{
    // Big enough for the copy that gives the source's memory back as it goes.
    std::string text;
    const std::string line = std::string(78, 'x') + "\r\n";
    while (text.size() < (20u << 20))
        text += line;
    text += "end";
    const std::string copy = text;
    TSelectedBuffer buffer(TCodePage::Utf8());
    ASSERT_TRUE(buffer.SetText(std::move(text)));
    EXPECT_TRUE(buffer.Text() == copy);
    EXPECT_EQ(buffer.LineCount(), copy.size() / 80 + 1);
    EXPECT_EQ(buffer.LineStart(buffer.LineCount() - 1), copy.size() - 3);
    EXPECT_EQ(buffer.LineOfPos(copy.size() / 2), copy.size() / 2 / 80);
    // Equal text handed over again is refused and left with the caller.
    std::string again = copy;
    EXPECT_FALSE(buffer.SetText(std::move(again)));
    EXPECT_TRUE(again == copy);
}

// --- The text buffer adopting a block -----------------------------------------------

using blocktest::ExpectLinesOf;
using core::TTextBlock;

TEST(TextBufferAdoption, TakesTheBlocksMemoryWithoutACopyAndEditsBeyondIt)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    TTextBlock block = TTextBlock::Copy(text, 8192);
    const char* storage = block.Data();

    TSelectedBuffer buffer(TCodePage::Utf8());
    ASSERT_TRUE(buffer.SetText(std::move(block)));
    EXPECT_EQ(block.Data(), nullptr) << "the caller still owns the block";
    EXPECT_EQ(buffer.All().First.data(), storage) << "the text was copied instead of adopted";
    EXPECT_EQ(buffer.Text(), text);
    ExpectLinesOf(buffer);

    // Editing goes on in the adopted memory, at the end, in the middle and beyond
    // the room the block brought with it.
    buffer.SetCaret(buffer.Length());
    buffer.Type("tail");
    buffer.SetCaret(6);
    buffer.Paste(std::string(20000, 'm') + "\n");
    std::string expected = text + "tail";
    expected.insert(6, std::string(20000, 'm') + "\r\n");
    EXPECT_EQ(buffer.Text(), expected);
    ExpectLinesOf(buffer);
}

TEST(TextBufferAdoption, ReplacesTheTextAsAnyLoadDoes)
{
    TSelectedBuffer buffer(TCodePage::Utf8());
    buffer.SetText("old\r\ntext");
    buffer.SetCaret(3);
    buffer.Type("X");
    buffer.SetSelection(1, 4);
    const TNoticeLog log(buffer);

    ASSERT_TRUE(buffer.SetText(TTextBlock::Copy("new\r\ntext\r\n")));
    EXPECT_EQ(buffer.Text(), "new\r\ntext\r\n");
    EXPECT_EQ(buffer.Caret(), 0u);
    EXPECT_EQ(buffer.SelLength(), 0u);
    EXPECT_FALSE(buffer.CanUndo());
    EXPECT_FALSE(buffer.Undo());
    const decltype(log.Changes()) expected = {{0, 10, 11}};
    EXPECT_EQ(log.Changes(), expected);
    ExpectLinesOf(buffer);
}

TEST(TextBufferAdoption, TheSameTextChangesNothingAndFreesTheBlock)
{
    // Equal as given, equal after the cut at a zero byte, and equal once its lone
    // break is turned into CR LF.
    const std::vector<std::string> sameTexts = {"Zp\r\nq", std::string("Zp\r\nq\0junk", 10), "Zp\nq"};
    for (const std::string& same : sameTexts) {
        SCOPED_TRACE(testing::PrintToString(same));
        TSelectedBuffer buffer(TCodePage::Utf8());
        buffer.SetText("p\r\nq");
        buffer.Type("Z");
        buffer.SetSelection(1, 4);
        const TNoticeLog log(buffer);

        TTextBlock block = TTextBlock::Copy(same);
        EXPECT_FALSE(buffer.SetText(std::move(block)));
        EXPECT_EQ(block.Data(), nullptr) << "the refused block was not freed";
        EXPECT_TRUE(log.Notices.empty());
        EXPECT_EQ(buffer.Text(), "Zp\r\nq");
        EXPECT_EQ(buffer.Anchor(), 1u);
        EXPECT_EQ(buffer.Caret(), 4u);
        ASSERT_TRUE(buffer.CanUndo());
        buffer.Undo();
        EXPECT_EQ(buffer.Text(), "p\r\nq");
    }
}

TEST(TextBufferAdoption, TakesTheTextUpToTheFirstZeroByteWithCrLfBreaks)
{
    struct TCase {
        std::string Given;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {std::string("one\r\ntwo\0three\r\n", 16), "one\r\ntwo"},
        {std::string("\0after", 6), ""},
        {std::string("a\nb\0\n\n", 6), "a\r\nb"},
        {"a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},   // callers normalise; a lone break is still not let in
        {"", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Given));
        TSelectedBuffer buffer(TCodePage::Utf8());
        buffer.SetText("previous");
        EXPECT_TRUE(buffer.SetText(TTextBlock::Copy(c.Given)));
        EXPECT_EQ(buffer.Text(), c.Expected);
        ExpectLinesOf(buffer);
        // The adopted storage, however small it came, takes typing.
        buffer.SetCaret(buffer.Length());
        EXPECT_TRUE(buffer.Type("!"));
        EXPECT_EQ(buffer.Text(), c.Expected + "!");
    }
}

TEST(TextBufferAdoption, ATextBeyondTheCapacityThrowsAndLeavesEverything)
{
    TSelectedBuffer buffer(TCodePage::Utf8(), 8);
    buffer.SetText("1234567");
    buffer.SetCaret(7);
    buffer.Type("8");
    buffer.SetSelection(2, 3);

    EXPECT_THROW(buffer.SetText(TTextBlock::Copy("123456789")), EMemoCapacity);
    // Fits as given, but not once its lone breaks become CR LF.
    EXPECT_THROW(buffer.SetText(TTextBlock::Copy("1\n2\n3\n4\n")), EMemoCapacity);
    EXPECT_EQ(buffer.Text(), "12345678");
    EXPECT_EQ(buffer.SelStart(), 2u);
    EXPECT_EQ(buffer.SelLength(), 1u);
    ASSERT_TRUE(buffer.CanUndo());

    // A text that fits only after the cut at its zero byte is taken.
    EXPECT_TRUE(buffer.SetText(TTextBlock::Copy(std::string("abc\0defghijkl", 13))));
    EXPECT_EQ(buffer.Text(), "abc");
}

TEST(TextBufferAdoption, ABlockWithFarTooMuchRoomIsTrimmed)
{
    // A block that once held a much bigger text must not keep that memory.
    TTextBlock block = TTextBlock::Copy("small\r\ntext", 8u << 20);
    TSelectedBuffer buffer(TCodePage::Utf8());
    ASSERT_TRUE(buffer.SetText(std::move(block)));
    EXPECT_EQ(buffer.Text(), "small\r\ntext");
    buffer.SetCaret(5);
    buffer.Type("er");
    EXPECT_EQ(buffer.Text(), "smaller\r\ntext");
    ExpectLinesOf(buffer);
}

// --- The line index under random edits --------------------------------------------

// A plain model of the same text is kept beside the buffer and compared with it
// after every random edit; a position in it snaps back off the LF of a CR LF.
std::size_t SnapAscii(const std::string& text, std::size_t pos)
{
    pos = std::min(pos, text.size());
    return pos > 0 && pos < text.size() && text[pos] == '\n' ? pos - 1 : pos;
}

class TextBufferRandomEdits : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(TextBufferRandomEdits, LineIndexMatchesAPlainScanAfterEveryEdit)
{
    TSelectedBuffer buffer(TCodePage::Utf8(), std::get<0>(GetParam()), std::get<1>(GetParam()));
    std::string model = "start\r\n";
    buffer.SetText(model);
    std::mt19937 random(20240611);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    const char alphabet[] = "ab \r\n\n\rxy";
    for (int step = 0; step < 2000; ++step) {
        const std::size_t kind = below(9);
        const std::size_t a = SnapAscii(model, below(model.size()));
        // Selections stay short, so that the text grows over the run.
        const std::size_t b = SnapAscii(model, a + below(6));
        if (kind <= 2) {
            std::string chunk;
            for (std::size_t i = below(24); i > 0; --i)
                chunk += alphabet[below(sizeof alphabet - 2)];
            buffer.SetSelection(a, b);
            buffer.Paste(chunk);
            // The model takes the chunk with its breaks made CR LF, by the plain rule.
            const std::string text = testref::ReferenceLineBreaks(chunk, TCodePage::Utf8());
            if (!text.empty()) {
                model.replace(std::min(a, b), a < b ? b - a : a - b, text);
            }
        } else if (kind <= 4) {
            const char* typed = below(3) == 0 ? "\r\n" : "k";
            buffer.SetCaret(a);
            buffer.Type(typed);
            model.insert(a, typed);
        } else if (kind == 5) {
            buffer.SetSelection(a, b);
            buffer.DeleteSelection();
            model.erase(std::min(a, b), a < b ? b - a : a - b);
        } else if (kind == 6) {
            buffer.SetCaret(a);
            buffer.Backspace();
            if (a > 0)
                model.erase(a >= 2 && model.compare(a - 2, 2, "\r\n") == 0 ? a - 2 : a - 1,
                            a >= 2 && model.compare(a - 2, 2, "\r\n") == 0 ? 2 : 1);
        } else if (kind == 7) {
            buffer.SetCaret(a);
            buffer.Delete();
            if (a < model.size())
                model.erase(a, model[a] == '\r' ? 2 : 1);
        } else {
            // Undo and redo must come back to the same text and index.
            buffer.Undo();
            ExpectInvariants(buffer, "after an Undo at step " + std::to_string(step));
            buffer.Undo();
        }
        ASSERT_EQ(buffer.Text(), model) << "step " << step;
        ExpectInvariants(buffer, "step " + std::to_string(step));
        if (HasFatalFailure())
            return;
    }
    // The sequence is meant to build a text of many lines; a shrunken one would test little.
    EXPECT_GT(buffer.LineCount(), 200u);
}

// The default capacity and one beyond 4 GiB, in blocks of the usual size and in
// blocks of a few bytes, where almost every edit splits, merges or moves blocks.
INSTANTIATE_TEST_SUITE_P(TTextBuffer, TextBufferRandomEdits,
                         ::testing::Combine(::testing::Values(TTextBuffer::DefaultCapacity, std::size_t{1} << 33),
                                            ::testing::Values(TTextBuffer::DefaultBlockBytes, std::size_t{6})));

// --- Edits that join their neighbours (found by fuzzing) ------------------------------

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
    std::function<bool(TSelectedBuffer&)> Edit;
    const char* Expected;
    std::size_t ExpectedCaret;
};

TEST(FuzzRegression, AnEditThatJoinsItsNeighboursLeavesTheCaretOnACharacterStart)
{
    const TJoinCase cases[] = {
        {"a GBK lead byte typed before a byte that trails it", true, "II", 0, 0,
         [](TSelectedBuffer& b) { return b.Type("\xF7"); }, "\xF7II", 0},
        {"a GBK lead byte pasted before a byte that trails it", true, "\xA1x", 0, 0,
         [](TSelectedBuffer& b) { return b.Paste("\xB0"); }, "\xB0\xA1x", 0},
        {"Delete between the halves of a broken UTF-8 character", false, "\xC3x\x80", 1, 1,
         [](TSelectedBuffer& b) { return b.Delete(); }, "\xC3\x80", 0},
        {"Backspace between the halves of a broken UTF-8 character", false, "\xC3x\x80", 2, 2,
         [](TSelectedBuffer& b) { return b.Backspace(); }, "\xC3\x80", 0},
        {"cutting what lay between the halves of a broken UTF-8 character", false, "\xC3xy\x80", 1, 3,
         [](TSelectedBuffer& b) { return b.DeleteSelection(); }, "\xC3\x80", 0},
        {"replacing a selection with the lead of a character whose trail follows", false, "ab\xA9", 1, 2,
         [](TSelectedBuffer& b) { return b.ReplaceSelection("\xC3"); }, "a\xC3\xA9", 1},
        // In GBK a lead byte keeps a CR or LF with it on loading, so a lone CR and a
        // lone LF can meet once the bytes between them are deleted.
        {"Delete that brings a GBK lone CR and lone LF together", true, "\x81\r\x81\n", 2, 2,
         [](TSelectedBuffer& b) { return b.Delete(); }, "\x81\r\n", 1},
    };
    for (const TJoinCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectedBuffer buffer(c.DoubleByte ? blocktest::Gbk() : TCodePage::Utf8());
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

namespace {

// A big text that Undo puts back, or that is pasted, is held as slices of one
// block, as a file read is. Every way of changing it afterwards (typing into a
// slice, a deletion across slices, a second Undo, a paste over the seams) must
// leave the same text and lines as the plain string it stands for.
TEST(TextBufferBigInsert, SlicesOfAPutBackOrPastedTextEditLikeAnyOtherBlock)
{
    std::mt19937 random(11);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    // Short lines with two-byte and four-byte characters among them, so that
    // the even cuts of the big block fall inside characters and CR LF pairs.
    // With loneBreaks, half the breaks are a lone LF or a lone CR.
    auto makeText = [&](std::size_t size, bool loneBreaks) {
        static const char* const pieces[] = {"a", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", " ", "\n", "\r"};
        std::string text;
        while (text.size() < size) {
            const std::size_t piece = below(loneBreaks ? 6 : 4);
            text += pieces[piece == 5 ? 1 : piece == 6 ? 5 + below(1) : piece];
        }
        return text;
    };
    std::string model = makeText(20u << 20, false);
    TSelectedBuffer buffer(TCodePage::Utf8());
    buffer.SetText(model);

    auto expectModel = [&](const char* where) {
        SCOPED_TRACE(where);
        ASSERT_TRUE(buffer.Equals(model));
        blocktest::ExpectLinesOf(buffer);
    };

    buffer.SelectAll();
    ASSERT_TRUE(buffer.DeleteSelection());
    ASSERT_TRUE(buffer.Undo());
    EXPECT_EQ(buffer.SelStart(), 0u);
    EXPECT_EQ(buffer.SelLength(), model.size());
    expectModel("put back");

    // Typing into the middle of a slice copies that slice only.
    std::size_t at = buffer.Snap(model.size() / 3);
    buffer.SetCaret(at);
    ASSERT_TRUE(buffer.Type("xy\r\n"));
    model.insert(at, "xy\r\n");
    expectModel("typed");

    // A deletion over many slices, and its Undo.
    const std::size_t from = buffer.Snap(model.size() / 2);
    const std::size_t to = buffer.Snap(from + (3u << 20));
    buffer.SetSelection(from, to);
    ASSERT_TRUE(buffer.DeleteSelection());
    const std::string beforeDelete = model;
    model.erase(from, to - from);
    expectModel("deleted across slices");
    ASSERT_TRUE(buffer.Undo());
    model = beforeDelete;
    expectModel("deletion undone");

    // A big paste with lone breaks over the seams of the slices, and its Undo.
    const std::string pasted = makeText(17u << 20, true);
    at = buffer.Snap(model.size() / 4);
    buffer.SetSelection(at, buffer.Snap(at + 1000));
    const std::size_t replaced = buffer.SelLength();
    ASSERT_TRUE(buffer.Paste(pasted));
    const std::string beforePaste = model;
    model.replace(at, replaced, testref::ReferenceLineBreaks(pasted, TCodePage::Utf8()));
    expectModel("pasted");
    ASSERT_TRUE(buffer.Undo());
    model = beforePaste;
    expectModel("paste undone");
}

} // namespace

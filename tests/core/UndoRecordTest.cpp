// The undo record's one merge rule, as a plain table: which edit extends the record
// of the edits before it, and which starts a record of its own.
#include "core/UndoRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::TEditRun;

// One edit put to the rule: the record so far and the kind of the edit before it, then the kind,
// place and removed byte count of the new one. LastRun is separate from Record because the same
// record can go on after Typing yet not after None.
struct MergeCase {
    const char* Name;
    core::TUndoRecord Record;
    TEditRun LastRun;
    TEditRun Run;
    // Pos is where the removed bytes begin, so a Backspace that takes one byte before 5 has Pos 4
    // and Removed 1.
    std::size_t Pos, Removed;
    bool Extends;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MergeCase; without it a failure prints the raw bytes of the row.
void PrintTo(const MergeCase& row, std::ostream* os) { *os << row.Name; }

class UndoMergeRule : public ::testing::TestWithParam<MergeCase> {};

TEST_P(UndoMergeRule, ExtendsTheRecordOnlyWhereTheKeystrokesGoOn)
{
    const MergeCase& c = GetParam();
    EXPECT_EQ(core::ExtendsRecord(c.Record, c.LastRun, c.Run, c.Pos, c.Removed), c.Extends);
}

// A record of "ab" typed at 3, and of two bytes deleted at 5.
const core::TUndoRecord Typed{true, 3, "", "ab"};
// A Backspace goes on only where Pos + Removed is 5 (4 + 1 or 3 + 2, not 3 + 1), a Delete only
// where Pos is 5.
const core::TUndoRecord Deleted{true, 5, "xy", ""};
const core::TUndoRecord Replaced{true, 3, "old", "new"};

// Typing goes on at the end of the inserted text: 3 + 2 = 5 for Typed, 3 + 3 = 6 for Replaced,
// whose removed "old" doesn't count. Each Name becomes part of a test name, so it must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndoMergeRule,
    ::testing::Values(
        MergeCase{"TypingRightAfterWhatWasTyped", Typed, TEditRun::Typing, TEditRun::Typing, 5, 0, true},
        MergeCase{"TypingElsewhere", Typed, TEditRun::Typing, TEditRun::Typing, 4, 0, false},
        MergeCase{"TypingOverASelection", Typed, TEditRun::Typing, TEditRun::Typing, 5, 1, false},
        MergeCase{"TypingAfterTheCaretWasMoved", Typed, TEditRun::None, TEditRun::Typing, 5, 0, false},
        MergeCase{"TypingAfterAReplacementThatEndsThere", Replaced, TEditRun::Typing, TEditRun::Typing, 6, 0, true},
        MergeCase{"BackspaceRightBeforeWhatItRemoved", Deleted, TEditRun::Backspace, TEditRun::Backspace, 4, 1, true},
        MergeCase{"BackspaceOfTwoBytesRightBefore", Deleted, TEditRun::Backspace, TEditRun::Backspace, 3, 2, true},
        MergeCase{"BackspaceNotReachingTheRecord", Deleted, TEditRun::Backspace, TEditRun::Backspace, 3, 1, false},
        MergeCase{"DeleteWhereItRemoved", Deleted, TEditRun::Delete, TEditRun::Delete, 5, 1, true},
        MergeCase{"DeleteOneFurtherOn", Deleted, TEditRun::Delete, TEditRun::Delete, 6, 1, false},
        MergeCase{"DeleteAfterBackspaces", Deleted, TEditRun::Backspace, TEditRun::Delete, 5, 1, false},
        MergeCase{"BackspaceAfterTyping", Typed, TEditRun::Typing, TEditRun::Backspace, 4, 1, false},
        MergeCase{"DeleteOfARecordThatInserted", Replaced, TEditRun::Delete, TEditRun::Delete, 3, 1, false},
        MergeCase{"AnActionOfItsOwnNeverExtends", Typed, TEditRun::None, TEditRun::None, 5, 0, false},
        MergeCase{"NoRecordToExtend", core::TUndoRecord{}, TEditRun::Typing, TEditRun::Typing, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

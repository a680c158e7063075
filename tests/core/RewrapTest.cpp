// The wrap layout's re-wrap after an edit, held against a wrap from scratch where
// it is most likely to go wrong: every edit at every place of short lines at narrow
// widths, edits that change the first cluster or word of a row, hanging spaces and
// wide characters, marks joining the character before them; and what the re-wrap
// costs: a key in a long line wraps a bounded number of rows again, however many
// follow, because the new rows meet the old ones.
//
// Why the re-wrap may keep the start of row i when the start of row i+2 lies at
// least a few bytes before the edit: the end of row i-1 is decided by the first
// cluster that does not fit (and the last blank before it). The text between that
// break and that cluster holds no blank, so no tab, and is as wide in row i as it
// was in row i-1: it fits there, so the cluster lies in row i or starts row i+1,
// and the rule reads it and one character more. Everything read is then before
// the start of row i+2 plus one character. The two rows and the margin each cover
// that on their own for the usual clusters: with the margin but one row less, a
// cluster longer than the margin whose widest character comes late (the cases of
// RewrapClusterEdits) changes the kept start; with the two rows but no margin, the
// edit can only touch the one character after the cluster, which can make the
// cluster longer and no narrower (its width is that of its widest character, and
// the cluster did not fit already), so the end of row i-1 cannot move: no test
// can show that margin missing.
#include "core/CodePage.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"
#include "../support/FakeRowLayout.h"
#include "../support/FixedMeasurer.h"
#include "../support/SelectedBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The random lines: a seed and a number of rounds that a longer search can raise
// (-DREWRAP_ROUNDS=20000 went through with no difference).
#ifndef REWRAP_SEED
#define REWRAP_SEED 29
#endif
#ifndef REWRAP_ROUNDS
#define REWRAP_ROUNDS 300
#endif

namespace {

using TRows = std::vector<std::pair<std::size_t, std::size_t>>;

TRows LayoutRows(core::TWrapLayout& layout)
{
    TRows rows;
    core::TWrapLayout::TRow row = layout.RowAt(0, 0);
    do
        rows.emplace_back(row.Start, row.End);
    while (layout.NextRow(row, row));
    return rows;
}

core::TWrapParams Params(double width)
{
    core::TWrapParams params;
    params.Width = width;
    params.TabWidth = 4;
    return params;
}

// The fixed widths with 'i' half a unit wide, so that sums fall between whole
// widths, and the spacing mark U+0903 three units wide: wider than the letter
// it joins, so that the width of a cluster can lie in its last character.
class TWideSignMeasurer : public core::TTextMeasurer {
public:
    double CharAdvance(char32_t ch) const override { return ch == 0x0903 ? 3 : FFixed.CharAdvance(ch); }
    double TextAdvance(std::u16string_view text) const override
    {
        double sum = 0;
        for (char16_t unit : text)
            sum += CharAdvance(unit);
        return sum;
    }

private:
    testref::TFixedMeasurer FFixed{true};
};

// The advances of the fake measurers, shared by every layout of these tests (a
// cache of advances is large, and what it holds does not depend on the text).
core::TAdvanceCache& SharedAdvances(bool wideSign)
{
    static testref::TFixedMeasurer whole;
    static TWideSignMeasurer wide;
    static core::TAdvanceCache wholeAdvances(whole), wideAdvances(wide);
    return wideSign ? wideAdvances : wholeAdvances;
}

// A buffer with a layout that follows its edits.
// With a row shaper, a row that holds more than plain characters is wrapped by
// clusters, each as wide as its widest character (the fake's own widths are not
// asked for when wrapping).
const testref::TFakeRowShaper ClusterRows;

struct TEdited {
    explicit TEdited(double width, bool wideSign = false, bool byClusters = false)
        : Buffer(core::TCodePage::Utf8(), core::TTextBuffer::DefaultCapacity, 4096),
          Layout(Buffer, SharedAdvances(wideSign), byClusters ? &ClusterRows : nullptr)
    {
        Layout.SetParams(Params(width));
    }
    testref::TSelectedBuffer Buffer;
    core::TWrapLayout Layout;
};

// The same with the widths of TWideSignMeasurer, wrapped by clusters.
struct TWideSignEdited : TEdited {
    explicit TWideSignEdited(double width) : TEdited(width, true, true) {}
};

TRows FromScratch(const core::TTextBuffer& buffer, double width, bool wideSign = false)
{
    core::TWrapLayout layout(buffer, SharedAdvances(wideSign), wideSign ? &ClusterRows : nullptr);
    layout.SetParams(Params(width));
    return LayoutRows(layout);
}

// The edits tried at every character start: a letter, a space, two spaces, a
// wide letter and a mark put in; one, two and three characters taken out; two
// characters replaced by a space or by a letter.
struct TEdit {
    std::size_t Remove;   // characters
    const char* Insert;
};
const TEdit Edits[] = {
    {0, "x"}, {0, " "}, {0, "  "}, {0, "W"}, {0, "\xCC\x81"}, {0, "\xE0\xA4\x83"}, {1, ""}, {2, ""}, {3, ""},
    {2, " "}, {2, "y"},
};

// Words of every length, runs of spaces that hang past the edge (and runs
// longer than a row), wide letters, a letter with a mark, a tab.
const char* const Lines[] = {
    "ab cd ef gh ij kl mn op qr st uv wx",
    "abc  de   f    ghij k  lmnopq r s  tu",
    "WaW bW  Wc WWd e WWW f gW",
    "one two\tthree four\t\tfive six seven",
    "e\xCC\x81t\xCC\x81 a\xCC\x81\xCC\x81 bc\xCC\x81 d e\xCC\x81\xCC\x81" "f g",
    "xxxxxxxxxxxxxx yy zzzzzzzzz    w v",
    "a b c d e f g h i j k l m n o p q r s t u v w x y z",
    "        lead       spaces      and       trail        ",
};

TEST(Rewrap, AgreesWithAWrapFromScratchAfterEveryEditAtEveryPlace)
{
    for (const char* line : Lines) {
        for (const double width : {2.0, 3.0, 4.0, 5.0, 7.0}) {
            const std::string text = line;
            // The character starts of the line (every byte but a mark's second).
            std::vector<std::size_t> starts;
            for (std::size_t i = 0; i <= text.size(); ++i)
                if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                    starts.push_back(i);
            for (std::size_t k = 0; k < starts.size(); ++k) {
                for (const TEdit& edit : Edits) {
                    if (k + edit.Remove >= starts.size())
                        continue;
                    const std::size_t pos = starts[k];
                    const std::size_t end = starts[k + edit.Remove];
                    TEdited edited(width);
                    edited.Buffer.SetText(text);
                    LayoutRows(edited.Layout);   // every row known before the edit
                    edited.Buffer.SetSelection(pos, end);
                    if (*edit.Insert)
                        edited.Buffer.ReplaceSelection(edit.Insert);
                    else
                        edited.Buffer.DeleteSelection();
                    ASSERT_EQ(LayoutRows(edited.Layout), FromScratch(edited.Buffer, width))
                        << "\"" << text << "\" at width " << width << ": [" << pos << ", " << end << ") became \""
                        << edit.Insert << "\", giving \"" << edited.Buffer.Text() << "\"";
                }
            }
        }
    }
}

// Random short lines of letters, half-width and wide letters, marks, spaces and
// tabs, at widths of a few units (whole and half), every edit at every place.
TEST(Rewrap, AgreesWithAWrapFromScratchOnRandomNarrowLines)
{
    // A mark after a tab starts a cluster of no width; a spacing mark (U+0903, one
    // unit here) widens a cluster whose base is narrower.
    static const char* const pieces[] = {"a", "b", "i", "W", " ", " ", "  ", "\t", "\xCC\x81", "\xE0\xA4\x83",
                                         "\t\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xE0\xA4\x83"};
    std::mt19937 random(REWRAP_SEED);
    for (int round = 0; round < REWRAP_ROUNDS; ++round) {
        std::string text;
        for (int k = 4 + static_cast<int>(random() % 24); k > 0; --k)
            text += pieces[random() % 11];
        const double width = 1 + 0.5 * static_cast<double>(random() % 10);
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                starts.push_back(i);
        // One buffer and layout for the round, the text set afresh for each edit
        // (which forgets every wrap point), and a second layout that wraps it from
        // scratch once more after each edit.
        TWideSignEdited edited(width);
        core::TWrapLayout fresh(edited.Buffer, SharedAdvances(true), &ClusterRows);
        fresh.SetParams(Params(width));
        for (std::size_t k = 0; k < starts.size(); ++k) {
            for (const TEdit& edit : Edits) {
                if (k + edit.Remove >= starts.size())
                    continue;
                const std::size_t pos = starts[k];
                const std::size_t end = starts[k + edit.Remove];
                edited.Buffer.SetText(text);
                LayoutRows(edited.Layout);
                edited.Buffer.SetSelection(pos, end);
                if (*edit.Insert)
                    edited.Buffer.ReplaceSelection(edit.Insert);
                else
                    edited.Buffer.DeleteSelection();
                fresh.Invalidate();
                ASSERT_EQ(LayoutRows(edited.Layout), LayoutRows(fresh))
                    << "\"" << text << "\" at width " << width << ": [" << pos << ", " << end << ") became \""
                    << edit.Insert << "\", giving \"" << edited.Buffer.Text() << "\"";
            }
        }
    }
}

// Edits inside the first cluster of a row that change its width, at widths where
// that moves the end of the row two before it: a cluster is as wide as its widest
// character, which may be its last one and lie more than a few bytes in.
struct ClusterEditCase {
    const char* Name;
    std::string Text;
    double Width;
    std::size_t Pos, Removed;
    std::string Inserted;
};

void PrintTo(const ClusterEditCase& row, std::ostream* os) { *os << row.Name; }

class RewrapClusterEdits : public ::testing::TestWithParam<ClusterEditCase> {};

#define MARKS4 "\xCC\x81\xCC\x81\xCC\x81\xCC\x81"   // four acute accents, no width
#define WIDE_SIGN "\xE0\xA4\x83"                          // U+0903, three units here

TEST_P(RewrapClusterEdits, AgreeWithAWrapFromScratch)
{
    const ClusterEditCase& row = GetParam();
    TWideSignEdited edited(row.Width);
    edited.Buffer.SetText(row.Text);
    const TRows before = LayoutRows(edited.Layout);
    edited.Buffer.SetSelection(row.Pos, row.Pos + row.Removed);
    if (row.Inserted.empty())
        edited.Buffer.DeleteSelection();
    else
        edited.Buffer.ReplaceSelection(row.Inserted);
    const TRows fresh = FromScratch(edited.Buffer, row.Width, true);
    ASSERT_NE(before.size(), fresh.size()) << "the edit should move the rows before it";
    EXPECT_EQ(LayoutRows(edited.Layout), fresh);
}

// "a b" + i with four marks and the wide sign + " z" at 3.5 units: rows "a ", "b",
// the cluster and its space, "z". Without the sign the cluster is half a unit
// and goes up into the first row, with "b": "a b", the cluster, " " | "z".
INSTANTIATE_TEST_SUITE_P(
    Cases, RewrapClusterEdits,
    ::testing::Values(
        ClusterEditCase{"TheWideLastSignOfARowsFirstClusterTakenOut", "a bi" MARKS4 WIDE_SIGN " z", 3.5, 12, 3, ""},
        ClusterEditCase{"TheWideLastSignReplacedByAMark", "a bi" MARKS4 WIDE_SIGN " z", 3.5, 12, 3, "\xCC\x81"},
        ClusterEditCase{"AWideSignPutAtTheEndOfARowsFirstCluster", "a bi" MARKS4 " z", 3.5, 12, 0, WIDE_SIGN}),
    [](const auto& info) { return std::string(info.param.Name); });

// The same on a line long enough for checkpoints (one every 32 rows): edits near
// the rows of a checkpoint and between them, after every row was known.
TEST(Rewrap, AgreesWithAWrapFromScratchOnALineWithCheckpoints)
{
    std::string text;
    for (int i = 0; text.size() < 1500; ++i)
        text += std::string(1 + i % 5, static_cast<char>('a' + i % 26)) + std::string(1 + i % 3, ' ');
    for (const double width : {3.0, 6.0}) {
        for (std::size_t pos = 0; pos + 3 < text.size(); pos += 7) {
            for (const TEdit& edit : Edits) {
                TEdited edited(width);
                edited.Buffer.SetText(text);
                LayoutRows(edited.Layout);
                edited.Buffer.SetSelection(pos, pos + edit.Remove);
                if (*edit.Insert)
                    edited.Buffer.ReplaceSelection(edit.Insert);
                else
                    edited.Buffer.DeleteSelection();
                ASSERT_EQ(LayoutRows(edited.Layout), FromScratch(edited.Buffer, width))
                    << "at width " << width << ": [" << pos << ", " << pos + edit.Remove << ") became \""
                    << edit.Insert << "\"";
            }
        }
    }
}

// A key in the middle of a long line: the rows after it are the old rows moved,
// so only the few rows around the key are wrapped again, and rows far after it
// (the end of the line, a place some thousand rows on) are found from the old
// checkpoints, moved, not by wrapping the rows from the key to them.
TEST(RewrapCost, AKeyInALongLineWrapsAFewRowsAgainNotTheRestOfTheLine)
{
    std::string text;
    std::mt19937 random(8);
    for (unsigned i = 0; text.size() < 200000; ++i)
        text += std::string(1 + random() % 9, static_cast<char>('a' + i % 26)) + " ";
    TEdited edited(20);
    edited.Buffer.SetText(text);
    ASSERT_GT(LayoutRows(edited.Layout).size(), 5000u);
    for (const char* key : {"x", " ", "W"}) {
        SCOPED_TRACE(key);
        const std::size_t caret = edited.Buffer.Length() / 2;
        edited.Buffer.SetSelection(caret, caret);
        const std::uint64_t before = edited.Layout.RowsWrapped();
        edited.Buffer.Type(key);
        // What the view asks for after a key: the caret's row and a screen of rows
        // after it; then what a jump asks for: the row of a far place and the last.
        core::TWrapLayout::TRow row = edited.Layout.RowOf(caret + 1);
        for (int k = 0; k < 40 && edited.Layout.NextRow(row, row); ++k) {
        }
        const core::TWrapLayout::TRow far = edited.Layout.RowOf(caret + 50000);
        const core::TWrapLayout::TRow last = edited.Layout.RowOf(edited.Buffer.Length());
        const std::uint64_t wrapped = edited.Layout.RowsWrapped() - before;
        // The re-wrap starts a few rows before the key and stops where a row meets
        // an old one; each far row is found from the checkpoint before it.
        EXPECT_LE(wrapped, 6 * core::TWrapLayout::CheckpointEvery);
        // And the rows are right.
        const TRows fresh = FromScratch(edited.Buffer, 20);
        EXPECT_EQ(std::count(fresh.begin(), fresh.end(), std::make_pair(far.Start, far.End)), 1);
        EXPECT_EQ(fresh.back(), std::make_pair(last.Start, last.End));
    }
}

} // namespace

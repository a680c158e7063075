// Fuzz target: the wrap engine with its cache of wrap points against wrapping from
// scratch, while the text is edited at random. The input chooses the area's width,
// the tab stops, wrapping on or off and the code page, then a run of steps: edits
// through the text buffer (typing, long runs of words, Backspace, Delete, pasting
// over a selection), and lookups through RowOf, RowAt, NextRow and PrevRow, whose
// answers must be the rows that wrapping the whole text afresh gives. Widths come
// from a fake fixed-width measurer, as in the core tests; the rows from scratch
// come from a plain rule of the tests' own, not from the editor's breaking code.
#include "core/CodePage.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"
#include "../tests/support/FixedMeasurer.h"
#include "../tests/support/SelectedBuffer.h"
#include "../tests/support/WrapReference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The text stays small enough to be wrapped afresh after every edit, and large
// enough for lines of many checkpoints at narrow widths.
constexpr std::size_t MaxText = 3000;

class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool Empty() const { return FAt >= FSize; }
    std::uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    std::size_t Number() { return (std::size_t(Byte()) << 8) | Byte(); }
    std::string_view Bytes(std::size_t count)
    {
        count = std::min(count, FSize - FAt);
        const std::string_view bytes(reinterpret_cast<const char*>(FData + FAt), count);
        FAt += count;
        return bytes;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FAt = 0;
};

[[noreturn]] void Fail(const char* what, std::size_t a, std::size_t b, const core::TWrapLayout::TRow& got,
                       const testref::TWrapRow* want)
{
    std::fprintf(stderr, "\n*** %s(%zu, %zu): line %zu row %zu [%zu, %zu)", what, a, b, got.Line, got.Index,
                 got.Start, got.End);
    if (want)
        std::fprintf(stderr, ", from scratch line %zu row %zu [%zu, %zu)\n", want->Line, want->Index, want->Start,
                     want->End);
    else
        std::fprintf(stderr, ", from scratch no such row\n");
    std::abort();
}

// The layout follows the buffer as its observer; the check hears after it that
// its rows from scratch are stale.
class TWrapCheck : private core::TTextObserver {
public:
    TWrapCheck(const core::TCodePage& codePage, const core::TWrapParams& params)
        : FBuffer(codePage), FAdvances(FMeasurer), FLayout(FBuffer, FAdvances), FCodePage(codePage)
    {
        FLayout.SetParams(params);
        FBuffer.AddObserver(*this, core::TNotifyOrder::View);
    }
    ~TWrapCheck() override { FBuffer.RemoveObserver(*this); }

    testref::TSelectedBuffer& Buffer() { return FBuffer; }
    core::TWrapLayout& Layout() { return FLayout; }

    const std::vector<testref::TWrapRow>& Fresh()
    {
        if (FStale) {
            FRows = testref::WrapFromScratch(FBuffer.Text(), FLayout.Params(), FFreshMeasurer, FCodePage);
            FStale = false;
        }
        return FRows;
    }
    void ParamsChanged() { FStale = true; }

    void CheckRowOf(std::size_t pos)
    {
        pos = std::min(pos, FBuffer.Length());
        const testref::TWrapRow* want = testref::RowHolding(Fresh(), pos);
        if (want == nullptr)
            return;   // between CR and LF: no row holds it
        const core::TWrapLayout::TRow got = FLayout.RowOf(pos);
        if (!testref::SameRow(got, *want))
            Fail("RowOf", pos, 0, got, want);
    }

    void CheckRowAt(std::size_t line, std::size_t index)
    {
        line %= FBuffer.LineCount();
        const testref::TWrapRow* want = testref::RowNumbered(Fresh(), line, index);
        const core::TWrapLayout::TRow got = FLayout.RowAt(line, index);
        if (want == nullptr || !testref::SameRow(got, *want))
            Fail("RowAt", line, index, got, want);
    }

    // Steps from a row through its neighbours, forwards or backwards.
    void CheckWalk(std::size_t pos, std::size_t steps, bool down)
    {
        const auto& rows = Fresh();
        pos = std::min(pos, FBuffer.Length());
        const testref::TWrapRow* want = testref::RowHolding(rows, pos);
        if (want == nullptr)
            return;
        core::TWrapLayout::TRow row = FLayout.RowOf(pos);
        std::size_t at = static_cast<std::size_t>(want - rows.data());
        for (std::size_t i = 0; i < steps; ++i) {
            core::TWrapLayout::TRow next;
            const bool moved = down ? FLayout.NextRow(row, next) : FLayout.PrevRow(row, next);
            const bool expected = down ? at + 1 < rows.size() : at > 0;
            if (moved != expected)
                Fail(down ? "NextRow moved" : "PrevRow moved", moved, expected, row, &rows[at]);
            if (!moved)
                return;
            at = down ? at + 1 : at - 1;
            if (!testref::SameRow(next, rows[at]))
                Fail(down ? "NextRow" : "PrevRow", row.Start, i, next, &rows[at]);
            row = next;
        }
    }

    // Every row, from the first through NextRow.
    void CheckAll()
    {
        const auto& rows = Fresh();
        core::TWrapLayout::TRow row = FLayout.RowAt(0, 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!testref::SameRow(row, rows[i]))
                Fail("row in order", i, 0, row, &rows[i]);
            core::TWrapLayout::TRow next;
            if (FLayout.NextRow(row, next) != (i + 1 < rows.size()))
                Fail("NextRow at the end", i, rows.size(), row, &rows[i]);
            row = next;
        }
    }

    // Records every checkpoint of every line, so that later lookups start from them.
    void WalkEveryLine()
    {
        for (std::size_t line = 0; line < FBuffer.LineCount(); ++line)
            FLayout.RowAt(line, std::numeric_limits<std::size_t>::max());
    }

private:
    void TextChanged(std::size_t, std::size_t, std::size_t) override { FStale = true; }

    // 'i' is half a unit wide, so that sums fall between whole widths.
    testref::TFixedMeasurer FMeasurer{true}, FFreshMeasurer{true};
    testref::TSelectedBuffer FBuffer;
    core::TAdvanceCache FAdvances;
    core::TWrapLayout FLayout;
    const core::TCodePage& FCodePage;
    std::vector<testref::TWrapRow> FRows;
    bool FStale = true;
};

const core::TCodePage& Gbk()
{
    static const auto page = core::TCodePage::ForName("GBK");
    return *page;
}

core::TWrapParams ParamsFrom(std::uint8_t widthByte, std::uint8_t tabByte)
{
    static const double tabs[] = {4, 2.5, 8, 1};
    core::TWrapParams params;
    params.Width = 1 + widthByte % 24 + ((widthByte & 0x80) ? 0.5 : 0);
    params.TabWidth = tabs[tabByte % 4];
    params.Wrap = (tabByte & 0x30) != 0x30;
    return params;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    TInput input(data, size);
    const std::uint8_t widthByte = input.Byte();
    const std::uint8_t setup = input.Byte();
    const core::TCodePage& codePage = (setup & 0x40) ? Gbk() : core::TCodePage::Utf8();
    TWrapCheck check(codePage, ParamsFrom(widthByte, setup));
    testref::TSelectedBuffer& buffer = check.Buffer();

    // Words, spaces, tabs, wide and zero-width characters, line breaks, and
    // characters of both code pages (a GBK pair, a lone lead byte, UTF-8 of two
    // and three bytes, a broken sequence).
    static const char* const pieces[] = {"a ",   "bb ", "cccc ", "dddddddddddd", " ",     "   ", "\t",
                                         "W",    "WW ", "e\xCC\x81 ", "iiii ", "\r\n", "\xC3\xA9 ", "\xE2\x82\xAC",
                                         "\xB0\xA1", "\x81", "\xC3", "x"};
    while (!input.Empty()) {
        const std::uint8_t op = input.Byte();
        switch (op % 11) {
        case 0: {   // a run of one piece, typed at the caret
            const char* piece = pieces[input.Byte() % std::size(pieces)];
            const std::size_t count = 1 + input.Byte() % 64;
            std::string run;
            for (std::size_t i = 0; i < count; ++i)
                run += piece;
            if (buffer.Length() + run.size() <= MaxText)
                buffer.Type(run);
            break;
        }
        case 1: {   // a few bytes of the input, typed
            const std::string_view bytes = input.Bytes(input.Byte() % 8);
            if (buffer.Length() + bytes.size() <= MaxText)
                buffer.Type(bytes);
            break;
        }
        case 2: buffer.Backspace(); break;
        case 3: buffer.Delete(); break;
        case 4: buffer.SetCaret(input.Number() % (buffer.Length() + 1)); break;
        case 5: {   // paste over a selection, with a line break or without
            const std::size_t from = input.Number() % (buffer.Length() + 1);
            buffer.SetSelection(from, std::min(buffer.Length(), from + input.Byte() % 48));
            static const char* const pastes[] = {"", "q", "a b\nc", "WWWW WWWW", "\r\n\r\n"};
            buffer.Paste(pastes[input.Byte() % std::size(pastes)]);
            break;
        }
        case 6: check.CheckRowOf(input.Number()); break;
        case 7: {
            const std::size_t line = input.Byte();
            check.CheckRowAt(line, input.Number() % 600);
            break;
        }
        case 8: {
            const std::size_t pos = input.Number();
            const std::uint8_t how = input.Byte();
            check.CheckWalk(pos, 1 + how % 40, (how & 0x80) != 0);
            break;
        }
        case 9: check.WalkEveryLine(); break;
        default: {  // a new width or font: every wrap point forgotten
            const std::uint8_t how = input.Byte();
            if (how & 1) {
                check.Layout().Invalidate();
            } else {
                check.Layout().SetParams(ParamsFrom(how, setup));
                check.ParamsChanged();
            }
            break;
        }
        }
        // The caret's row after every step, as painting and caret movement ask.
        check.CheckRowOf(buffer.Caret());
    }
    check.CheckAll();
    return 0;
}

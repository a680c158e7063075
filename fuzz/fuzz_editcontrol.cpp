// Fuzz target: the edit control's commands (typing, Enter, Delete, Backspace and
// their word forms, the caret keys with and without Shift, the mouse's press, double
// click and drag, Select All, Undo, Cut, Copy, Paste, the context menu's Delete and
// the length limit) run on a text buffer under a wrap layout, compared after every
// step with the plain std::string model of TextModel.h (the text, the selection,
// the undo record, the limit), to which this target adds the clipboard. The model's
// grapheme clusters come from ICU's character break iterator, never from the
// program's rule. The caret keys that depend on the wrapped rows (Home, End, Up,
// Down, Page Up, Page Down) are checked only for landing on a cluster stop, and the
// model follows them.
//
// The text is UTF-8 made of whole characters (invalid bytes are the text-buffer
// target's business); pasted text may hold lone line feeds and carriage returns,
// which become CR LF.
#include "core/CodePage.h"
#include "core/EditControl.h"
#include "core/TextBuffer.h"
#include "core/WordWrap.h"
#include "core/RowLayout.h"
#include "../tests/support/TenPixelMeasurer.h"
#include "TextModel.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The reporting helpers, the input reader and the text model are shared with the
// other editing target.
using namespace fuzzmodel;

// --- The control's surroundings ------------------------------------------------------------

class TClipboard : public core::TClipboardPort {
public:
    bool HasText() const override { return Text.has_value(); }
    void SetText(const std::string& bytes) override { Text = bytes; }
    std::optional<std::string> Text;
};

// The window system's row shaper as the program has one: rows that need shaping
// are laid out by clusters, here ICU's, each ten pixels wide (a tab to its stop).
class TIcuRowShaper : public core::TRowShaper {
public:
    void ShapeRow(std::u16string_view text, double tabWidth, std::vector<core::TCluster>& clusters) const override
    {
        clusters.clear();
        UErrorCode error = U_ZERO_ERROR;
        UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.data()),
                                             static_cast<int32_t>(text.size()), &error);
        if (U_FAILURE(error))
            Fail("ICU's character break iterator cannot be opened");
        double x = 0;
        for (int32_t at = ubrk_first(iterator), next = ubrk_next(iterator); next != UBRK_DONE;
             at = next, next = ubrk_next(iterator)) {
            core::TCluster cluster;
            cluster.Start = static_cast<std::size_t>(at);
            cluster.End = static_cast<std::size_t>(next);
            cluster.Left = x;
            x += text[cluster.Start] == u'\t' ? core::TabAdvance(x, tabWidth) : testref::ClusterWidth;
            cluster.Right = x;
            clusters.push_back(cluster);
        }
        ubrk_close(iterator);
    }
};

class TView : public core::TEditView {
public:
    TView(core::TTextBuffer& buffer, double width) : Advances(Measurer), Wrap(buffer, Advances, &Rows)
    {
        core::TWrapParams params;
        params.Width = width;
        params.TabWidth = 4 * testref::ClusterWidth;
        Wrap.SetParams(params);
    }
    core::TWrapLayout& Layout() override { return Wrap; }
    long PageRows() const override { return 3; }
    void CaretMoved(bool) override {}
    void ScrollRows(long) override {}
    void PasteRequested() override { ++Pastes; }
    void ContextMenuRequested() override {}

    testref::TTenPixelMeasurer Measurer;
    TIcuRowShaper Rows;
    core::TAdvanceCache Advances;
    core::TWrapLayout Wrap;
    int Pastes = 0;
};

// --- The model -------------------------------------------------------------------------------

// The text model with what the control adds: its clipboard, and the words of a
// double click that a drag grows from.
class TModel : public fuzzmodel::TTextModel {
public:
    explicit TModel(std::size_t capacity) : TTextModel(core::TCodePage::Utf8(), capacity) {}

    std::optional<std::string> Clipboard;
    bool DraggingWords = false;
    std::size_t WordStart = 0, WordEnd = 0;

    // The word, run of spaces or punctuation at pos; at a line's end, the run that ends there.
    std::pair<std::size_t, std::size_t> WordAt(std::size_t pos) const
    {
        pos = Snap(pos);
        std::pair<std::size_t, std::size_t> word{pos, pos};
        if (pos < Text.size() && ClassAt(pos) != Break)
            word = {SkipBack(pos, ClassAt(pos)), SkipForward(pos, ClassAt(pos))};
        else if (pos > 0 && !CrLfBefore(pos))
            word = {SkipBack(pos, ClassAt(Prev(pos))), pos};
        return {StopAtOrBefore(word.first), StopAtOrAfter(word.second)};
    }
};

// --- Decoding the input ----------------------------------------------------------------

class TInput : public fuzzmodel::TInputBytes {
public:
    using TInputBytes::TInputBytes;
    std::size_t Position(std::size_t length) { return ((unsigned(Byte()) << 8) | Byte()) % (length + 3); }

    // Whole characters of every kind a cluster is made of, words, spaces and breaks.
    std::string Piece()
    {
        static const char* const pieces[] = {
            "a", "b", "Z", "_", "1", " ", "\t", ".", "-", "\r\n", "ab cd", "\xC3\xA9", "\xE2\x82\xAC", "e\xCC\x81",
            "\xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x98\x80", "\xF0\x9F\x91\xA9", "\xF0\x9F\x8F\xBD",
            "\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xB7", "\xE2\x83\xA3", "\xEF\xB8\x8F", "\xE0\xA4\x95", "\xE0\xA5\x8D",
            "\xE0\xA4\xB7", "\xE1\x84\x92", "\xE1\x85\xA1", "\xE4\xB8\xAD", "\xD7\xA9",
        };
        return pieces[Byte() % (sizeof pieces / sizeof pieces[0])];
    }
    // A clipboard text: pieces, with lone CR and LF and now and then a zero byte.
    std::string Clip()
    {
        std::string out;
        const unsigned count = Byte() % 12;
        for (unsigned k = 0; k < count; ++k) {
            const std::uint8_t b = Byte();
            if (b < 8)
                out += "\n";
            else if (b < 12)
                out += "\r";
            else if (b == 12)
                out += '\0';
            else {
                --FPos;
                out += Piece();
            }
        }
        return out;
    }
};

// --- Comparing control and model ----------------------------------------------------------

void CheckState(const core::TTextBuffer& buffer, const core::TEditControl& control, const TClipboard& clipboard,
                const TModel& model)
{
    CheckEqual(buffer.Text(), model.Text, "text");
    CheckEqual(control.Selection().Caret(), model.Caret, "caret");
    CheckEqual(control.Selection().Anchor(), model.Anchor, "anchor");
    for (const std::size_t end : {control.Selection().Caret(), control.Selection().Anchor()})
        if (!model.IsStart(end))
            Fail("a selection end at " + std::to_string(end) + " is inside a character");
    if (clipboard.Text != model.Clipboard)
        Fail("clipboard: control \"" + Escaped(clipboard.Text.value_or("(none)")) + "\", model \"" +
             Escaped(model.Clipboard.value_or("(none)")) + "\"");
    const bool selected = model.SelLength() > 0;
    const struct {
        core::TEditCommand Command;
        bool Expected;
        const char* Name;
    } enabled[] = {
        {core::TEditCommand::Undo, model.Undo.Valid, "Undo enabled"},
        {core::TEditCommand::Cut, selected, "Cut enabled"},
        {core::TEditCommand::Copy, selected, "Copy enabled"},
        {core::TEditCommand::Delete, selected, "Delete enabled"},
        {core::TEditCommand::Paste, model.Clipboard.has_value(), "Paste enabled"},
        {core::TEditCommand::SelectAll, !model.Text.empty() && model.SelLength() < model.Text.size(),
         "Select All enabled"},
    };
    for (const auto& item : enabled)
        if (control.CanExecute(item.Command) != item.Expected)
            Fail(std::string(item.Name) + ": control " + (item.Expected ? "false" : "true"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    TInput in(data, size);
    const std::uint8_t first = in.Byte();
    // A capacity of a few dozen to a few thousand bytes, and rows of 3 to 18 clusters.
    const std::size_t capacity = 24 + std::size_t(first & 0x3F) * 48;
    const double width = testref::ClusterWidth * (3 + (first >> 4));
    core::TTextBuffer buffer(core::TCodePage::Utf8(), capacity, (first & 0x40) ? 7 : core::TTextBuffer::DefaultBlockBytes);
    TView view(buffer, width);
    TClipboard clipboard;
    core::TEditControl control(buffer, view, clipboard);
    TModel model(capacity);
    fuzzmodel::StartLog("edit control", "control",
                        "capacity " + std::to_string(capacity) + ", width " + std::to_string(int(width)) + " px");

    using core::TEditCommand;
    for (int steps = 0; steps < 300 && in.More(); ++steps) {
        const std::size_t length = model.Text.size();
        const std::uint8_t op = in.Byte() % 24;
        const bool extend = (op & 1) != 0;
        switch (op) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const std::string piece = in.Piece();
            Log.push_back("Type(\"" + Escaped(piece) + "\")");
            control.Type(piece);
            model.Type(piece);
            break;
        }
        case 4:
            Log.push_back("Enter");
            control.Execute(TEditCommand::NewLine, false);
            model.Type("\r\n");
            break;
        case 5:
            Log.push_back("Backspace");
            control.Execute(TEditCommand::DeleteBack, false);
            model.Backspace();
            break;
        case 6:
            Log.push_back("Delete");
            control.Execute(TEditCommand::DeleteForward, false);
            model.Delete();
            break;
        case 7:
            Log.push_back("Ctrl+Backspace");
            control.Execute(TEditCommand::DeleteWordBack, false);
            model.Backspace(model.PrevWordStart(model.Caret));
            break;
        case 8:
            Log.push_back("Ctrl+Delete");
            control.Execute(TEditCommand::DeleteWordForward, false);
            model.Delete(model.NextWordStart(model.Caret));
            break;
        case 9:
        case 10:
        case 11: {
            // Left and Right (with Shift, extend), Ctrl+Left and Ctrl+Right, Ctrl+Home.
            const std::uint8_t which = in.Byte() % 5;
            static const TEditCommand moves[] = {TEditCommand::CharLeft, TEditCommand::CharRight,
                                                 TEditCommand::WordLeft, TEditCommand::WordRight,
                                                 TEditCommand::TextHome};
            static const char* const names[] = {"Left", "Right", "Ctrl+Left", "Ctrl+Right", "Ctrl+Home"};
            Log.push_back(std::string(extend ? "Shift+" : "") + names[which]);
            control.Execute(moves[which], extend);
            std::size_t to = 0;
            const bool selected = model.SelLength() > 0;
            switch (which) {
            case 0: to = !extend && selected ? model.SelStart() : model.PrevStop(model.Caret); break;
            case 1: to = !extend && selected ? model.SelStart() + model.SelLength() : model.NextStop(model.Caret); break;
            case 2: to = model.PrevWordStart(model.Caret); break;
            case 3: to = model.NextWordStart(model.Caret); break;
            default: to = 0; break;
            }
            model.SetCaret(to, extend);
            break;
        }
        case 12:
        case 13: {
            // The keys that go by the wrapped rows: the model follows the control.
            static const TEditCommand moves[] = {TEditCommand::RowHome, TEditCommand::RowEnd, TEditCommand::RowUp,
                                                 TEditCommand::RowDown, TEditCommand::PageUp, TEditCommand::PageDown,
                                                 TEditCommand::TextEnd};
            static const char* const names[] = {"Home", "End", "Up", "Down", "Page Up", "Page Down", "Ctrl+End"};
            const std::uint8_t which = in.Byte() % 7;
            Log.push_back(std::string(extend ? "Shift+" : "") + names[which]);
            control.Execute(moves[which], extend);
            if (!model.IsStop(control.Selection().Caret()))
                Fail(std::string(names[which]) + " put the caret at " + std::to_string(control.Selection().Caret()) +
                     ", inside a cluster");
            if (which == 6)
                CheckEqual(control.Selection().Caret(), model.Text.size(), "Ctrl+End");
            model.SetCaret(control.Selection().Caret(), extend);
            break;
        }
        case 14: {
            const std::size_t pos = in.Position(length);
            const bool shift = in.Byte() & 1;
            Log.push_back("Press(" + std::to_string(pos) + (shift ? ", Shift)" : ")"));
            control.Press(pos, shift);
            if (shift)
                model.SetCaret(pos, true);
            else
                model.SetSelection(pos, pos);
            model.DraggingWords = false;
            break;
        }
        case 15: {
            const std::size_t pos = in.Position(length);
            Log.push_back("DoubleClick(" + std::to_string(pos) + ")");
            control.PressWord(pos);
            const auto word = model.WordAt(pos);
            model.WordStart = word.first;
            model.WordEnd = word.second;
            model.SetSelection(word.first, word.second);
            model.DraggingWords = true;
            break;
        }
        case 16: {
            const std::size_t pos = in.Position(length);
            Log.push_back("DragTo(" + std::to_string(pos) + ")");
            control.DragTo(pos);
            if (model.DraggingWords) {
                // The word first double-clicked stays selected; the selection grows by
                // whole words towards the pointer.
                const auto word = model.WordAt(pos);
                if (word.first < model.WordStart)
                    model.SetSelection(model.WordEnd, word.first);
                else
                    model.SetSelection(model.WordStart, std::max(word.second, model.WordEnd));
            } else {
                model.SetCaret(pos, true);
            }
            if (in.Byte() & 1) {
                Log.push_back("Release");
                control.Release();
                model.DraggingWords = false;
            }
            break;
        }
        case 17:
            Log.push_back("Select All");
            control.Execute(TEditCommand::SelectAll, false);
            model.SetSelection(0, model.Text.size());
            break;
        case 18:
            Log.push_back("Undo");
            control.Execute(TEditCommand::Undo, false);
            model.DoUndo();
            break;
        case 19:
            Log.push_back("Cut");
            control.Execute(TEditCommand::Cut, false);
            if (model.SelLength() > 0) {
                model.Clipboard = model.SelText();
                model.DeleteSelection();
            }
            break;
        case 20:
            Log.push_back("Copy");
            control.Execute(TEditCommand::Copy, false);
            if (model.SelLength() > 0)
                model.Clipboard = model.SelText();
            break;
        case 21: {
            // Paste asks the view, which fetches the clipboard and hands its text back.
            const int asked = view.Pastes;
            control.Execute(TEditCommand::Paste, false);
            if (view.Pastes != asked + 1)
                Fail("Paste did not ask the view for the clipboard");
            if (in.Byte() & 1)
                clipboard.Text = model.Clipboard = in.Clip();
            Log.push_back("Paste(\"" + Escaped(clipboard.Text.value_or("")) + "\")");
            if (clipboard.Text) {
                control.Paste(*clipboard.Text);
                if (!clipboard.Text->empty())
                    model.Paste(*clipboard.Text);
            }
            break;
        }
        case 22:
            Log.push_back("Delete (menu)");
            control.Execute(TEditCommand::Delete, false);
            model.DeleteSelection();
            break;
        default: {
            // MaxLength: none, or a few bytes to a few hundred.
            const std::size_t limit = in.Byte() % 4 == 0 ? 0 : in.Byte();
            Log.push_back("MaxLength = " + std::to_string(limit));
            buffer.SetLimit(limit);
            model.Limit = limit;
            break;
        }
        }
        CheckState(buffer, control, clipboard, model);
    }
    return 0;
}

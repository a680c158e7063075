// Fuzz target: the editing area's text buffer driven by a sequence of operations
// decoded from the input, compared after every step with the plain std::string
// model of TextModel.h, which implements the same rules on its own: the text, caret
// and selection, the capacity, line-break normalisation of inserted text, the
// single-level undo record with its merge rules; this target adds the line index.
// The model's grapheme clusters come from ICU's character break iterator over the
// whole text (never from the program's own rule): cluster steps, word stops, Delete
// (a whole cluster) and Backspace (a whole emoji sequence or flag, else the last
// code point) are held against them. The first byte picks the code page (UTF-8 or
// GBK) and a small capacity, so that the capacity rule is reached.
//
// The program finds a cluster within a window of 1,024 bytes around a position
// (runs of flags excepted, which pair from the start of their run however long):
// a cluster longer than the window is taken in pieces. A run stops being compared
// once the text holds such a cluster.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "../tests/support/SelectedBuffer.h"
#include "TextModel.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The reporting helpers, the input reader and the text model are shared with the
// other editing target.
using namespace fuzzmodel;
using TModel = TTextModel;

// --- Decoding the input -------------------------------------------------------------

class TInput : public fuzzmodel::TInputBytes {
public:
    using TInputBytes::TInputBytes;

    // A position in or just beyond the text, now and then a huge one (they clamp).
    std::size_t Position(std::size_t length)
    {
        const unsigned v = (unsigned(Byte()) << 8) | Byte();
        // The top 256 values become the largest sizes: 0xFF00 gives the maximum itself and 0xFFFF
        // gives 255 less. They catch position arithmetic that would overflow before it clamps.
        if (v >= 0xFF00)
            return std::numeric_limits<std::size_t>::max() - (v & 0xFF);
        return v % (length + 3);
    }

    // A short byte string built from pieces: a low byte picks a piece that makes
    // the rules work (line breaks, zero bytes, whole and broken multi-byte
    // characters of both code pages), any other byte stands for itself.
    std::string Bytes(bool repeated)
    {
        static const char* const pieces[] = {
            "\r", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\x80",
            "\xE2\x82", "\xB0\xA1", "\x81", "\xA1", " ", "\t", "a", "Z", "_", ".", "\x81\n",
            "\x81\r", "\xED\xA0\x80", "\xFF", "ab cd", "\n\r",
            // Clusters: regional indicators (F, R), a combining acute, a joiner, a
            // keycap mark, the emoji selector, a skin tone, Devanagari ka and virama.
            "\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xB7", "\xCC\x81", "\xE2\x80\x8D", "\xE2\x83\xA3",
            "\xEF\xB8\x8F", "\xF0\x9F\x8F\xBD", "\xE0\xA4\x95", "\xE0\xA5\x8D",
            // Four flags at once, so that repeated pastes make runs of flags longer
            // than the window the program looks for clusters in.
            ("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
             "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8"),
        };
        constexpr unsigned pieceCount = sizeof pieces / sizeof pieces[0];
        std::string out;
        const unsigned count = Byte() % 9;
        for (unsigned k = 0; k < count; ++k) {
            const std::uint8_t b = Byte();
            if (b == 0xFE)
                out += '\0';
            else if (b < pieceCount)
                out += pieces[b];
            else
                out += static_cast<char>(b);
        }
        if (repeated) {
            const unsigned times = 1 + Byte();
            std::string once = out;
            for (unsigned k = 1; k < times; ++k)
                out += once;
        }
        return out;
    }
};

// --- Hearing the buffer -------------------------------------------------------------

// Rebuilds the text from the buffer's notices alone. Every change must be announced
// once before it, while the bytes it removes are still there, and reported after
// it with the same place and length.
class TShadow final : public core::TTextObserver {
public:
    explicit TShadow(const core::TTextBuffer& buffer) : FBuffer(buffer)
    {
        buffer.AddObserver(*this, core::TNotifyOrder::View);
    }
    ~TShadow() override = default;
    const std::string& Text() const { return FText; }

private:
    void TextChanging(std::size_t pos, std::size_t removed) override
    {
        if (FAnnounced)
            Fail("a change announced twice");
        if (pos + removed > FText.size())
            Fail("a change announced beyond the end of the text");
        if (FBuffer.Substr(pos, removed) != FText.substr(pos, removed))
            Fail("the bytes a change removes were gone when it was announced");
        FAnnounced = true;
        FPos = pos;
        FRemoved = removed;
    }
    void TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted) override
    {
        if (!FAnnounced || FPos != pos || FRemoved != removed)
            Fail("a change reported without its announcement");
        FAnnounced = false;
        FText.replace(pos, removed, FBuffer.Substr(pos, inserted));
    }
    void WholeTextReplaced(std::size_t oldLength, std::size_t newLength) override
    {
        if (oldLength != FText.size())
            Fail("a replacement of the whole text reported with another length");
        TextChanged(0, oldLength, newLength);
    }

    const core::TTextBuffer& FBuffer;
    std::string FText;
    bool FAnnounced = false;
    std::size_t FPos = 0, FRemoved = 0;
};

// --- Comparing buffer and model -------------------------------------------------------

void CheckState(const testref::TSelectedBuffer& buffer, const TModel& model, const std::string& shadow)
{
    const std::string text = buffer.Text();
    CheckEqual(text, model.Text, "text");
    CheckEqual(buffer.Length(), model.Text.size(), "length");
    CheckEqual(shadow, text, "text rebuilt from the change notifications");
    if (text.find('\0') != std::string::npos)
        Fail("the text holds a zero byte");
    if (text.size() > buffer.Capacity())
        Fail("the text is longer than the capacity");
    if (!model.LoneBreaksAllowed && TModel::HasLoneBreak(text))
        Fail("a lone CR or LF in the text \"" + Escaped(text) + "\"");

    CheckEqual(buffer.Caret(), model.Caret, "caret");
    CheckEqual(buffer.Anchor(), model.Anchor, "anchor");
    for (const std::size_t end : {buffer.Caret(), buffer.Anchor()}) {
        if (!model.IsStart(end))
            Fail("a selection end at " + std::to_string(end) + " is inside a character");
        if (end > 0 && end < text.size() && text[end - 1] == '\r' && text[end] == '\n')
            Fail("a selection end at " + std::to_string(end) + " is between CR and LF");
    }
    CheckEqual(buffer.SelText(), model.Text.substr(model.SelStart(), model.SelLength()), "selected text");
    if (buffer.CanUndo() != model.Undo.Valid)
        Fail(std::string("CanUndo: buffer ") + (buffer.CanUndo() ? "true" : "false"));

    // The line index against a plain scan for CR LF pairs.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n')
            starts.push_back(i + 2);
    CheckEqual(buffer.LineCount(), starts.size(), "line count");
    const std::size_t step = starts.size() > 64 ? starts.size() / 32 : 1;
    for (std::size_t line = 0; line < starts.size(); line += step) {
        CheckEqual(buffer.LineStart(line), starts[line], "line start");
        const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : text.size();
        CheckEqual(buffer.LineEnd(line), end, "line end");
        CheckEqual(buffer.LineOfPos(starts[line]), line, "line of a line start");
        if (end > starts[line])
            CheckEqual(buffer.LineOfPos(end), line, "line of a line end");
    }
    auto lineOf = [&](std::size_t pos) {
        std::size_t line = 0;
        while (line + 1 < starts.size() && starts[line + 1] <= pos)
            ++line;
        return line;
    };
    CheckEqual(buffer.LineOfPos(buffer.Caret()), lineOf(buffer.Caret()), "line of the caret");
    std::string joined;
    for (const std::string_view piece : buffer.PieceList())
        joined += piece;
    CheckEqual(joined, text, "the blocks joined");
    // Characters as an accessibility tool counts them, at the selection ends.
    for (const std::size_t end : {buffer.Caret(), buffer.Anchor()}) {
        std::size_t chars = 0;
        for (std::size_t pos = 0; pos < end;) {
            const std::size_t next = text[pos] == '\r' ? pos + 1 : buffer.GetCodePage().NextCharStart(text, pos);
            ++chars;
            pos = next;
        }
        CheckEqual(buffer.ByteToChar(end), chars, "characters before a selection end");
        CheckEqual(buffer.CharToByte(chars), end, "the position after that many characters");
    }
    CheckEqual(buffer.LineOfPos(buffer.Anchor()), lineOf(buffer.Anchor()), "line of the anchor");
}

const core::TCodePage& Gbk()
{
    // Looked up once and kept for the whole process, so the reference handed out stays valid for
    // buffers and models of later runs.
    static const auto page = core::TCodePage::ForName("GBK");
    return *page;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    TInput in(data, size);
    const std::uint8_t first = in.Byte();
    const core::TCodePage& codePage = (first & 1) ? Gbk() : core::TCodePage::Utf8();
    const std::size_t capacity = 16 + std::size_t(first >> 1) * 32;

    // Most runs keep the text in blocks of a few bytes, so that edits cross, split
    // and merge blocks all the time.
    const std::size_t blockBytes = (first >> 5) == 0 ? core::TTextBuffer::DefaultBlockBytes : 3 + (first >> 5);
    testref::TSelectedBuffer buffer(codePage, capacity, blockBytes);
    TModel model(codePage, capacity);
    const TShadow shadow(buffer);
    fuzzmodel::StartLog("text buffer", "buffer",
                        std::string("TTextBuffer(") + ((first & 1) ? "GBK" : "UTF-8") + ", " +
                            std::to_string(capacity) + ", " + std::to_string(blockBytes) + ")");

    for (int steps = 0; steps < 256 && in.More(); ++steps) {
        const std::uint64_t revision = buffer.Revision();
        const std::size_t length = model.Text.size();
        bool changed = false;       // what the buffer said
        bool expected = false;      // what the model says
        if (model.LongestCluster() > 1024)
            return 0;   // beyond the window the program looks for clusters in
        const std::uint8_t op = in.Byte() % 23;
        switch (op) {
        case 0:
        case 1: {
            const std::size_t pos = in.Position(length);
            const bool extend = op == 1;
            Log.push_back("SetCaret(" + std::to_string(pos) + (extend ? ", true)" : ")"));
            buffer.SetCaret(pos, extend);
            model.SetCaret(pos, extend);
            break;
        }
        case 2: {
            const std::size_t anchor = in.Position(length);
            const std::size_t caret = in.Position(length);
            Log.push_back("SetSelection(" + std::to_string(anchor) + ", " + std::to_string(caret) + ")");
            buffer.SetSelection(anchor, caret);
            model.SetSelection(anchor, caret);
            break;
        }
        case 3:
            Log.push_back("SelectAll()");
            buffer.SelectAll();
            model.SetSelection(0, model.Text.size());
            break;
        case 4:
        case 5:
        case 6:
        case 7: {
            // A motion from an arbitrary position, then the caret goes where it led.
            static const char* const names[] = {"NextPos", "PrevPos", "NextWordStart", "PrevWordStart"};
            const std::uint8_t arg = in.Byte();
            const std::size_t from = (arg & 1) ? in.Position(length) : buffer.Caret();
            const bool extend = (arg & 2) != 0;
            std::size_t got = 0;
            std::size_t want = 0;
            switch (op) {
            case 4: got = core::NextPos(buffer.Store(), from), want = model.NextPos(from); break;
            case 5: got = core::PrevPos(buffer.Store(), from), want = model.PrevPos(from); break;
            case 6: got = core::NextWordStart(buffer.Store(), from), want = model.NextWordStart(from); break;
            default: got = core::PrevWordStart(buffer.Store(), from), want = model.PrevWordStart(from); break;
            }
            Log.push_back(std::string(names[op - 4]) + "(" + std::to_string(from) + ") -> SetCaret(" +
                          std::to_string(got) + (extend ? ", true)" : ")"));
            CheckEqual(got, want, names[op - 4]);
            buffer.SetCaret(got, extend);
            model.SetCaret(want, extend);
            break;
        }
        case 8:
        case 9:
        case 10: {
            const std::string bytes = in.Bytes(false);
            Log.push_back("Type(\"" + Escaped(bytes) + "\")");
            changed = buffer.Type(bytes);
            expected = model.Type(bytes);
            break;
        }
        case 11:
            Log.push_back("Backspace()");
            changed = buffer.Backspace();
            expected = model.Backspace();
            break;
        case 12:
            Log.push_back("Delete()");
            changed = buffer.Delete();
            expected = model.Delete();
            break;
        case 13:
            Log.push_back("DeleteSelection()");
            changed = buffer.DeleteSelection();
            expected = model.DeleteSelection();
            break;
        case 14:
        case 19: {
            const std::string bytes = in.Bytes(op == 19);
            Log.push_back("Paste(\"" + Escaped(bytes) + "\")");
            changed = buffer.Paste(bytes);
            expected = model.Paste(bytes);
            break;
        }
        case 15: {
            const std::string bytes = in.Bytes(false);
            Log.push_back("ReplaceSelection(\"" + Escaped(bytes) + "\")");
            changed = buffer.ReplaceSelection(bytes);
            expected = model.ReplaceSelection(bytes);
            break;
        }
        case 16: {
            // The three ways in: a view copied, a string taken over, a block adopted
            // as the buffer's own storage.
            const std::uint8_t how = in.Byte() % 3;
            const std::string bytes = in.Bytes(true);
            static const char* const ways[] = {"SetText", "SetText(std::string&&)", "SetText(TTextBlock&&)"};
            Log.push_back(std::string(ways[how]) + "(\"" + Escaped(bytes) + "\")");
            bool fits = true;
            expected = model.SetText(bytes, fits);
            bool threw = false;
            try {
                if (how == 0) {
                    changed = buffer.SetText(std::string_view(bytes));
                } else if (how == 1) {
                    changed = buffer.SetText(std::string(bytes));
                } else {
                    core::TTextBlock block = core::TTextBlock::Copy(bytes, in.Byte());
                    changed = buffer.SetText(std::move(block));
                }
            } catch (const EMemoCapacity&) {
                threw = true;
            }
            if (threw != !fits)
                Fail(threw ? "SetText threw though the text fits" : "SetText did not throw though the text does not fit");
            break;
        }
        case 17:
            Log.push_back("Undo()");
            changed = buffer.Undo();
            expected = model.DoUndo();
            break;
        case 18: {
            // The record holds one action: a second Undo gives back the text the
            // first one started from, whatever the model thinks of the record.
            Log.push_back("Undo(); Undo()");
            const std::string before = buffer.Text();
            changed = buffer.Undo();
            expected = model.DoUndo();
            if (changed) {
                if (!buffer.Undo())
                    Fail("a second Undo did nothing");
                model.DoUndo();
                CheckEqual(buffer.Text(), before, "text after two Undos");
            }
            break;
        }
        case 20:
        case 21: {
            // A step over a cluster from an arbitrary position, then the caret goes there.
            const std::size_t from = in.Position(length);
            const bool next = op == 20;
            const std::size_t got =
                next ? core::NextClusterStop(buffer.Store(), from) : core::PrevClusterStop(buffer.Store(), from);
            const std::size_t want = next ? model.NextStop(from) : model.PrevStop(from);
            Log.push_back(std::string(next ? "NextClusterStop(" : "PrevClusterStop(") + std::to_string(from) +
                          ") -> SetCaret(" + std::to_string(got) + ")");
            CheckEqual(got, want, next ? "NextClusterStop" : "PrevClusterStop");
            buffer.SetCaret(got);
            model.SetCaret(want, false);
            break;
        }
        default:
            Log.push_back("ClearUndo()");
            buffer.ClearUndo();
            model.Undo = TModel::TRecord{};
            model.Run = TModel::None;
            break;
        }
        if (changed != expected)
            Fail(std::string("the step returned ") + (changed ? "true" : "false"));
        if (!changed && buffer.Revision() != revision)
            Fail("a step that changed nothing moved the revision");
        if (changed && buffer.Revision() == revision)
            Fail("a step that changed the text left the revision");
        CheckState(buffer, model, shadow.Text());

        // Snapping of every position (of a couple of dozen in a long text), one beyond
        // the end too.
        const std::size_t stride = 1 + model.Text.size() / 24;
        for (std::size_t pos = 0; pos <= model.Text.size() + 1; pos += stride)
            CheckEqual(buffer.Snap(pos), model.Snap(pos), "Snap");
        // The clusters around the caret, and around a position stepped to: the steps
        // the next Left and Right would take.
        for (const std::size_t pos : {buffer.Caret(), std::min(model.Text.size(), stride * (steps % 24))}) {
            CheckEqual(core::NextClusterStop(buffer.Store(), pos), model.NextStop(pos),
                       "the cluster stop after a position");
            CheckEqual(core::PrevClusterStop(buffer.Store(), pos), model.PrevStop(pos),
                       "the cluster stop before a position");
        }
    }
    return 0;
}

// Fuzz target: the editing area's text buffer driven by a sequence of operations
// decoded from the input, compared after every step with a plain std::string model
// that implements the same rules on its own: the text, caret and selection, the
// capacity, line-break normalisation of inserted text, the single-level undo record
// with its merge rules, and the line index. The model's grapheme clusters come from
// ICU's character break iterator over the whole text (never from the program's own
// rule): cluster steps, word stops, Delete (a whole cluster) and Backspace (a whole
// emoji sequence or flag, else the last code point) are held against them. The
// first byte picks the code page (UTF-8 or GBK) and a small capacity, so that the
// capacity rule is reached.
//
// The program finds a cluster within a window of 1,024 bytes around a position
// (runs of flags excepted, which pair from the start of their run however long):
// a cluster longer than the window is taken in pieces. A run stops being compared
// once the text holds such a cluster.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/TextBlock.h"
#include "core/TextBuffer.h"
#include "../tests/support/LineBreaksReference.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// --- Reporting -----------------------------------------------------------------------

std::string Escaped(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b < 0x20 || b >= 0x7F || b == '\\' || b == '"') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The steps done so far, printed with a mismatch so that it can be replayed by hand.
std::vector<std::string> Log;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "\n*** text buffer mismatch: %s\n*** after these steps:\n", what.c_str());
    for (const std::string& step : Log)
        std::fprintf(stderr, "    %s\n", step.c_str());
    std::abort();
}

void CheckEqual(std::size_t actual, std::size_t expected, const char* what)
{
    if (actual != expected)
        Fail(std::string(what) + ": buffer " + std::to_string(actual) + ", model " +
             std::to_string(expected));
}

void CheckEqual(const std::string& actual, const std::string& expected, const char* what)
{
    if (actual != expected)
        Fail(std::string(what) + ": buffer \"" + Escaped(actual) + "\", model \"" + Escaped(expected) + "\"");
}

// --- The model -------------------------------------------------------------------------

// A strict UTF-8 decoder of its own: the length of the valid sequence at text[i],
// or 1 for a byte that starts none (overlong forms, surrogates, code points beyond
// U+10FFFF and cut-short sequences included).
std::size_t Utf8Length(const std::string& text, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned b = at(i);
    std::size_t need = 0;
    std::uint32_t code = 0;
    std::uint32_t min = 0;
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0) {
        need = 2, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        need = 3, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        need = 4, code = b & 0x07, min = 0x10000;
    } else {
        return 1;
    }
    if (text.size() - i < need)
        return 1;
    for (std::size_t k = 1; k < need; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 1;
        code = (code << 6) | (at(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 1;
    return need;
}

class TModel {
public:
    enum TClass { Space, Break, Word, Punct };
    enum TRun { None, Typing, Backspacing, Deleting };

    TModel(const core::TCodePage& codePage, std::size_t capacity)
        : FCodePage(&codePage), FDoubleByte(codePage.GetKind() == core::TCodePage::Kind::DoubleByte),
          FCapacity(capacity)
    {
        if (FDoubleByte) {
            // The pairs of the set are asked of the code page once per run.
            static const auto tables = [&codePage] {
                std::pair<std::vector<bool>, std::vector<bool>> t(std::vector<bool>(256), std::vector<bool>(65536));
                for (unsigned lead = 0; lead < 256; ++lead) {
                    t.first[lead] = codePage.IsLeadByte(static_cast<unsigned char>(lead));
                    for (unsigned trail = 0; t.first[lead] && trail < 256; ++trail) {
                        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                        t.second[lead * 256 + trail] = codePage.CharLength(std::string_view(pair, 2)) == 2;
                    }
                }
                return t;
            }();
            FLead = tables.first;
            FPair = tables.second;
        }
        Rescan();
    }

    std::string Text;
    std::size_t Caret = 0;
    std::size_t Anchor = 0;
    struct TRecord {
        bool Valid = false;
        std::size_t Pos = 0;
        std::string Removed;
        std::string Inserted;
    } Undo;
    TRun Run = None;
    // Set once a double-byte lead byte has kept a CR or LF of inserted text with it:
    // from then on the text may hold a lone CR or LF by the loading rule.
    bool LoneBreaksAllowed = false;

    std::size_t SelStart() const { return std::min(Caret, Anchor); }
    std::size_t SelLength() const { return Caret > Anchor ? Caret - Anchor : Anchor - Caret; }
    bool IsStart(std::size_t pos) const { return pos <= Text.size() && FStart[pos]; }
    // The longest cluster of the text, in bytes.
    std::size_t LongestCluster() const { return FLongestCluster; }

    // Characters, found by walking forward from the first byte. A CR LF pair is one
    // character; a multi-byte character never takes a CR or LF.
    std::size_t CharLen(std::size_t i) const
    {
        if (i >= Text.size())
            return 0;
        const auto b = static_cast<unsigned char>(Text[i]);
        if (b == '\r')
            return i + 1 < Text.size() && Text[i + 1] == '\n' ? 2 : 1;
        if (!FDoubleByte)
            return Utf8Length(Text, i);
        if (i + 1 < Text.size()) {
            const auto t = static_cast<unsigned char>(Text[i + 1]);
            if (t != '\r' && t != '\n' && FPair[b * 256 + t])
                return 2;
        }
        return 1;
    }

    void Rescan()
    {
        FStart.assign(Text.size() + 1, false);
        std::size_t i = 0;
        while (i < Text.size()) {
            FStart[i] = true;
            i += CharLen(i);
        }
        FStart[Text.size()] = true;
        FindClusters();
    }

    // The character at a character start as a code point: an undecodable byte
    // reads as the lone surrogate U+DC00 + byte, as the program reads it.
    char32_t CodeAt(std::size_t i) const
    {
        const std::size_t len = CharLen(i);
        const auto b = static_cast<unsigned char>(Text[i]);
        if (b < 0x80 && (!FDoubleByte || len == 1))
            return b;
        if (!FDoubleByte) {
            if (len == 1)
                return 0xDC00 + b;
            const auto at = [&](std::size_t k) { return static_cast<unsigned char>(Text[i + k]) & 0x3Fu; };
            if (len == 2)
                return ((b & 0x1Fu) << 6) | at(1);
            if (len == 3)
                return ((b & 0x0Fu) << 12) | (at(1) << 6) | at(2);
            return ((b & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        }
        return FCodePage->DecodeChar(std::string_view(Text).substr(i, len));
    }

    // The cluster stops of the whole text by ICU's character break iterator.
    void FindClusters()
    {
        std::u16string units;
        std::vector<std::size_t> byteOf;
        for (std::size_t i = 0; i < Text.size(); i += CharLen(i)) {
            if (Text[i] == '\r' && CharLen(i) == 2) {
                units += u"\r\n";
                byteOf.push_back(i);
                byteOf.push_back(i + 1);
                continue;
            }
            char32_t code = CodeAt(i);
            // An undecodable byte is a cluster of its own. ICU's iterator lets a
            // mark or a joiner join a lone surrogate, so it is given a control
            // character in its place, which nothing joins.
            if (code >= 0xD800 && code < 0xE000)
                code = 0x01;
            if (code >= 0x10000) {
                units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
                byteOf.push_back(i);
                byteOf.push_back(i);
            } else {
                units += static_cast<char16_t>(code);
                byteOf.push_back(i);
            }
        }
        FStop.assign(Text.size() + 1, false);
        FStop[0] = FStop[Text.size()] = true;
        FLongestCluster = 0;
        if (units.empty())
            return;
        UErrorCode error = U_ZERO_ERROR;
        UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()),
                                             static_cast<int32_t>(units.size()), &error);
        if (U_FAILURE(error))
            Fail("ICU's character break iterator cannot be opened");
        std::size_t last = 0;
        for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
            const std::size_t byte = static_cast<std::size_t>(at) < units.size() ? byteOf[at] : Text.size();
            FStop[byte] = true;
            FLongestCluster = std::max(FLongestCluster, byte - last);
            last = byte;
        }
        ubrk_close(iterator);
    }

    // Cluster stops: the first after pos, the last before it (pos snapped to a character).
    std::size_t NextStop(std::size_t pos) const
    {
        pos = Snap(pos);
        if (pos >= Text.size())
            return Text.size();
        do
            ++pos;
        while (!FStop[pos]);
        return pos;
    }
    std::size_t PrevStop(std::size_t pos) const
    {
        pos = Snap(pos);
        if (pos == 0)
            return 0;
        do
            --pos;
        while (!FStop[pos]);
        return pos;
    }
    std::size_t StopAtOrBefore(std::size_t pos) const { return FStop[pos] ? pos : PrevStop(pos); }
    std::size_t StopAtOrAfter(std::size_t pos) const { return FStop[pos] ? pos : NextStop(pos); }

    // Backspace's rule for a cluster: an emoji sequence (a pictograph, a keycap
    // mark, an emoji selector, a tag, a skin tone) or a flag (two regional
    // indicators) goes whole; anything else, a lone regional indicator with its
    // marks included, loses its last code point.
    bool GoesWhole(std::size_t from, std::size_t to) const
    {
        int regional = 0;
        for (std::size_t i = from; i < to; i += CharLen(i)) {
            const auto code = static_cast<UChar32>(CodeAt(i));
            if (u_getIntPropertyValue(code, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_REGIONAL_INDICATOR)
                ++regional;
            if (regional == 2 || u_hasBinaryProperty(code, UCHAR_EXTENDED_PICTOGRAPHIC) || code == 0x20E3 ||
                code == 0xFE0F || (code >= 0xE0020 && code <= 0xE007F) ||
                u_hasBinaryProperty(code, UCHAR_EMOJI_MODIFIER))
                return true;
        }
        return false;
    }

    std::size_t Snap(std::size_t pos) const
    {
        pos = std::min(pos, Text.size());
        while (!FStart[pos])
            --pos;
        return pos;
    }
    std::size_t Prev(std::size_t start) const
    {
        if (start == 0)
            return 0;
        std::size_t q = start - 1;
        while (!FStart[q])
            --q;
        return q;
    }
    std::size_t NextPos(std::size_t pos) const
    {
        pos = Snap(pos);
        return pos + CharLen(pos);
    }
    std::size_t PrevPos(std::size_t pos) const { return Prev(Snap(pos)); }

    TClass ClassAt(std::size_t start) const
    {
        const auto b = static_cast<unsigned char>(Text[start]);
        if (CharLen(start) >= 2)
            return b == '\r' ? Break : Word;
        if (b == ' ' || b == '\t')
            return Space;
        if (b == '\r' || b == '\n')
            return Break;
        const bool word = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                          b == '_' || b >= 0x80;
        return word ? Word : Punct;
    }
    bool CrLfBefore(std::size_t pos) const { return pos >= 2 && Text[pos - 2] == '\r' && Text[pos - 1] == '\n'; }

    // Word stops fall on cluster stops: the word's own stop moved on (forwards)
    // or back (backwards) to the nearest one.
    std::size_t NextWordStart(std::size_t pos) const { return StopAtOrAfter(NextWordStartOfChars(pos)); }
    std::size_t PrevWordStart(std::size_t pos) const { return StopAtOrBefore(PrevWordStartOfChars(pos)); }

    std::size_t NextWordStartOfChars(std::size_t pos) const
    {
        pos = Snap(pos);
        if (pos >= Text.size())
            return Text.size();
        const TClass cls = ClassAt(pos);
        if (cls == Break)
            return pos + CharLen(pos);
        if (cls != Space)
            while (pos < Text.size() && ClassAt(pos) == cls)
                pos += CharLen(pos);
        while (pos < Text.size() && ClassAt(pos) == Space)
            pos += CharLen(pos);
        return pos;
    }
    std::size_t PrevWordStartOfChars(std::size_t pos) const
    {
        pos = Snap(pos);
        if (pos == 0)
            return 0;
        if (CrLfBefore(pos))
            return pos - 2;
        while (pos > 0 && ClassAt(Prev(pos)) == Space)
            pos = Prev(pos);
        if (pos == 0 || CrLfBefore(pos))
            return pos;
        const TClass cls = ClassAt(Prev(pos));
        while (pos > 0 && ClassAt(Prev(pos)) == cls)
            pos = Prev(pos);
        return pos;
    }

    // Inserted text: cut at a zero byte; CR LF, lone CR and lone LF become CR LF,
    // scanning from the first byte, a double-byte lead byte taking the byte after it.
    std::string Normalised(std::string_view bytes) const
    {
        const std::size_t zero = bytes.find('\0');
        if (zero != std::string_view::npos)
            bytes = bytes.substr(0, zero);
        return testref::ReferenceLineBreaks(bytes, *FCodePage);
    }

    bool Fits(std::size_t removed, std::size_t inserted) const
    {
        return Text.size() - removed + inserted <= FCapacity;
    }

    void Replace(std::size_t pos, std::size_t removed, const std::string& inserted)
    {
        if (HasLoneBreak(inserted))
            LoneBreaksAllowed = true;
        Text.replace(pos, removed, inserted);
        Rescan();
    }
    static bool HasLoneBreak(const std::string& s)
    {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))
                return true;
            if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
                return true;
        }
        return false;
    }
    void PlaceCaret(std::size_t pos) { Caret = Anchor = Snap(pos); }

    // --- Actions, each returning whether the text changed ---

    bool Type(std::string_view bytes)
    {
        const std::string text = Normalised(bytes);
        const std::size_t pos = SelStart();
        const std::size_t removed = SelLength();
        if (text.empty() || !Fits(removed, text.size()))
            return false;
        const bool extend = Run == Typing && removed == 0 && Undo.Valid &&
                            Undo.Pos + Undo.Inserted.size() == pos;
        if (extend)
            Undo.Inserted += text;
        else
            Undo = TRecord{true, pos, Text.substr(pos, removed), text};
        Replace(pos, removed, text);
        Run = Typing;
        PlaceCaret(pos + text.size());
        return true;
    }

    bool Action(const std::string& text)
    {
        const std::size_t pos = SelStart();
        const std::size_t removed = SelLength();
        if ((text.empty() && removed == 0) || !Fits(removed, text.size()))
            return false;
        Undo = TRecord{true, pos, Text.substr(pos, removed), text};
        Replace(pos, removed, text);
        Run = None;
        PlaceCaret(pos + text.size());
        return true;
    }
    bool Paste(std::string_view bytes)
    {
        const std::string text = Normalised(bytes);
        return !text.empty() && Action(text);
    }
    bool ReplaceSelection(std::string_view bytes) { return Action(Normalised(bytes)); }
    bool DeleteSelection() { return SelLength() > 0 && Action({}); }

    bool Backspace()
    {
        if (SelLength() > 0)
            return DeleteSelection();
        if (Caret == 0)
            return false;
        std::size_t start = Prev(Caret);
        const std::size_t clusterStart = StopAtOrBefore(start);
        if (clusterStart < start && GoesWhole(clusterStart, Caret))
            start = clusterStart;
        const std::string removed = Text.substr(start, Caret - start);
        if (Run == Backspacing && Undo.Valid && Undo.Inserted.empty() && Undo.Pos == Caret) {
            Undo.Removed = removed + Undo.Removed;
            Undo.Pos = start;
        } else {
            Undo = TRecord{true, start, removed, {}};
        }
        Replace(start, removed.size(), {});
        Run = Backspacing;
        PlaceCaret(start);
        return true;
    }

    bool Delete()
    {
        if (SelLength() > 0)
            return DeleteSelection();
        const std::size_t len = NextStop(Caret) - Caret;
        if (len == 0)
            return false;
        const std::string removed = Text.substr(Caret, len);
        if (Run == Deleting && Undo.Valid && Undo.Inserted.empty() && Undo.Pos == Caret)
            Undo.Removed += removed;
        else
            Undo = TRecord{true, Caret, removed, {}};
        const std::size_t at = Caret;
        Replace(at, len, {});
        Run = Deleting;
        PlaceCaret(at);
        return true;
    }

    // Returns false when nothing changes; sets fits to false when the text does not fit.
    bool SetText(std::string_view bytes, bool& fits)
    {
        fits = true;
        const std::size_t zero = bytes.find('\0');
        if (zero != std::string_view::npos)
            bytes = bytes.substr(0, zero);
        if (bytes == Text)
            return false;
        // The caller has normalised: a text whose every CR and LF is part of a CR LF
        // pair is taken as given; only one that still holds a lone CR or LF goes
        // through the normalisation of inserted text.
        const std::string text = HasLoneBreak(std::string(bytes)) ? Normalised(bytes) : std::string(bytes);
        if (text == Text)
            return false;
        if (text.size() > FCapacity) {
            fits = false;
            return false;
        }
        if (HasLoneBreak(text))
            LoneBreaksAllowed = true;
        Text = text;
        Rescan();
        Undo = TRecord{};
        Run = None;
        Caret = Anchor = 0;
        return true;
    }

    bool DoUndo()
    {
        if (!Undo.Valid)
            return false;
        const std::size_t pos = Undo.Pos;
        const std::string put = Undo.Removed;
        Replace(pos, Undo.Inserted.size(), put);
        std::swap(Undo.Removed, Undo.Inserted);
        Run = None;
        Anchor = Snap(pos);
        Caret = Snap(pos + put.size());
        return true;
    }

    void SetCaret(std::size_t pos, bool extend)
    {
        Caret = Snap(pos);
        if (!extend)
            Anchor = Caret;
        Run = None;
    }
    void SetSelection(std::size_t anchor, std::size_t caret)
    {
        Anchor = Snap(anchor);
        Caret = Snap(caret);
        Run = None;
    }

private:
    const core::TCodePage* FCodePage;
    bool FDoubleByte;
    std::size_t FCapacity;
    std::vector<bool> FLead;
    std::vector<bool> FPair;
    std::vector<bool> FStart;
    std::vector<bool> FStop;
    std::size_t FLongestCluster = 0;
};

// --- Decoding the input -------------------------------------------------------------

class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool More() const { return FPos < FSize; }
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }

    // A position in or just beyond the text, now and then a huge one (they clamp).
    std::size_t Position(std::size_t length)
    {
        const unsigned v = (unsigned(Byte()) << 8) | Byte();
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

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// --- Comparing buffer and model -------------------------------------------------------

void CheckState(const core::TTextBuffer& buffer, const TModel& model, const std::string& shadow)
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
    core::TTextBuffer buffer(codePage, capacity, blockBytes);
    TModel model(codePage, capacity);
    std::string shadow;
    buffer.OnChange = [&](std::size_t pos, std::size_t removed, std::size_t inserted) {
        if (pos + removed > shadow.size())
            Fail("a change notification beyond the end of the text");
        shadow.replace(pos, removed, buffer.Substr(pos, inserted));
    };
    Log.clear();
    Log.push_back(std::string("TTextBuffer(") + ((first & 1) ? "GBK" : "UTF-8") + ", " +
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
            case 4: got = buffer.NextPos(from), want = model.NextPos(from); break;
            case 5: got = buffer.PrevPos(from), want = model.PrevPos(from); break;
            case 6: got = buffer.NextWordStart(from), want = model.NextWordStart(from); break;
            default: got = buffer.PrevWordStart(from), want = model.PrevWordStart(from); break;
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
            const std::size_t got = next ? buffer.NextClusterStop(from) : buffer.PrevClusterStop(from);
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
        CheckState(buffer, model, shadow);

        // Snapping of every position (of a couple of dozen in a long text), one beyond
        // the end too.
        const std::size_t stride = 1 + model.Text.size() / 24;
        for (std::size_t pos = 0; pos <= model.Text.size() + 1; pos += stride)
            CheckEqual(buffer.Snap(pos), model.Snap(pos), "Snap");
        // The clusters around the caret, and around a position stepped to: the steps
        // the next Left and Right would take.
        for (const std::size_t pos : {buffer.Caret(), std::min(model.Text.size(), stride * (steps % 24))}) {
            CheckEqual(buffer.NextClusterStop(pos), model.NextStop(pos), "the cluster stop after a position");
            CheckEqual(buffer.PrevClusterStop(pos), model.PrevStop(pos), "the cluster stop before a position");
        }
    }
    return 0;
}

// What the fuzz targets over the text buffer and over the edit control share: the log
// of a run's steps with its mismatch report, and a plain std::string model of the
// buffer's text that implements the editing rules on its own, so that the program
// is held against it after every step. The model keeps the text, caret and
// selection, the capacity and the length limit, line-break normalisation of
// inserted text and the single-level undo record with its merge rules. Its
// characters come from its own decoding (UTF-8, or the pairs of a double-byte code
// page) and its grapheme clusters from ICU's character break iterator over the
// whole text, never from the program's own rule. The reader of the input's bytes,
// which each target extends by the pieces it builds its steps of, is here too.
#pragma once

#include "core/CodePage.h"
#include "../tests/support/LineBreaksReference.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzmodel {

// --- Reporting -----------------------------------------------------------------------

// Bytes as a C string literal would show them, for the log and the mismatch report.
inline std::string Escaped(std::string_view bytes)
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
inline std::vector<std::string> Log;

// How a mismatch report names the part under test ("text buffer mismatch") and its
// side of a comparison ("buffer 3, model 4"); each target sets them in StartLog.
struct TReportNames {
    const char* Subject = "program";
    const char* Side = "program";
};
inline TReportNames ReportNames;

// Begins the log of a run with the line that says how the run was set up.
inline void StartLog(const char* subject, const char* side, std::string setup)
{
    ReportNames = {subject, side};
    Log.clear();
    Log.push_back(std::move(setup));
}

[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "\n*** %s mismatch: %s\n*** after these steps:\n", ReportNames.Subject, what.c_str());
    for (const std::string& step : Log)
        std::fprintf(stderr, "    %s\n", step.c_str());
    std::abort();
}

inline void CheckEqual(std::size_t actual, std::size_t expected, const char* what)
{
    if (actual != expected)
        Fail(std::string(what) + ": " + ReportNames.Side + " " + std::to_string(actual) + ", model " +
             std::to_string(expected));
}

inline void CheckEqual(const std::string& actual, const std::string& expected, const char* what)
{
    if (actual != expected)
        Fail(std::string(what) + ": " + ReportNames.Side + " \"" + Escaped(actual) + "\", model \"" +
             Escaped(expected) + "\"");
}

// --- Reading the input ---------------------------------------------------------------

// The input's bytes one by one; past the end every byte reads as zero.
class TInputBytes {
public:
    TInputBytes(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool More() const { return FPos < FSize; }
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }

protected:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// --- The model -------------------------------------------------------------------------

// A strict UTF-8 decoder of its own: the length of the valid sequence at text[i],
// or 1 for a byte that starts none (overlong forms, surrogates, code points beyond
// U+10FFFF and cut-short sequences included).
inline std::size_t Utf8Length(const std::string& text, std::size_t i)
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

class TTextModel {
public:
    enum TClass { Space, Break, Word, Punct };
    enum TRun { None, Typing, Backspacing, Deleting };

    TTextModel(const core::TCodePage& codePage, std::size_t capacity)
        : FCodePage(&codePage), FDoubleByte(codePage.GetKind() == core::TCodePage::Kind::DoubleByte),
          FCapacity(capacity)
    {
        if (FDoubleByte) {
            // The pairs of the set are asked of the code page once per run.
            static const std::vector<bool> pairs = [&codePage] {
                std::vector<bool> t(65536);
                for (unsigned lead = 0; lead < 256; ++lead) {
                    if (!codePage.IsLeadByte(static_cast<unsigned char>(lead)))
                        continue;
                    for (unsigned trail = 0; trail < 256; ++trail) {
                        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                        t[lead * 256 + trail] = codePage.CharLength(std::string_view(pair, 2)) == 2;
                    }
                }
                return t;
            }();
            FPair = pairs;
        }
        Rescan();
    }

    std::string Text;
    std::size_t Caret = 0;
    std::size_t Anchor = 0;
    // The length limit (the control's MaxLength), 0 for none: what is typed or
    // inserted may make the text no longer than the smaller of limit and capacity.
    std::size_t Limit = 0;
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
    std::string SelText() const { return Text.substr(SelStart(), SelLength()); }
    bool IsStart(std::size_t pos) const { return pos <= Text.size() && FStart[pos]; }
    bool IsStop(std::size_t pos) const { return pos <= Text.size() && FStop[pos]; }
    // The longest cluster of the text, in bytes.
    std::size_t LongestCluster() const { return FLongestCluster; }

    // --- Characters, clusters and words ---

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

    // Words are runs of letters, digits, underscores and characters beyond ASCII
    // (an undecodable byte too); spaces and tabs, line breaks and the remaining
    // punctuation are classes of their own.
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
    std::size_t SkipForward(std::size_t pos, TClass cls) const
    {
        while (pos < Text.size() && ClassAt(pos) == cls)
            pos += CharLen(pos);
        return pos;
    }
    std::size_t SkipBack(std::size_t pos, TClass cls) const
    {
        while (pos > 0 && ClassAt(Prev(pos)) == cls)
            pos = Prev(pos);
        return pos;
    }

    // Word stops fall on cluster stops: the word's own stop moved on (forwards)
    // or back (backwards) to the nearest one.
    std::size_t NextWordStart(std::size_t pos) const
    {
        pos = Snap(pos);
        if (pos < Text.size()) {
            const TClass cls = ClassAt(pos);
            if (cls == Break)
                pos += CharLen(pos);
            else
                pos = SkipForward(cls == Space ? pos : SkipForward(pos, cls), Space);
        }
        return StopAtOrAfter(pos);
    }
    std::size_t PrevWordStart(std::size_t pos) const
    {
        pos = Snap(pos);
        if (pos > 0) {
            if (CrLfBefore(pos)) {
                pos -= 2;
            } else {
                pos = SkipBack(pos, Space);
                if (pos > 0 && !CrLfBefore(pos))
                    pos = SkipBack(pos, ClassAt(Prev(pos)));
            }
        }
        return StopAtOrBefore(pos);
    }

    // --- Editing ---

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
        const std::size_t most = inserted > 0 && Limit > 0 && Limit < FCapacity ? Limit : FCapacity;
        return Text.size() - removed + inserted <= most;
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

    // Backspace, or with from before the caret (a word's start) all back to there.
    bool Backspace(std::optional<std::size_t> from = std::nullopt)
    {
        if (SelLength() > 0)
            return DeleteSelection();
        if (Caret == 0)
            return false;
        std::size_t start = from && *from < Caret ? Snap(*from) : Prev(Caret);
        if (!from || *from >= Caret) {
            const std::size_t clusterStart = StopAtOrBefore(start);
            if (clusterStart < start && GoesWhole(clusterStart, Caret))
                start = clusterStart;
        }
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

    // Delete (a whole cluster), or with to after the caret (a word's start) all on to there.
    bool Delete(std::optional<std::size_t> to = std::nullopt)
    {
        if (SelLength() > 0)
            return DeleteSelection();
        const std::size_t end = to && *to > Caret ? Snap(*to) : NextStop(Caret);
        if (end <= Caret)
            return false;
        const std::string removed = Text.substr(Caret, end - Caret);
        if (Run == Deleting && Undo.Valid && Undo.Inserted.empty() && Undo.Pos == Caret)
            Undo.Removed += removed;
        else
            Undo = TRecord{true, Caret, removed, {}};
        const std::size_t at = Caret;
        Replace(at, removed.size(), {});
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
    std::vector<bool> FPair;
    std::vector<bool> FStart;
    std::vector<bool> FStop;
    std::size_t FLongestCluster = 0;
};

} // namespace fuzzmodel

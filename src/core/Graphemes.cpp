// The extended grapheme cluster rules of UAX #29 over ICU's character properties,
// with ICU's own addition that keeps an Indic conjunct (consonant, virama,
// consonant) in one cluster.
#include "core/Graphemes.h"

#include "core/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstdlib>
#include <vector>

namespace core {

namespace detail {

std::atomic<std::uint8_t> GGraphemeTable[0x110000];

std::uint8_t LookUpGraphemeProps(char32_t ch)
{
    const auto c = static_cast<UChar32>(ch);
    TGcb gcb = TGcb::Other;
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_CR: gcb = TGcb::CR; break;
    case U_GCB_LF: gcb = TGcb::LF; break;
    case U_GCB_CONTROL: gcb = TGcb::Control; break;
    case U_GCB_EXTEND: gcb = TGcb::Extend; break;
    case U_GCB_ZWJ: gcb = TGcb::ZWJ; break;
    case U_GCB_REGIONAL_INDICATOR: gcb = TGcb::RegionalIndicator; break;
    case U_GCB_PREPEND: gcb = TGcb::Prepend; break;
    case U_GCB_SPACING_MARK: gcb = TGcb::SpacingMark; break;
    case U_GCB_L: gcb = TGcb::L; break;
    case U_GCB_V: gcb = TGcb::V; break;
    case U_GCB_T: gcb = TGcb::T; break;
    case U_GCB_LV: gcb = TGcb::LV; break;
    case U_GCB_LVT: gcb = TGcb::LVT; break;
    // Unicode 11 retired the emoji values; ICU still knows them as Extend and Other.
    case U_GCB_E_MODIFIER: gcb = TGcb::Extend; break;
    default: break;
    }
    // A lone surrogate is how an undecodable byte reads: a cluster of its own.
    if (ch >= 0xD800 && ch < 0xE000)
        gcb = TGcb::Control;
    std::uint8_t bits = static_cast<std::uint8_t>(gcb);
    if (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC))
        bits |= 0x10;
    if ((gcb == TGcb::Extend && u_getCombiningClass(c) != 0) || gcb == TGcb::ZWJ)
        bits |= 0x80;
    if (ch >= 0x0900 && ch < 0x0D80) {
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &error);
        const bool linking = U_SUCCESS(error) &&
                             (script == USCRIPT_BENGALI || script == USCRIPT_DEVANAGARI ||
                              script == USCRIPT_GUJARATI || script == USCRIPT_MALAYALAM ||
                              script == USCRIPT_ORIYA || script == USCRIPT_TELUGU);
        if (linking) {
            const int category = u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY);
            if (category == U_INSC_CONSONANT)
                bits |= 0x20;
            else if (category == U_INSC_VIRAMA)
                bits |= 0x40;
        }
    }
    GGraphemeTable[ch].store(static_cast<std::uint8_t>(bits ^ 0x0F), std::memory_order_relaxed);
    return bits;
}

} // namespace detail

namespace {

constexpr bool IsControlLike(TGcb gcb) { return gcb == TGcb::CR || gcb == TGcb::LF || gcb == TGcb::Control; }

// The rules that look at the two characters alone (GB3 to GB9b). Returns 1 for
// a boundary, 0 for none, -1 when only the context can tell (the pair is
// otherwise a boundary).
constexpr int PairRuleOf(TGcb before, TGcb after)
{
    if (before == TGcb::CR && after == TGcb::LF)
        return 0;                                                        // GB3
    if (IsControlLike(before) || IsControlLike(after))
        return 1;                                                        // GB4, GB5
    if (before == TGcb::L &&
        (after == TGcb::L || after == TGcb::V || after == TGcb::LV || after == TGcb::LVT))
        return 0;                                                        // GB6
    if ((before == TGcb::LV || before == TGcb::V) && (after == TGcb::V || after == TGcb::T))
        return 0;                                                        // GB7
    if ((before == TGcb::LVT || before == TGcb::T) && after == TGcb::T)
        return 0;                                                        // GB8
    if (after == TGcb::Extend || after == TGcb::ZWJ || after == TGcb::SpacingMark)
        return 0;                                                        // GB9, GB9a
    if (before == TGcb::Prepend)
        return 0;                                                        // GB9b
    return -1;
}

// The same as a table, by the two break values.
struct TPairTable {
    std::int8_t Rule[16][16] = {};
    constexpr TPairTable()
    {
        for (int before = 0; before < 16; ++before)
            for (int after = 0; after < 16; ++after)
                Rule[before][after] = static_cast<std::int8_t>(
                    PairRuleOf(static_cast<TGcb>(before), static_cast<TGcb>(after)));
    }
};
constexpr TPairTable PairTable;

int PairRule(TGraphemeProps a, TGraphemeProps b) { return PairTable.Rule[a.Bits & 0x0F][b.Bits & 0x0F]; }

// The rule as UAX #29 writes it, with the context it carries from one character
// to the next; the table of the breaker is made from it.
struct TRuleState {
    bool FStarted = false;
    TGraphemeProps FPrev;        // only its break value is kept
    bool FOddRegional = false;   // an odd number of regional indicators ends the text so far
    bool FPictSeq = false;       // the text so far ends with Extended_Pictographic Extend*
    bool FPictZwj = false;       // ...followed by a ZWJ
    int FAksara = 0;             // 1: after a linking consonant (and marks); 2: and a virama
    bool Next(TGraphemeProps props);
    bool operator==(const TRuleState& other) const
    {
        return FStarted == other.FStarted && FPrev.Bits == other.FPrev.Bits && FOddRegional == other.FOddRegional &&
               FPictSeq == other.FPictSeq && FPictZwj == other.FPictZwj && FAksara == other.FAksara;
    }
};

bool TRuleState::Next(TGraphemeProps props)
{
    bool boundary = true;
    if (FStarted) {
        const int rule = PairRule(FPrev, props);
        if (rule >= 0)
            boundary = rule == 1;
        else if (FAksara == 2 && props.LinkingConsonant())
            boundary = false;                                            // ICU's aksara rule
        else if (FPictZwj && props.ExtendedPictographic())
            boundary = false;                                            // GB11
        else if (FOddRegional && props.Gcb() == TGcb::RegionalIndicator)
            boundary = false;                                            // GB12, GB13
    }
    FStarted = true;
    const TGcb gcb = props.Gcb();
    // Regional indicators pair off from the first of a run.
    FOddRegional = gcb == TGcb::RegionalIndicator && !FOddRegional;
    if (props.ExtendedPictographic()) {
        FPictSeq = true;
        FPictZwj = false;
    } else if (gcb == TGcb::Extend) {
        FPictZwj = false;
    } else if (gcb == TGcb::ZWJ) {
        FPictZwj = FPictSeq;
        FPictSeq = false;
    } else {
        FPictSeq = FPictZwj = false;
    }
    if (props.LinkingConsonant())
        FAksara = 1;
    else if (props.Virama())
        FAksara = FAksara >= 1 ? 2 : 0;
    else if (!props.ExtendCcc())
        FAksara = 0;
    FPrev = TGraphemeProps{static_cast<std::uint8_t>(props.Bits & 0x0F)};
    return boundary;
}

} // namespace

namespace detail {

TGraphemeTable::TGraphemeTable()
{
    std::vector<TRuleState> states{TRuleState{}};
    for (std::size_t index = 0; index < states.size(); ++index) {
        for (int bits = 0; bits < 256; ++bits) {
            TRuleState next = states[index];
            const bool boundary = next.Next(TGraphemeProps{static_cast<std::uint8_t>(bits)});
            std::size_t found = 0;
            while (found < states.size() && !(states[found] == next))
                ++found;
            if (found == states.size())
                states.push_back(next);
            // The rule has a few dozen contexts; 128 is far beyond them.
            if (found >= 128)
                std::abort();
            Next[index][bits] = static_cast<std::uint8_t>(found | (boundary ? 0x80 : 0));
            Wide[index * 256 + bits] = static_cast<std::uint16_t>((found << 8) | (boundary ? 0x8000 : 0));
        }
    }
}

const TGraphemeTable& GraphemeRule()
{
    static const TGraphemeTable rule;
    return rule;
}

} // namespace detail

bool CertainBoundary(TGraphemeProps a, TGraphemeProps b)
{
    const int rule = PairRule(a, b);
    if (rule >= 0)
        return rule == 1;
    if (b.LinkingConsonant() && (a.Virama() || a.ExtendCcc()))
        return false;
    if (a.Gcb() == TGcb::ZWJ && b.ExtendedPictographic())
        return false;
    if (a.Gcb() == TGcb::RegionalIndicator && b.Gcb() == TGcb::RegionalIndicator)
        return false;
    return true;
}

char32_t TCodePointReader::Read(std::string_view text, std::size_t pos, std::size_t& length) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    if (p[0] < 0x80 && FCodePage->GetKind() != TCodePage::Kind::DoubleByte) {
        length = 1;
        return p[0];
    }
    if (FUtf8) {
        length = Utf8SequenceLength(p, text.size() - pos);
        if (length == 0) {
            length = 1;
            return char32_t(0xDC00 + p[0]);
        }
        return Utf8CodePoint(p, length);
    }
    length = 1;
    const char32_t ch = FCodePage->DecodeChar(text.substr(pos), &length);
    if (length == 0 || length > text.size() - pos)
        length = 1;
    return ch;
}

void GraphemeStops(std::string_view text, const TCodePage& codePage, std::vector<std::size_t>& stops)
{
    stops.clear();
    const TCodePointReader reader(codePage);
    TGraphemeBreaker breaker;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        const char32_t ch = reader.Read(text, pos, length);
        if (breaker.Next(ch))
            stops.push_back(pos);
        pos += length;
    }
}

void GraphemeStops(std::u16string_view text, std::vector<std::size_t>& stops)
{
    stops.clear();
    TGraphemeBreaker breaker;
    for (std::size_t at = 0; at < text.size();) {
        char32_t ch = text[at];
        std::size_t length = 1;
        if (ch >= 0xD800 && ch < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
            text[at + 1] < 0xE000) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[at + 1] - 0xDC00);
            length = 2;
        }
        if (breaker.Next(ch))
            stops.push_back(at);
        at += length;
    }
}

TClusterSpan ClusterAround(std::string_view text, const TCodePage& codePage, std::size_t offset)
{
    if (offset >= text.size())
        return TClusterSpan{text.size(), text.size()};
    const TCodePointReader reader(codePage);
    struct TChar {
        std::size_t Pos;
        TGraphemeProps Props;
    };
    std::vector<TChar> chars;
    chars.reserve(text.size());
    std::size_t at = 0;   // the character that holds offset
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        const char32_t ch = reader.Read(text, pos, length);
        if (pos <= offset)
            at = chars.size();
        chars.push_back(TChar{pos, GraphemePropsOf(ch)});
        pos += length;
    }
    // The clusters are followed from the last certain boundary at or before it.
    std::size_t from = at;
    while (from > 0 && !CertainBoundary(chars[from - 1].Props, chars[from].Props))
        --from;
    TGraphemeBreaker breaker;
    TClusterSpan span{chars[from].Pos, text.size()};
    for (std::size_t index = from; index < chars.size(); ++index) {
        if (!breaker.Next(chars[index].Props) || index == from)
            continue;
        if (index <= at) {
            span.Start = chars[index].Pos;
        } else {
            span.End = chars[index].Pos;
            break;
        }
    }
    return span;
}

bool BackspaceRemovesWhole(std::string_view cluster, const TCodePage& codePage)
{
    const TCodePointReader reader(codePage);
    // A flag is two regional indicators. One alone is drawn as a letter in a box
    // and takes marks as a letter does: its cluster loses the last code point.
    int regional = 0;
    for (std::size_t pos = 0; pos < cluster.size();) {
        std::size_t length = 1;
        const char32_t ch = reader.Read(cluster, pos, length);
        pos += length;
        const TGraphemeProps props = GraphemePropsOf(ch);
        if (props.Gcb() == TGcb::RegionalIndicator && ++regional == 2)
            return true;
        if (props.ExtendedPictographic() || ch == 0x20E3 ||
            ch == 0xFE0F || (ch >= 0xE0020 && ch <= 0xE007F) ||
            u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_EMOJI_MODIFIER))
            return true;
    }
    return false;
}

} // namespace core

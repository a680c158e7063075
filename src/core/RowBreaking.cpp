// The row-breaking rule and its fast twin.
#include "core/RowBreaking.h"

#include "core/Graphemes.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace core {

// --- Breaking a row -----------------------------------------------------------------

double TabAdvance(double x, double tabWidth)
{
    const double step = tabWidth > 0 ? tabWidth : 1;
    return (std::floor(x / step) + 1) * step - x;
}

namespace {

// What a step of the rule returns when the row holds a character that the row
// layout must measure: the whole row is then measured by it.
constexpr std::size_t NeedsShaping = std::numeric_limits<std::size_t>::max();

// Walks the characters of two pieces, handing a character that straddles the
// boundary over as one.
class TPieceCursor {
public:
    TPieceCursor(std::string_view first, std::string_view second)
        : FFirst(first), FSecond(second), FTotal(first.size() + second.size())
    {
    }
    std::size_t Total() const { return FTotal; }
    // The text from pos on, at least as long as any character (when it exists).
    std::string_view At(std::size_t pos)
    {
        if (pos >= FFirst.size())
            return FSecond.substr(pos - FFirst.size());
        const std::size_t left = FFirst.size() - pos;
        if (left >= 8 || FSecond.empty())
            return FFirst.substr(pos);
        const std::size_t take = std::min<std::size_t>(FSecond.size(), sizeof(FJoin) - left);
        std::memcpy(FJoin, FFirst.data() + pos, left);
        std::memcpy(FJoin + left, FSecond.data(), take);
        return std::string_view(FJoin, left + take);
    }

private:
    std::string_view FFirst, FSecond;
    std::size_t FTotal;
    char FJoin[16];
};

// Where a row stands while it is being wrapped by the general rule.
struct TRowState {
    std::size_t Pos = 0;
    double X = 0;
    std::size_t BreakAfter = 0;   // just after the last space or tab, 0 when none
};

// One character of the rule. Returns the row's length when the row ends before
// that character, 0 when the character joins the row (a row is never empty, so
// 0 cannot be a length), NeedsShaping when a row shaper must measure the row.
inline std::size_t GeneralStep(TPieceCursor& cursor, std::string_view first, std::string_view second,
                               double width, double tabWidth, TAdvanceCache& advances,
                               const TCharReader& reader, const TRowShaper* rowShaper, TRowState& state)
{
    const std::size_t pos = state.Pos;
    // ASCII is read straight from the piece, without the reader's dispatch.
    const auto byte = static_cast<unsigned char>(pos < first.size() ? first[pos] : second[pos - first.size()]);
    std::size_t length = 1;
    const char32_t ch =
        byte < 0x80 && reader.AsciiCompatible() ? char32_t(byte) : reader.Read(cursor.At(pos), length);
    if (rowShaper && !IsPlainChar(ch))
        return NeedsShaping;
    const bool blank = ch == U' ' || ch == U'\t';
    const double advance = ch == U'\t' ? TabAdvance(state.X, tabWidth) : advances.Advance(ch);
    if (pos > 0 && state.X + advance > width) {
        // Spaces may hang past the edge, but only by one more area width, so
        // that a run of spaces cannot make a row of unbounded size.
        if (blank && state.X + advance <= 2 * width) {
            state.X += advance;
            state.Pos += length;
            state.BreakAfter = state.Pos;
            return 0;
        }
        if (blank)
            return pos;
        return state.BreakAfter > 0 ? state.BreakAfter : pos;
    }
    state.X += advance;
    state.Pos += length;
    if (blank)
        state.BreakAfter = state.Pos;
    return 0;
}

// A row that needs shaping, cluster by cluster, with the rule of GeneralStep:
// break after the last space or tab, else before the cluster that does not fit;
// spaces hang past the edge by one more width at most. A cluster is as wide as
// the widest of its characters (a letter with its marks, a joined emoji, a flag,
// a syllable of jamo all take one letter's room), which costs no shaping:
// wrapping the rows before a place deep in a long line must stay about as cheap
// as for plain text. So the row is read once, in place, one character at a time:
// each character is decoded once, its advance looked up and the cluster rule
// (Graphemes.h) told about it, which for most characters is a table lookup that
// says it stands alone. No copy, no UTF-16 and nothing built per row.
std::size_t ShapedRowLength(std::string_view first, std::string_view second, double width, double tabWidth,
                            TAdvanceCache& advances, const TCharReader& reader, const TRowShaper&)
{
    TPieceCursor cursor(first, second);
    const std::size_t total = cursor.Total();
    const std::size_t limit = std::min(total, MaxRowBytes);
    const bool utf8 = reader.GetCodePage().GetKind() == TCodePage::Kind::Utf8;
    const bool ascii = reader.AsciiCompatible();
    TGraphemeBreaker breaker;
    double x = 0;                    // after the clusters placed so far
    std::size_t breakAfter = 0;      // just after the last space or tab, 0 when none
    // The cluster being read: where it starts, its widest character, and
    // whether it is a lone space or a lone tab.
    std::size_t clusterStart = 0;
    double clusterAdvance = 0;
    bool clusterBlank = false;
    // Where a cluster starts is as good as random in many scripts, so a
    // character costs the same either way: the cluster before is placed with
    // an advance of 0 when the character goes on with it, and only a row's end
    // takes a branch of its own.
    std::size_t pos = 0;
    while (pos < total) {
        // The first piece is read in place; only the last bytes before the
        // second piece go through the cursor, which joins a character that
        // straddles them.
        const std::string_view rest =
            pos + 4 <= first.size() ? std::string_view(first.data() + pos, first.size() - pos) : cursor.At(pos);
        const auto* bytes = reinterpret_cast<const unsigned char*>(rest.data());
        char32_t ch;
        std::size_t length = 1;
        if (bytes[0] < 0x80 && ascii) {
            ch = bytes[0];
        } else if (utf8) {
            length = Utf8SequenceLength(bytes, rest.size());
            ch = length ? Utf8CodePoint(bytes, length) : char32_t(0xDC00 + bytes[0]);
            length = length ? length : 1;
        } else {
            ch = reader.Read(rest, length);
            length = std::max<std::size_t>(1, length);
        }
        const bool boundary = breaker.Next(ch);
        const double advance = advances.Advance(ch);
        // Placing the cluster before, which ends here when one starts here.
        const double placed = x + (boundary ? clusterAdvance : 0.0);
        if (boundary && clusterStart > 0 && placed > width) [[unlikely]] {
            if (!clusterBlank)
                return breakAfter > 0 ? breakAfter : clusterStart;
            if (placed > 2 * width)
                return clusterStart;
            // Spaces may hang past the edge, by one more width at most.
        }
        if (pos >= limit) [[unlikely]] {
            // Nothing ended the row within the byte limit: it ends at the limit
            // where a cluster starts there; a cluster that goes on past the
            // limit is left to the next row, unless it is the row's first,
            // which is cut at a character.
            if (boundary || clusterStart == 0)
                return pos;
            return clusterStart;
        }
        x = placed;
        breakAfter = boundary && clusterBlank ? pos : breakAfter;
        clusterStart = boundary ? pos : clusterStart;
        clusterAdvance = boundary ? advance : std::max(clusterAdvance, advance);
        clusterBlank = boundary && (ch == U' ' || ch == U'\t');
        if (ch == U'\t') [[unlikely]] {
            // A tab is a cluster of its own, as far as the next tab stop.
            clusterAdvance = TabAdvance(x, tabWidth);
        }
        pos += length;
    }
    // The last cluster.
    if (clusterStart > 0 && x + clusterAdvance > width) {
        if (!clusterBlank)
            return breakAfter > 0 ? breakAfter : clusterStart;
        if (x + clusterAdvance > 2 * width)
            return clusterStart;
    }
    return total;
}

// The rest of a row by the general rule, from where state stands.
std::size_t FinishRow(TPieceCursor& cursor, std::string_view first, std::string_view second, double width,
                      double tabWidth, TAdvanceCache& advances, const TCharReader& reader,
                      const TRowShaper* rowShaper, TRowState& state)
{
    const std::size_t total = cursor.Total();
    while (state.Pos < total) {
        if (state.Pos >= MaxRowBytes)
            return state.Pos;
        const std::size_t end = GeneralStep(cursor, first, second, width, tabWidth, advances, reader, rowShaper, state);
        if (end == NeedsShaping)
            return ShapedRowLength(first, second, width, tabWidth, advances, reader, *rowShaper);
        if (end)
            return end;
    }
    return total;
}

// Four bytes from p, the first in the low byte.
inline std::uint32_t LoadFour(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline double EffectiveWidth(const TWrapParams& params)
{
    return params.Wrap ? params.Width : std::numeric_limits<double>::infinity();
}

// The fixed-point unit of TRowBreaker: 2^-24 pixel holds every float of at least
// half a pixel exactly.
constexpr double UnitsPerPixel = 16777216.0;
// Advances from 1024 pixels up go the slow way: with at most MaxRowBytes of them
// a row's fast sum stays below 2^50 units.
constexpr double MaxFastAdvance = 1024;
// The fast sum resumes after a slow step only below 2^51 units, so that no sum
// of a row reaches 2^53, where doubles stop holding every whole number.
constexpr double MaxResumeUnits = 2251799813685248.0;
// Widths beyond this go to the general rule (twice the width, in units, must
// fit comfortably in an integer).
constexpr double MaxFastWidth = 1048576.0;

} // namespace

std::size_t RowLength(std::string_view first, std::string_view second, const TWrapParams& params,
                      TAdvanceCache& advances, const TCharReader& reader, const TRowShaper* rowShaper)
{
    TPieceCursor cursor(first, second);
    TRowState state;
    return FinishRow(cursor, first, second, EffectiveWidth(params), params.TabWidth, advances, reader,
                     rowShaper, state);
}

// --- TRowBreaker ---------------------------------------------------------------------------

TRowBreaker::TRowBreaker(TAdvanceCache& advances, const TCharReader& reader)
    : FAdvances(&advances), FReader(&reader)
{
    SetParams(FParams);
}

void TRowBreaker::SetParams(const TWrapParams& params)
{
    FParams = params;
    FWidth = EffectiveWidth(params);
    // A code page that moves ASCII elsewhere has no byte the table could serve.
    FFast = FReader->AsciiCompatible();
    if (FWidth == std::numeric_limits<double>::infinity()) {
        // Nothing is wider than an unbounded row: only the byte limit ends it.
        FLimit = FHangLimit = NoLimit;
    } else if (std::fabs(FWidth) < MaxFastWidth) {
        // A whole number of units exceeds the width exactly when it exceeds the
        // width's floor in units; scaling by a power of two loses nothing.
        FLimit = static_cast<std::int64_t>(std::floor(FWidth * UnitsPerPixel));
        FHangLimit = static_cast<std::int64_t>(std::floor(2 * FWidth * UnitsPerPixel));
    } else {
        FFast = false;   // not a number, or too far out to scale safely
    }
    Reset();
}

void TRowBreaker::Reset()
{
    FGeneration = FAdvances->Generation();
    std::fill(std::begin(FTable), std::end(FTable), Unknown);
    // Tabs depend on where they stand, other bytes need decoding.
    FTable[static_cast<unsigned char>('\t')] = Slow;
    std::fill(std::begin(FTable) + 0x80, std::end(FTable), Slow);
    FUtf8 = FReader->GetCodePage().GetKind() == TCodePage::Kind::Utf8;
    FWide.clear();
    FPairs.clear();
    FShaped.clear();
}

std::int64_t TRowBreaker::LookupWide(char32_t ch)
{
    if (FWide.empty())
        FWide.assign(0x10000, Unknown);
    std::int64_t& slot = FWide[ch];
    if (slot != Unknown)
        return slot;
    // A character that the general rule would treat differently stays with it:
    // one that may join a neighbour into a cluster. A character that joins
    // nothing (Hebrew and Arabic letters, CJK) is a cluster of its own as wide
    // as itself, which is what the shaped rule makes of it too; a neighbour
    // that joins it is not served here and sends the row to the shaped rule.
    // A Hangul syllable is one of them too: only a leading jamo joins what
    // follows it, and only a vowel or trailing jamo (or a mark) joins a
    // syllable, none of which is served here, so a run of syllables, as
    // Korean is written, is summed as CJK is.
    slot = Slow;
    const TGraphemeProps props = GraphemePropsOf(ch);
    const bool syllable = props.Gcb() == TGcb::LV || props.Gcb() == TGcb::LVT;
    if (IsPlainChar(ch) || props.Bits == 0 || (syllable && (props.Bits & 0xF0) == 0)) {
        const double advance = FAdvances->Advance(ch);
        const double units = advance * UnitsPerPixel;
        if (advance >= 0 && advance < MaxFastAdvance && units == std::floor(units))
            slot = static_cast<std::int64_t>(units);
    }
    return slot;
}

std::int64_t TRowBreaker::Lookup(unsigned char byte)
{
    // Asked for through the cache, as the general rule asks, so the measurer sees
    // the same questions either way.
    const double advance = FAdvances->Advance(byte);
    const double units = advance * UnitsPerPixel;
    const bool exact = advance >= 0 && advance < MaxFastAdvance && units == std::floor(units);
    FTable[byte] = exact ? static_cast<std::int64_t>(units) : Slow;
    return FTable[byte];
}

std::int64_t TRowBreaker::PairEntry(unsigned prev, unsigned cur)
{
    std::int64_t& slot = FPairs[prev | (cur << 8)];
    if (slot != Unknown)
        return slot;
    slot = Slow;
    if (cur < 0x80) {
        // An ASCII character, unless it ends a sequence that a lead began.
        if (prev < 0xC0)
            slot = FTable[cur] == Unknown ? Lookup(static_cast<unsigned char>(cur)) : FTable[cur];
    } else if (cur >= 0xC2 && cur <= 0xDF) {
        // A lead: its character is summed at its continuation byte.
        if (prev < 0xC0)
            slot = 0;
    } else if (cur < 0xC0 && prev >= 0xC2 && prev <= 0xDF) {
        const char32_t ch = (char32_t(prev & 0x1F) << 6) | (cur & 0x3F);
        slot = FWide.empty() || FWide[ch] == Unknown ? LookupWide(ch) : FWide[ch];
    }
    return slot;
}

// Out of line, so that the sums of the loops around the call stay in registers.
__attribute__((noinline)) TRowBreaker::TPairRun TRowBreaker::PairBlocks(const char* base, std::size_t pos,
                                                                      std::size_t runEnd, std::int64_t sum)
{
    std::size_t breakAfter = 0;
    if (FPairs.empty())
        FPairs.assign(0x10000, Unknown);
    const std::int64_t* const pairs = FPairs.data();
    const std::int64_t limit = FLimit;
    const std::size_t blocksFrom = pos;
    while (pos + 8 <= runEnd) {
        const auto* at = reinterpret_cast<const unsigned char*>(base + pos);
        std::uint16_t keys[8];
        for (int k = 0; k < 8; ++k)
            keys[k] = static_cast<std::uint16_t>(at[k - 1] | (at[k] << 8));
        const std::int64_t next =
            sum + (((pairs[keys[0]] + pairs[keys[1]]) + (pairs[keys[2]] + pairs[keys[3]])) +
                   ((pairs[keys[4]] + pairs[keys[5]]) + (pairs[keys[6]] + pairs[keys[7]])));
        if (next > limit) {
            // Entries not asked for yet are asked for, and the block read again;
            // otherwise the row ends in it, or it holds what the pairs do not serve.
            bool asked = false;
            for (const std::uint16_t key : keys) {
                if (pairs[key] == Unknown) {
                    PairEntry(key & 0xFF, key >> 8);
                    asked = true;
                }
            }
            if (asked)
                continue;
            break;
        }
        sum = next;
        pos += 8;
    }
    if (pos > blocksFrom) {
        const std::size_t space = std::string_view(base + blocksFrom, pos - blocksFrom).rfind(' ');
        if (space != std::string_view::npos)
            breakAfter = blocksFrom + space + 1;
        // A lead that ends the last block is summed with its continuation byte,
        // which that block did not reach: its character is read again.
        const auto last = static_cast<unsigned char>(base[pos - 1]);
        if (last >= 0xC2 && last <= 0xDF)
            --pos;
    }
    return {pos, sum, breakAfter};
}

// Out of line, as PairBlocks is.
__attribute__((noinline)) TRowBreaker::TWideRun TRowBreaker::WideRun(const char* base, std::size_t pos,
                                                                    std::size_t runEnd, std::int64_t sum,
                                                                    std::size_t breakAfter)
{
    const std::int64_t* const table = FTable;
    const std::int64_t* const wide = FWide.data();
    const std::int64_t limit = FLimit;
    while (pos + 4 <= runEnd) {
        const std::uint32_t w = LoadFour(reinterpret_cast<const unsigned char*>(base + pos));
        const std::uint32_t lead = w & 0xFF;
        std::int64_t advance;
        std::size_t length;
        char32_t ch;
        if (lead < 0x80) {
            ch = lead;
            advance = table[lead];
            length = 1;
        } else {
            // Three bytes by Utf8SequenceLength's rule: continuation bytes
            // where they belong, no overlong form, no surrogate.
            ch = ((w & 0x0F) << 12) | ((w >> 2) & 0xFC0) | ((w >> 16) & 0x3F);
            if ((lead & 0xF0) != 0xE0 || (w & 0xC0C000) != 0x808000 || ch < 0x800 || ch - 0xD800 < 0x800)
                break;
            advance = wide[ch];
            length = 3;
        }
        // A character the tables do not serve yet, or at all, or that the row
        // would not hold (a space may hang): the caller's steps decide, from
        // this very place.
        if (advance >= Marker || sum + advance > limit) [[unlikely]] {
            if (advance != Unknown)
                break;
            if (length == 3)
                LookupWide(ch);
            else
                Lookup(static_cast<unsigned char>(lead));
            continue;
        }
        sum += advance;
        pos += length;
        breakAfter = ch == U' ' ? pos : breakAfter;
    }
    return {pos, sum, breakAfter};
}

std::size_t TRowBreaker::RowLength(std::string_view first, std::string_view second)
{
    if (!FFast)
        return core::RowLength(first, second, FParams, *FAdvances, *FReader, FRowShaper);
    if (FAdvances->Generation() != FGeneration)
        Reset();

    TPieceCursor cursor(first, second);
    const std::size_t total = cursor.Total();
    const std::size_t stop = std::min(total, MaxRowBytes);
    const std::int64_t* const table = FTable;
    const std::int64_t limit = FLimit;
    const std::int64_t hangLimit = FHangLimit;
    std::int64_t sum = 0;          // x in units
    std::size_t pos = 0;
    std::size_t breakAfter = 0;    // just after the last space or tab, 0 when none
    while (pos < stop) {
        // A run of table bytes within one piece. They are all single-byte
        // characters, so no character straddles the pieces here.
        const bool inFirst = pos < first.size();
        const char* const base = inFirst ? first.data() : second.data() - first.size();
        const std::size_t runEnd = inFirst ? std::min(first.size(), stop) : stop;
        // Eight bytes at a time while the row has room for all of them. A byte
        // that the table does not serve pushes the sum past the limit as well.
        // Advances are never negative, so no sum inside a block that fits is
        // beyond the limit either: nothing can end the row there.
        const std::size_t blocksFrom = pos;
        while (pos + 8 <= runEnd) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(base + pos);
            const std::int64_t next = sum + (((table[bytes[0]] + table[bytes[1]]) + (table[bytes[2]] + table[bytes[3]])) +
                                             ((table[bytes[4]] + table[bytes[5]]) + (table[bytes[6]] + table[bytes[7]])));
            if (next > limit)
                break;
            sum = next;
            pos += 8;
        }
        // Only the last space of those blocks matters, and it is mostly a few
        // bytes back: one look backwards instead of a test for every byte.
        if (pos > blocksFrom) {
            const std::size_t space = std::string_view(base + blocksFrom, pos - blocksFrom).rfind(' ');
            if (space != std::string_view::npos)
                breakAfter = blocksFrom + space + 1;
        }
        // Then byte by byte up to where the row ends or the table gives out.
        while (pos < runEnd) {
            const auto byte = static_cast<unsigned char>(base[pos]);
            std::int64_t advance = table[byte];
            std::int64_t next = sum + advance;
            if (next > limit) {
                if (advance >= Marker) {
                    if (advance == Unknown)
                        advance = Lookup(byte);
                    if (advance >= Marker && FUtf8 && byte >= 0xC2 && byte <= 0xEF) {
                        // A two- or three-byte character within this piece: a
                        // letter of its own, never a space.
                        const std::size_t need = byte < 0xE0 ? 2 : 3;
                        const auto* bytes = reinterpret_cast<const unsigned char*>(base + pos);
                        if (pos + need <= runEnd && Utf8SequenceLength(bytes, need) == need) {
                            const char32_t ch = Utf8CodePoint(bytes, need);
                            const std::int64_t wide =
                                FWide.empty() || FWide[ch] == Unknown ? LookupWide(ch) : FWide[ch];
                            if (wide < Marker) {
                                const std::int64_t after = sum + wide;
                                if (after > limit && pos > 0)
                                    return breakAfter > 0 ? breakAfter : pos;
                                sum = after;
                                pos += need;
                                if (need == 2) {
                                    const TPairRun run = PairBlocks(base, pos, runEnd, sum);
                                    pos = run.Pos;
                                    sum = run.Sum;
                                    breakAfter = run.BreakAfter ? run.BreakAfter : breakAfter;
                                } else {
                                    const TWideRun run = WideRun(base, pos, runEnd, sum, breakAfter);
                                    pos = run.Pos;
                                    sum = run.Sum;
                                    breakAfter = run.BreakAfter;
                                }
                                // More letters of the same kind follow mostly:
                                // two-byte ones (Arabic, Hebrew) and three-byte
                                // ones (CJK) are summed here without going
                                // through the byte table first.
                                while (pos + 2 <= runEnd) {
                                    const auto* at = reinterpret_cast<const unsigned char*>(base + pos);
                                    const unsigned lead = at[0];
                                    char32_t letterCode;
                                    std::size_t letterLength;
                                    if (lead >= 0xC2 && lead <= 0xDF && (at[1] & 0xC0) == 0x80) {
                                        letterCode = (char32_t(lead & 0x1F) << 6) | (at[1] & 0x3F);
                                        letterLength = 2;
                                    } else if (lead >= 0xE0 && lead <= 0xEF && pos + 3 <= runEnd &&
                                               Utf8SequenceLength(at, 3) == 3) {
                                        letterCode = Utf8CodePoint(at, 3);
                                        letterLength = 3;
                                    } else {
                                        break;
                                    }
                                    const std::int64_t letter =
                                        FWide[letterCode] == Unknown ? LookupWide(letterCode) : FWide[letterCode];
                                    if (letter >= Marker)
                                        break;
                                    if (sum + letter > limit)
                                        return breakAfter > 0 ? breakAfter : pos;
                                    sum += letter;
                                    pos += letterLength;
                                }
                                continue;
                            }
                        }
                    }
                    if (advance >= Marker)
                        break;
                    next = sum + advance;
                }
                if (next > limit && pos > 0) {
                    if (byte != ' ')
                        return breakAfter > 0 ? breakAfter : pos;
                    if (next > hangLimit)
                        return pos;
                }
            }
            sum = next;
            ++pos;
            breakAfter = byte == ' ' ? pos : breakAfter;
        }
        if (pos == runEnd)
            continue;   // on to the second piece, or done

        // One character the table does not serve, by the general rule, from the
        // very x the fast sum stands for.
        TRowState state{pos, static_cast<double>(sum) / UnitsPerPixel, breakAfter};
        const std::size_t end =
            GeneralStep(cursor, first, second, FWidth, FParams.TabWidth, *FAdvances, *FReader, FRowShaper, state);
        if (end == NeedsShaping)
            return ShapedRow(first, second);
        if (end)
            return end;
        pos = state.Pos;
        breakAfter = state.BreakAfter;
        const double units = state.X * UnitsPerPixel;
        if (!(std::fabs(units) < MaxResumeUnits) || units != std::floor(units))
            return FinishRow(cursor, first, second, FWidth, FParams.TabWidth, *FAdvances, *FReader, FRowShaper,
                             state);
        sum = static_cast<std::int64_t>(units);
    }
    return pos >= total ? total : pos;
}

std::uint64_t TRowBreaker::LookupShaped(char32_t ch)
{
    if (FShaped.empty())
        FShaped.assign(ShapedEntries, ShapedUnknown);
    const std::size_t index = ShapedIndex(ch);
    if (index >= ShapedEntries)
        return ShapedSlow;
    std::uint64_t& slot = FShaped[index];
    if (slot != ShapedUnknown)
        return slot;
    // Asked for through the cache, as the general shaped rule asks. A tab's
    // advance depends on where it stands.
    const double advance = FAdvances->Advance(ch);
    const double units = advance * UnitsPerPixel;
    const bool exact = ch != U'\t' && advance >= 0 && advance < MaxFastAdvance && units == std::floor(units);
    slot = exact ? static_cast<std::uint64_t>(units) |
                       (std::uint64_t(GraphemePropsOf(ch).Bits) << ShapedPropsShift) |
                       (ch == U' ' ? ShapedBlank : 0)
                 : ShapedSlow;
    return slot;
}

namespace {

// Decodes the UTF-8 character at the start of four bytes (the first in the low
// byte), as Utf8SequenceLength and Utf8CodePoint take it: continuation bytes
// where they belong, no overlong form, no surrogate, nothing above U+10FFFF. An
// invalid byte is U+DC00 + byte, alone. Bytes past the text read as zero, which
// continues nothing. Returns the length.
inline std::size_t DecodeFour(std::uint32_t w, char32_t& ch)
{
    const std::uint32_t b0 = w & 0xFF;
    if (b0 < 0x80) {
        ch = b0;
        return 1;
    }
    if ((b0 & 0xF0) == 0xE0) {
        const char32_t code = ((w & 0x0F) << 12) | ((w >> 2) & 0xFC0) | ((w >> 16) & 0x3F);
        if ((w & 0xC0C000) == 0x808000 && code >= 0x800 && code - 0xD800 >= 0x800) {
            ch = code;
            return 3;
        }
    } else if (b0 >= 0xF0) {
        const char32_t code =
            ((w & 0x07) << 18) | ((w & 0x3F00) << 4) | ((w >> 10) & 0xFC0) | ((w >> 24) & 0x3F);
        if (b0 < 0xF5 && (w & 0xC0C0C000) == 0x80808000 && code >= 0x10000 && code < 0x110000) {
            ch = code;
            return 4;
        }
    } else if (b0 >= 0xC2 && (w & 0xC000) == 0x8000) {
        ch = ((w & 0x1F) << 6) | ((w >> 8) & 0x3F);
        return 2;
    }
    ch = 0xDC00 + b0;
    return 1;
}

} // namespace

std::size_t TRowBreaker::ShapedRow(std::string_view first, std::string_view second)
{
    const auto general = [&] {
        return ShapedRowLength(first, second, FWidth, FParams.TabWidth, *FAdvances, *FReader, *FRowShaper);
    };
    if (!FUtf8)
        return general();
    if (FShaped.empty())
        FShaped.assign(ShapedEntries, ShapedUnknown);
    TPieceCursor cursor(first, second);
    const std::size_t total = cursor.Total();
    const std::size_t rowLimit = std::min(total, MaxRowBytes);
    const std::size_t firstSize = first.size();
    const std::uint64_t* const entries = FShaped.data();
    const std::int64_t limit = FLimit;
    const std::int64_t hangLimit = FHangLimit;
    // The same steps as ShapedRowLength, in units: every advance is a whole
    // number of them and the sums stay far below 2^53, so each sum and each
    // comparison with the width comes out exactly as there.
    const std::uint16_t* const rule = detail::GraphemeRule().Wide;
    std::uint32_t state = 0;           // of the cluster rule, times 256 (TGraphemeTable::Wide)
    std::int64_t x = 0;
    std::size_t breakAfter = 0;
    std::size_t clusterStart = 0;
    std::int64_t clusterAdvance = 0;
    bool clusterBlank = false;
    // One character at pos: 0 when it joins the row, the row's length when the
    // row ends before it, NeedsShaping when the units cannot serve it. Only a
    // character read on its own may stand at the byte limit (checkLimit).
    const auto place = [&](auto checkLimit, std::size_t pos, char32_t ch) -> std::size_t {
        std::uint64_t entry = ShapedSlow;
        if (ch < 0x20000) [[likely]]
            entry = entries[ch];
        else if (ShapedIndex(ch) < ShapedEntries)
            entry = entries[ShapedIndex(ch)];
        if (entry >= ShapedSlow) [[unlikely]] {
            entry = entry == ShapedUnknown ? LookupShaped(ch) : entry;
            if (entry >= ShapedSlow)
                return NeedsShaping;
        }
        const std::uint16_t next =
            rule[state + static_cast<std::uint8_t>(entry >> ShapedPropsShift)];
        state = next & 0x7F00;
        const bool boundary = next & 0x8000;
        const auto advance = static_cast<std::int64_t>(entry & ShapedUnitsMask);
        const std::int64_t placed = x + (boundary ? clusterAdvance : 0);
        if (placed > limit && boundary && clusterStart > 0) [[unlikely]] {
            if (!clusterBlank)
                return breakAfter > 0 ? breakAfter : clusterStart;
            if (placed > hangLimit)
                return clusterStart;
        }
        if constexpr (decltype(checkLimit)::value) {
            if (pos >= rowLimit)
                return boundary || clusterStart == 0 ? pos : clusterStart;
        }
        x = placed;
        breakAfter = boundary && clusterBlank ? pos : breakAfter;
        clusterStart = boundary ? pos : clusterStart;
        clusterAdvance = boundary ? advance : std::max(clusterAdvance, advance);
        clusterBlank = boundary && (entry & ShapedBlank);
        return 0;
    };
    std::size_t pos = 0;
    while (pos < total) {
        // A stretch of the first piece, or of the second, where four bytes can
        // be read in place, and where the byte limit is not reached.
        const bool inFirst = pos < firstSize;
        const auto* const base =
            reinterpret_cast<const unsigned char*>(inFirst ? first.data() : second.data() - firstSize);
        const std::size_t pieceEnd = inFirst ? firstSize : total;
        const std::size_t stretchEnd = std::min(pieceEnd >= 3 ? pieceEnd - 3 : 0, rowLimit);
        while (pos < stretchEnd) {
            char32_t ch;
            const std::size_t length = DecodeFour(LoadFour(base + pos), ch);
            if (const std::size_t end = place(std::false_type{}, pos, ch)) [[unlikely]]
                return end == NeedsShaping ? general() : end;
            pos += length;
        }
        if (pos >= total)
            break;
        // One character near a piece's end (the cursor joins one that straddles
        // the pieces) or at the byte limit.
        const std::string_view rest = cursor.At(pos);
        unsigned char four[4] = {};
        std::memcpy(four, rest.data(), std::min<std::size_t>(4, rest.size()));
        char32_t ch;
        const std::size_t length = DecodeFour(LoadFour(four), ch);
        if (const std::size_t end = place(std::true_type{}, pos, ch))
            return end == NeedsShaping ? general() : end;
        pos += length;
    }
    if (clusterStart > 0 && x + clusterAdvance > limit) {
        if (!clusterBlank)
            return breakAfter > 0 ? breakAfter : clusterStart;
        if (x + clusterAdvance > hangLimit)
            return clusterStart;
    }
    return total;
}

double TextWidth(std::string_view rowText, double tabWidth, TAdvanceCache& advances,
                 const TCharReader& reader)
{
    double x = 0;
    std::size_t pos = 0;
    while (pos < rowText.size()) {
        std::size_t length = 1;
        const char32_t ch = reader.Read(rowText.substr(pos), length);
        x += ch == U'\t' ? TabAdvance(x, tabWidth) : advances.Advance(ch);
        pos += length;
    }
    return x;
}

} // namespace core

// Shaped rows from pieces: the cutting by level, spaces and ideographs, the
// pieces shaped and kept, and their order on the row.
#include "vcl/RowPieces.h"

#include "core/Emoji.h"
#include "core/Graphemes.h"
#include "core/WordWrap.h"
#include "vcl/RowShaping.h"

#include <QRawFont>
#include <QTextLayout>

#include <unicode/ubidi.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <limits>

namespace {

// Characters that make the whole row's layout necessary: the explicit
// embeddings, overrides and isolates, and the paragraph and segment separators
// (the tab aside), change levels in ways that one piece alone cannot know.
bool NeedsTheWholeRow(char16_t unit)
{
    if ((unit < 0x20 && unit != u'\t') || (unit >= 0x7F && unit <= 0x9F))
        return true;
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) || unit == 0x2028 ||
           unit == 0x2029;
}

// Clusters that begin with a character that no script shapes together with its
// neighbours, and that come without spaces between them: each is a piece of its
// own, so that a row of them is put together from pieces that other rows share.
// Digits stand alone too, or every number would be a piece of its own; so do
// emoji pictures, which are drawn in a font of their own.
bool StandsAlone(char32_t ch)
{
    if (ch < 0x80)
        return ch >= '0' && ch <= '9';
    return (ch >= 0x3040 && ch <= 0x30FF) ||     // kana
           (ch >= 0x3400 && ch <= 0x4DBF) ||     // CJK extension A
           (ch >= 0x4E00 && ch <= 0x9FFF) ||     // CJK unified ideographs
           (ch >= 0xAC00 && ch <= 0xD7A3) ||     // Hangul syllables
           (ch >= 0xF900 && ch <= 0xFAFF) ||     // CJK compatibility ideographs
           (ch >= 0x20000 && ch <= 0x3FFFF) ||   // the ideographic planes
           core::HasEmojiPresentation(ch);
}

// Characters that take the script of the letters around them, as Qt's
// itemising gives it: the common and inherited ones and the unassigned.
bool IsCommon(UScriptCode script, UErrorCode error)
{
    return U_FAILURE(error) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN;
}

bool IsCommon(char32_t ch)
{
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(ch), &error);
    return IsCommon(script, error);
}

char32_t CodePointAt(std::u16string_view text, std::size_t at)
{
    const char16_t unit = text[at];
    if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000)
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    return unit;
}

} // namespace

TRowPieces::~TRowPieces()
{
    if (FBidi)
        ubidi_close(FBidi);
}

void TRowPieces::SetFont(const QFont& font)
{
    FFont = font;
    FPieces[0].clear();
    FPieces[1].clear();
    FContexts.clear();
    for (auto& shapes : FPictureShapes)
        for (TPictureShape& shape : shapes)
            shape = TPictureShape();
}

namespace {

void AppendUnits(std::u16string& units, char32_t ch)
{
    if (ch < 0x10000) {
        units.push_back(static_cast<char16_t>(ch));
    } else {
        units.push_back(static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF)));
    }
}

QString FamilyAt(const QTextLayout& layout, int at)
{
    const QList<QGlyphRun> runs = layout.lineAt(0).glyphRuns(at, 1);
    return runs.isEmpty() ? QString() : runs.front().rawFont().familyName() + u' ' + runs.front().rawFont().styleName();
}

} // namespace

char32_t TRowPieces::ContextOf(char32_t letter) const
{
    if (letter == 0)
        return 0;
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(letter), &error);
    return U_SUCCESS(error) ? ContextFor(script, letter) : 0;
}

char32_t TRowPieces::ContextFor(int script, char32_t letter) const
{
    if (script == USCRIPT_LATIN || script == USCRIPT_COMMON || script == USCRIPT_INHERITED)
        return 0;
    const auto found = FContexts.find(script);
    if (found != FContexts.end())
        return found->second;
    // A digit behind the letter is drawn in the font Qt chose for the script;
    // where that is the font a digit alone gets, so is every common character.
    QTextLayout alone, behind;
    LayOutRow(alone, FFont, QStringLiteral("0"), 0, false, true);
    QString probe = QString::fromUcs4(&letter, 1);
    probe += u'0';
    LayOutRow(behind, FFont, probe, 0, false, true);
    const char32_t context = FamilyAt(alone, 0) == FamilyAt(behind, static_cast<int>(probe.size() - 1)) ? 0 : letter;
    FContexts.emplace(script, context);
    return context;
}

const TRowPieces::TPiece& TRowPieces::Shaped(std::u16string_view text, bool rightToLeft, char32_t context) const
{
    auto& pieces = FPieces[rightToLeft ? 1 : 0];
    std::u16string key;
    if (context) {
        key.push_back(u'\0');
        AppendUnits(key, context);
    }
    key += text;
    const auto found = pieces.find(key);
    if (found != pieces.end())
        return found->second;
    TPiece piece;
    if (context || !LikeThePicture(text, rightToLeft, piece))
        piece = Shape(text, rightToLeft, context);
    return pieces.emplace(std::move(key), std::move(piece)).first->second;
}

namespace {

// The picture whose shaping the other pictures take.
constexpr char32_t ReferencePicture = 0x1F600;

// How many spaces follow the one emoji picture that begins text, or -1 where
// text is not one picture and spaces.
int SpacesAfterOnePicture(std::u16string_view text, std::size_t& units)
{
    const char32_t ch = CodePointAt(text, 0);
    units = ch >= 0x10000 ? 2 : 1;
    if (!core::HasEmojiPresentation(ch) || ch == ReferencePicture)
        return -1;
    for (std::size_t k = units; k < text.size(); ++k)
        if (text[k] != u' ')
            return -1;
    return static_cast<int>(text.size() - units);
}

} // namespace

bool TRowPieces::LikeThePicture(std::u16string_view text, bool rightToLeft, TPiece& piece) const
{
    // A picture of one character, and the spaces after it, is shaped as the
    // reference picture is: each picture of the colour font is one glyph as
    // wide as every other (the wrap measures them so too), and shaping each
    // anew would have Qt decode its bitmap to learn that width.
    std::size_t units = 0;
    const int spaces = SpacesAfterOnePicture(text, units);
    if (spaces < 0 || spaces >= static_cast<int>(std::size(FPictureShapes[0])))
        return false;
    TPictureShape& shape = FPictureShapes[rightToLeft ? 1 : 0][spaces];
    if (!shape.Known) {
        shape.Known = true;
        std::u16string reference;
        AppendUnits(reference, ReferencePicture);
        reference.append(static_cast<std::size_t>(spaces), u' ');
        shape.Piece = Shape(reference, rightToLeft, 0);
        // The picture's run: one glyph, the reference's own in its font.
        for (qsizetype r = 0; r < shape.Piece.Runs.size(); ++r) {
            const QGlyphRun& run = shape.Piece.Runs[r];
            const QList<quint32> own = run.rawFont().glyphIndexesForString(QString::fromUcs4(&ReferencePicture, 1));
            if (run.glyphIndexes().size() == 1 && own.size() == 1 && own[0] != 0 && run.glyphIndexes()[0] == own[0] &&
                run.rawFont().familyName() == EmojiFont(FFont).families().front()) {
                shape.Run = r;
                shape.Usable = !shape.Piece.Clusters.empty() && shape.Piece.Clusters.front().End == 2;
            }
        }
    }
    if (!shape.Usable)
        return false;
    const QRawFont font = shape.Piece.Runs[shape.Run].rawFont();
    const QList<quint32> glyph = font.glyphIndexesForString(
        QString::fromUtf16(text.data(), static_cast<qsizetype>(units)));
    if (glyph.size() != 1 || glyph[0] == 0)
        return false;
    piece = shape.Piece;
    piece.Runs[shape.Run].setGlyphIndexes(glyph);
    // The reference takes two units, a picture of the first plane one.
    const std::size_t shift = 2 - units;
    for (core::TCluster& cluster : piece.Clusters) {
        cluster.Start -= cluster.Start > 0 ? shift : 0;
        cluster.End -= shift;
    }
    return true;
}

TRowPieces::TPiece TRowPieces::Shape(std::u16string_view text, bool rightToLeft, char32_t context) const
{
    std::u16string prefix;
    if (context)
        AppendUnits(prefix, context);
    TPiece piece;
    QTextLayout layout;
    const std::u16string shown = prefix + std::u16string(text);
    LayOutRow(layout, FFont, QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size())), 0, rightToLeft,
              true);
    const QTextLine line = layout.lineAt(0);
    double left = 0;
    if (context) {
        // Only the piece's own clusters and glyphs, from its own left edge.
        std::vector<core::TCluster> clusters;
        MeasureClusters(layout, shown, clusters);
        const std::size_t from = prefix.size();
        double right = -std::numeric_limits<double>::infinity();
        left = std::numeric_limits<double>::infinity();
        for (core::TCluster cluster : clusters) {
            if (cluster.Start < from)
                continue;
            cluster.Start -= from;
            cluster.End -= from;
            left = std::min(left, cluster.Left);
            right = std::max(right, cluster.Right);
            piece.Clusters.push_back(cluster);
        }
        // A piece that begins with a mark would join the letter: shaped alone.
        if (piece.Clusters.empty() || piece.Clusters.front().Start != 0)
            return Shape(text, rightToLeft, 0);
        for (core::TCluster& cluster : piece.Clusters) {
            cluster.Left -= left;
            cluster.Right -= left;
        }
        piece.Width = right - left;
    } else {
        MeasureClusters(layout, text, piece.Clusters);
        piece.Width = line.horizontalAdvance();
    }
    const QPointF toPiece(-left, -line.ascent());
    const QList<QGlyphRun> runs = context ? line.glyphRuns(static_cast<int>(prefix.size()), static_cast<int>(text.size()))
                                          : line.glyphRuns();
    for (QGlyphRun run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position += toPiece;
        run.setPositions(positions);
        piece.Runs.push_back(run);
    }
    return piece;
}

bool TRowPieces::Compose(std::u16string_view text, double tabWidth, TComposedRow& row) const
{
    if (text.empty() || text.size() > 0x7FFFFFFF)
        return false;
    bool leftToRight = true;   // no right-to-left letter, no Arabic digit
    bool tabs = false;
    for (const char16_t unit : text) {
        if (NeedsTheWholeRow(unit))
            return false;
        tabs = tabs || unit == u'\t';
        if (unit >= 0x0590 && (unit < 0x0900 || (unit >= 0xFB1D && unit < 0xFE00) || (unit >= 0xFE70 && unit < 0xFF00) ||
                               (unit >= 0xD802 && unit <= 0xD803) || unit == 0x200F || unit == 0xD83A ||
                               unit == 0xD83B))
            leftToRight = false;
    }
    // A tab reaches the next stop from the row's left edge: known as the pieces
    // are put side by side only where they stand in memory order.
    if (tabs && !leftToRight)
        return false;
    const auto length = static_cast<int32_t>(text.size());
    FLevels.assign(text.size(), 0);
    if (!leftToRight) {
        UErrorCode error = U_ZERO_ERROR;
        if (!FBidi)
            FBidi = ubidi_open();
        ubidi_setPara(FBidi, reinterpret_cast<const UChar*>(text.data()), length, UBIDI_LTR, nullptr, &error);
        const UBiDiLevel* levels = U_SUCCESS(error) ? ubidi_getLevels(FBidi, &error) : nullptr;
        if (!levels || U_FAILURE(error))
            return false;
        std::copy(levels, levels + length, FLevels.begin());
    }

    // The pieces in memory order: where each starts, and its level. A tab is a
    // piece of its own. Qt shapes a row in runs of one script, where the
    // characters common to all scripts (spaces, punctuation, digits) and the
    // marks take the script of the letters before them: a piece never holds two
    // such scripts, so that the characters in it take the script they take in
    // the row, and a piece that begins with common characters does not give them
    // the script of the letters after them. What follows a cluster that stands
    // alone (the punctuation after an ideograph) stays with it.
    core::GraphemeStops(text, FStops);
    struct TCut {
        std::size_t Start;
        UBiDiLevel Level;
        bool Tab;
        bool Letters;      // holds a character of a script of its own
        bool Picture;      // an emoji picture, drawn in its own font
        char32_t Letter;   // the last letter before it, 0 at the row's start
    };
    std::vector<TCut> cuts;
    bool afterSpace = false, afterTab = false, afterPicture = false;
    UScriptCode script = USCRIPT_COMMON;      // the script of the letters so far
    UScriptCode pieceScript = USCRIPT_COMMON; // the script of the current piece's letters
    char32_t lastLetter = 0, firstLetter = 0;
    for (const std::size_t at : FStops) {
        const char32_t ch = CodePointAt(text, at);
        if (!IsCommon(ch)) {
            firstLetter = ch;
            break;
        }
    }
    for (std::size_t k = 0; k < FStops.size(); ++k) {
        const std::size_t at = FStops[k];
        const char32_t ch = CodePointAt(text, at);
        const bool space = ch == U' ';
        const bool tab = ch == U'\t';
        const UBiDiLevel level = FLevels[at];
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode own = uscript_getScript(static_cast<UChar32>(ch), &error);
        const bool common = IsCommon(own, error);
        const bool otherScript = !common && pieceScript != USCRIPT_COMMON && own != pieceScript;
        // A picture is common to all scripts too, but drawn in its own font:
        // what follows it takes the script of the letters before it, and is a
        // piece of its own where that script has a font of its own.
        const bool picture = core::HasEmojiPresentation(ch);
        const char32_t letter = lastLetter ? lastLetter : firstLetter;
        const bool afterPictureInScript =
            afterPicture && common && !picture && letter != 0 && ContextOf(letter) != 0;
        if (cuts.empty() || level != cuts.back().Level || (afterSpace && !space) || tab || afterTab ||
            StandsAlone(ch) || otherScript || afterPictureInScript) {
            cuts.push_back({at, level, tab, false, picture, lastLetter});
            pieceScript = USCRIPT_COMMON;
        }
        if (!common) {
            script = own;
            cuts.back().Letters = true;
            lastLetter = ch;
        }
        if (pieceScript == USCRIPT_COMMON)
            pieceScript = script;
        afterSpace = space;
        afterTab = tab;
        afterPicture = picture;
    }

    // Their order on the row, and where each begins on it.
    std::vector<int32_t> visual(cuts.size());
    if (leftToRight) {
        for (std::size_t i = 0; i < visual.size(); ++i)
            visual[i] = static_cast<int32_t>(i);
    } else {
        std::vector<UBiDiLevel> levels(cuts.size());
        for (std::size_t i = 0; i < cuts.size(); ++i)
            levels[i] = cuts[i].Level;
        ubidi_reorderVisual(levels.data(), static_cast<int32_t>(levels.size()), visual.data());
    }
    // Many screenfuls of words are kept; then they start afresh, before the row
    // and never in the middle of it, where the pieces shaped so far are held.
    for (auto& pieces : FPieces)
        if (pieces.size() + cuts.size() > FKeep)
            pieces.clear();
    std::vector<const TPiece*> shaped(cuts.size(), nullptr);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const std::size_t end = i + 1 < cuts.size() ? cuts[i + 1].Start : text.size();
        if (cuts[i].Tab)
            continue;
        // Common characters alone take the script of the letters before them,
        // or of the row's first letter when none comes before.
        char32_t context = 0;
        if (!cuts[i].Letters && !cuts[i].Picture)
            context = ContextOf(cuts[i].Letter ? cuts[i].Letter : firstLetter);
        shaped[i] = &Shaped(text.substr(cuts[i].Start, end - cuts[i].Start), (cuts[i].Level & 1) != 0, context);
    }
    std::vector<double> pieceX(cuts.size()), tabWidths(cuts.size());
    double x = 0;
    for (const int32_t logical : visual) {
        const auto i = static_cast<std::size_t>(logical);
        pieceX[i] = x;
        if (cuts[i].Tab)
            tabWidths[i] = core::TabAdvance(x, tabWidth);
        x += cuts[i].Tab ? tabWidths[i] : shaped[i]->Width;
    }

    row.Clusters.clear();
    row.Clusters.reserve(FStops.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (cuts[i].Tab) {
            row.Clusters.push_back({cuts[i].Start, cuts[i].Start + 1, pieceX[i], pieceX[i] + tabWidths[i], false});
            continue;
        }
        for (core::TCluster cluster : shaped[i]->Clusters) {
            cluster.Start += cuts[i].Start;
            cluster.End += cuts[i].Start;
            cluster.Left += pieceX[i];
            cluster.Right += pieceX[i];
            row.Clusters.push_back(cluster);
        }
    }

    // One run of glyphs for each font, in visual order.
    struct TFontGlyphs {
        QRawFont Font;
        QList<quint32> Glyphs;
        QList<QPointF> Positions;
    };
    std::vector<TFontGlyphs> fonts;
    for (const int32_t logical : visual) {
        const auto i = static_cast<std::size_t>(logical);
        if (!shaped[i])
            continue;
        for (const QGlyphRun& run : shaped[i]->Runs) {
            const QRawFont font = run.rawFont();
            auto same = std::find_if(fonts.begin(), fonts.end(), [&](const TFontGlyphs& f) { return f.Font == font; });
            if (same == fonts.end()) {
                fonts.push_back({font, {}, {}});
                same = fonts.end() - 1;
            }
            same->Glyphs += run.glyphIndexes();
            for (const QPointF& position : run.positions())
                same->Positions.push_back(position + QPointF(pieceX[i], 0));
        }
    }
    row.Runs.clear();
    for (TFontGlyphs& glyphs : fonts) {
        QGlyphRun run;
        run.setRawFont(glyphs.Font);
        run.setGlyphIndexes(glyphs.Glyphs);
        run.setPositions(glyphs.Positions);
        row.Runs.push_back(run);
    }
    return true;
}

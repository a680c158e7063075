// Rows put together from pieces against the same rows laid out whole by Qt: the
// same clusters at the same places in the same directions, and the same glyphs
// of the same fonts drawn at the same places, across changes of direction,
// digits, ligatures, marks, ideographs and emoji pictures. Rows that only the
// whole layout gets right are refused and laid out whole.
#include "core/Emoji.h"
#include "vcl/QtMeasuring.h"
#include "vcl/RowPieces.h"
#include "vcl/RowShaping.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

QFont MemoFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    font.setKerning(false);   // as the memo draws
    return font;
}

std::u16string_view UnitsOf(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The clusters of text as Qt lays it out as one whole row.
std::vector<core::TCluster> WholeRowClusters(const QFont& font, const QString& text, QTextLayout& whole)
{
    LayOutRow(whole, font, text, 64);
    std::vector<core::TCluster> clusters;
    MeasureClusters(whole, UnitsOf(text), clusters);
    return clusters;
}

// The pieces' clusters are the whole row's: the same units, within half a
// pixel of the same place, in the same direction.
void ExpectTheWholeRowsClusters(const std::vector<core::TCluster>& clusters,
                                const std::vector<core::TCluster>& expected)
{
    ASSERT_EQ(clusters.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("cluster " + std::to_string(k) + " at unit " + std::to_string(expected[k].Start));
        EXPECT_EQ(clusters[k].Start, expected[k].Start);
        EXPECT_EQ(clusters[k].End, expected[k].End);
        EXPECT_NEAR(clusters[k].Left, expected[k].Left, 0.5);
        EXPECT_NEAR(clusters[k].Right, expected[k].Right, 0.5);
        EXPECT_EQ(clusters[k].RightToLeft, expected[k].RightToLeft);
    }
}

// A glyph as drawn: its font, its index, its place on the row.
struct TDrawnGlyph {
    QString Font;
    quint32 Glyph = 0;
    double X = 0, Y = 0;
};

std::vector<TDrawnGlyph> GlyphsOf(const QList<QGlyphRun>& runs, double dy)
{
    std::vector<TDrawnGlyph> glyphs;
    for (const QGlyphRun& run : runs) {
        const QString font = run.rawFont().familyName() + " " + run.rawFont().styleName();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g)
            glyphs.push_back({font, indexes[g], positions[g].x(), positions[g].y() + dy});
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const TDrawnGlyph& a, const TDrawnGlyph& b) {
        return std::tie(a.Font, a.Glyph, a.X) < std::tie(b.Font, b.Glyph, b.X);
    });
    return glyphs;
}

// The row put together from pieces is the whole row: its clusters, and the same
// glyphs of the same fonts at the same places.
void ExpectTheWholeRow(const QFont& font, const QString& text, const TComposedRow& row)
{
    QTextLayout whole;
    ExpectTheWholeRowsClusters(row.Clusters, WholeRowClusters(font, text, whole));
    const QTextLine line = whole.lineAt(0);
    const std::vector<TDrawnGlyph> drawn = GlyphsOf(row.Runs, 0);
    const std::vector<TDrawnGlyph> laidOut = GlyphsOf(line.glyphRuns(), -line.ascent());
    ASSERT_EQ(drawn.size(), laidOut.size());
    for (std::size_t g = 0; g < drawn.size(); ++g) {
        SCOPED_TRACE("glyph " + std::to_string(laidOut[g].Glyph) + " of " + laidOut[g].Font.toStdString());
        EXPECT_EQ(drawn[g].Font, laidOut[g].Font);
        EXPECT_EQ(drawn[g].Glyph, laidOut[g].Glyph);
        EXPECT_NEAR(drawn[g].X, laidOut[g].X, 0.5);
        EXPECT_NEAR(drawn[g].Y, laidOut[g].Y, 0.01);
    }
}

struct PiecesCase {
    const char* Name;
    const char* Text;   // UTF-8, one row
};

void PrintTo(const PiecesCase& row, std::ostream* os) { *os << row.Name; }

class RowPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(RowPieces, GiveTheClustersAndGlyphsOfTheWholeRow)
{
    for (const char* family : {"DejaVu Sans", "Noto Sans Arabic", "Noto Sans Hebrew"})
        if (!QFontDatabase::families().contains(QString::fromLatin1(family)))
            GTEST_SKIP() << family << " is not installed";
    const QFont font = MemoFont();
    const QString text = QString::fromUtf8(GetParam().Text);
    TRowPieces pieces;
    pieces.SetFont(font);
    TComposedRow row;
    ASSERT_TRUE(pieces.Compose(UnitsOf(text), 64, row));

    ExpectTheWholeRow(font, text, row);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowPieces,
    ::testing::Values(
        PiecesCase{"HebrewBetweenLatin", "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D def"},
        PiecesCase{"ArabicDigitsHebrewLatin",
                   "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 123 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D abc"},
        PiecesCase{"HebrewCommaLatin", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, abc."},
        PiecesCase{"HebrewInBrackets", "(\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D) abc [\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D]"},
        PiecesCase{"HebrewWordsWithSpacesBetweenAndAfter",
                   "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D   \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D  "},
        PiecesCase{"ArabicLigaturesAndLatin",
                   "Arabic: 123 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9"
                   "\xD8\xA7\xD9\x84\xD9\x85 and back to Latin"},
        PiecesCase{"ArabicIndicDigits",
                   "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xAF\xD8\xAF \xD9\xA1\xD9\xA2\xD9\xA3 \xD9\x87\xD9\x86\xD8\xA7"},
        PiecesCase{"NumberWithSeparatorsInHebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 1,000.50 $3 \xD7\xA2"},
        PiecesCase{"HebrewWithPoints", "\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D abc"},
        PiecesCase{"CjkWithoutSpaces", "CJK \xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C\xE3\x81\x82 and more"},
        PiecesCase{"CjkPunctuationAndLatin",
                   "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82Qt\xE6\xA1\x86"},
        PiecesCase{"TabsBetweenIdeographsAndPictures",
                   "\t\xE4\xB8\xAD\xE6\x96\x87\tx\t\t\xF0\x9F\x98\x80 \t\xE6\xB3\xA8"},
        PiecesCase{"PunctuationBetweenScriptsWithoutASpace", "\xD7\xA9/!\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7 a.\xD0\xB1"},
        PiecesCase{"DigitsInsideWords", "abc123def 3.14 1st \xE4\xB8\xAD" "2"},
        PiecesCase{"HangulSyllablesAndJamo", "\xED\x95\x9C\xEA\xB8\x80 \xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},
        PiecesCase{"DevanagariConjuncts",
                   "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 "
                   "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"},
        PiecesCase{"ThaiWithoutSpaces", "\xE0\xB8\x81\xE0\xB8\xB3\xE0\xB8\xA5\xE0\xB8\xB1\xE0\xB8\x87 ok"},
        PiecesCase{"CombiningMarks", "cafe\xCC\x81 a\xCC\x8A\xCC\x81ngstro\xCC\x88m"},
        PiecesCase{"EmojiPicturesBetweenWords",
                   "a \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 b "
                   "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD 1\xEF\xB8\x8F\xE2\x83\xA3"},
        PiecesCase{"EmojiBetweenHebrewWords",
                   "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Rows that only the whole row's layout gets right are refused by the pieces,
// and the row shaper lays them out whole: a tab in a row of right-to-left
// text (its stop counts from the row's edge, where pieces out of memory order
// stand), an explicit embedding or isolate, a separator.
TEST(RowPiecesRefuse, TabsInRightToLeftTextAndExplicitDirectionControlsAndTheRowIsLaidOutWhole)
{
    const QFont font = MemoFont();
    TRowPieces pieces;
    pieces.SetFont(font);
    TQtRowShaper layout;
    layout.SetFont(font);
    for (const char16_t* text : {u"\u05E9\u05DC\u05D5\u05DD\tabc", u"abc \u202B\u05E9\u05DC\u05D5\u05DD\u202C def",
                                 u"abc \u2067\u05E9\u05DC\u05D5\u05DD\u2069 def", u"\u05E9\u05DC\u05D5\u05DD\u001Fabc"}) {
        const std::u16string_view units(text);
        SCOPED_TRACE(QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString());
        TComposedRow row;
        EXPECT_FALSE(pieces.Compose(units, 64, row));
        std::vector<core::TCluster> clusters;
        layout.ShapeRow(units, 64, clusters);
        QTextLayout laidOut;
        const std::vector<core::TCluster> whole = WholeRowClusters(
            font, QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())), laidOut);
        ASSERT_EQ(clusters.size(), whole.size());
        for (std::size_t k = 0; k < whole.size(); ++k) {
            EXPECT_EQ(clusters[k].Start, whole[k].Start);
            EXPECT_DOUBLE_EQ(clusters[k].Left, whole[k].Left);
            EXPECT_DOUBLE_EQ(clusters[k].Right, whole[k].Right);
        }
    }
}

// Rows share their pieces: another row of the same words shapes nothing new.
TEST(RowPiecesKept, ARowOfWordsSeenBeforeShapesNoNewPiece)
{
    TRowPieces pieces;
    pieces.SetFont(MemoFont());
    TComposedRow row;
    ASSERT_TRUE(pieces.Compose(u"abc \u05E9\u05DC\u05D5\u05DD \u4F60\u597D def", 64, row));
    const std::size_t kept = pieces.Kept();
    ASSERT_TRUE(pieces.Compose(u"def \u4F60\u597D abc \u05E9\u05DC\u05D5\u05DD", 64, row));
    EXPECT_EQ(pieces.Kept(), kept + 1);   // only "def " with its space is new
    ASSERT_TRUE(pieces.Compose(u"abc def \u05E9\u05DC\u05D5\u05DD \u4F60", 64, row));
    EXPECT_EQ(pieces.Kept(), kept + 1);
}

// When the pieces kept reach their limit they start afresh before a row, never
// while a row is put together from the pieces shaped so far: rows of words
// never seen before, each with more new pieces than the limit leaves room for,
// still come out as the whole row.
TEST(RowPiecesKept, StartAfreshBeforeARowWhenTheyAreFull)
{
    const QFont font = MemoFont();
    TRowPieces pieces(8);
    pieces.SetFont(font);
    for (int n = 0; n < 6; ++n) {
        QString text;
        for (int w = 0; w < 5; ++w)
            text += QString::fromUtf16(u"\u05E9\u05DC") + QString::number(n * 10 + w) + QStringLiteral("x ab") +
                    QString::number(n * 10 + w) + QStringLiteral(" ");
        SCOPED_TRACE(text.toStdString());
        TComposedRow row;
        ASSERT_TRUE(pieces.Compose(UnitsOf(text), 64, row));
        QTextLayout whole;
        ExpectTheWholeRowsClusters(row.Clusters, WholeRowClusters(font, text, whole));
    }
}

} // namespace

namespace {

// Rows of random words of the world's scripts with digits, punctuation and
// spaces between them, made from a seed.
QString RandomRow(std::uint32_t& seed)
{
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    struct TScript {
        char32_t First, Last;
    };
    static const TScript scripts[] = {
        {U'a', U'z'},       {0x0430, 0x044F}, {0x03B1, 0x03C9}, {0x05D0, 0x05EA}, {0x0627, 0x064A},
        {0x0915, 0x0939},   {0x0E01, 0x0E2E}, {0x4E00, 0x4FFF}, {0xAC00, 0xAD00}, {0x0531, 0x0556},
    };
    static const char16_t* const common[] = {
        u"-", u"(", u")", u",", u".", u"!", u"?", u":", u"\"", u"\u00AB", u"\u00BB", u"123", u"3.14",
        u"1,000", u"$5", u"%", u"/", u"...", u"\u2014", u"#", u"[", u"]", u"+", u"=", u"'", u"0",
        u"\U0001F600", u"\U0001F44D\U0001F3FD", u"\U0001F4AF", u"\u00A9",
    };
    QString row;
    const int tokens = 3 + static_cast<int>(next(10));
    for (int t = 0; t < tokens; ++t) {
        if (t > 0 && next(4) != 0)
            row += QChar(u' ');
        if (next(3) == 0) {
            row += QString::fromUtf16(common[next(std::size(common))]);
            continue;
        }
        const TScript& script = scripts[next(std::size(scripts))];
        const int letters = 1 + static_cast<int>(next(7));
        for (int l = 0; l < letters; ++l) {
            const char32_t ch = script.First + next(script.Last - script.First + 1);
            row += QString::fromUcs4(&ch, 1);
        }
    }
    return row;
}

} // namespace

bool DrawsAPictureInAnotherFont(const QTextLayout& whole, const QString& text)
{
    std::vector<core::TTextSpan> pictures;
    core::EmojiPictures(UnitsOf(text), pictures);
    for (const core::TTextSpan& picture : pictures)
        for (const QGlyphRun& run :
             whole.lineAt(0).glyphRuns(static_cast<int>(picture.Start), static_cast<int>(picture.End - picture.Start)))
            if (run.rawFont().familyName() != QStringLiteral("Noto Color Emoji"))
                return true;
    return false;
}

// Characters common to all scripts take the font that Qt's layout of the whole
// row gives them, on every row: over a few thousand rows of mixed scripts the
// pieces put every cluster where the whole row puts it.
TEST(RowPiecesRandom, RowsOfMixedScriptsDigitsAndPunctuationAreTheWholeRow)
{
    for (const char* family : {"DejaVu Sans", "Noto Sans Arabic", "Noto Sans Hebrew"})
        if (!QFontDatabase::families().contains(QString::fromLatin1(family)))
            GTEST_SKIP() << family << " is not installed";
    const QFont font = MemoFont();
    TRowPieces pieces;
    pieces.SetFont(font);
    std::uint32_t seed = 20270104;
    int differing = 0, composed = 0, brokenPictures = 0;
    double largest = 0;
    QString worst;
    for (int n = 0; n < 3000; ++n) {
        const QString text = RandomRow(seed);
        TComposedRow row;
        if (!pieces.Compose(UnitsOf(text), 64, row))
            continue;
        QTextLayout whole;
        const std::vector<core::TCluster> expected = WholeRowClusters(font, text, whole);
        // After letters of a script that the colour font does not cover, Qt's
        // layout of the whole row draws an emoji picture in a black-and-white
        // font, where the memo keeps it in colour: not a row to compare with.
        if (DrawsAPictureInAnotherFont(whole, text)) {
            ++brokenPictures;
            continue;
        }
        ++composed;
        bool otherGlyphs = row.Clusters.size() != expected.size();
        double difference = 0;
        for (std::size_t k = 0; k < expected.size() && k < row.Clusters.size(); ++k)
            difference = std::max({difference, std::abs(row.Clusters[k].Left - expected[k].Left),
                                   std::abs(row.Clusters[k].Right - expected[k].Right)});
        // The same glyphs of the same fonts at the same places.
        const QTextLine line = whole.lineAt(0);
        const std::vector<TDrawnGlyph> drawn = GlyphsOf(row.Runs, 0);
        const std::vector<TDrawnGlyph> laidOut = GlyphsOf(line.glyphRuns(), -line.ascent());
        otherGlyphs = otherGlyphs || drawn.size() != laidOut.size();
        for (std::size_t g = 0; g < drawn.size() && g < laidOut.size(); ++g) {
            otherGlyphs = otherGlyphs || drawn[g].Font != laidOut[g].Font || drawn[g].Glyph != laidOut[g].Glyph;
            if (!otherGlyphs)
                difference = std::max(difference, std::abs(drawn[g].X - laidOut[g].X));
        }
        if (difference > 0.5 || otherGlyphs)
            ++differing;
        if (difference > largest || (otherGlyphs && worst.isEmpty())) {
            largest = std::max(largest, difference);
            worst = text;
        }
    }
    EXPECT_GT(composed, 2500) << brokenPictures << " rows with pictures Qt breaks";
    EXPECT_EQ(differing, 0) << "largest difference " << largest << " px in \"" << worst.toStdString() << "\"";
}

// A piece of one picture, with or without spaces after it, takes the shape of a
// reference picture with its own glyph put in: for every picture of the colour
// font, between Latin and between Hebrew words, the row is the whole row.
TEST(RowPiecesPictures, EveryPictureAloneIsWhereTheWholeRowPutsIt)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "the colour emoji font is not installed";
    const QFont font = MemoFont();
    TRowPieces pieces;
    pieces.SetFont(font);
    const QRawFont face = QRawFont::fromFont(EmojiFont(font));
    int checked = 0;
    for (char32_t ch = 0x2000; ch < 0x20000; ++ch) {
        // Pictures newer than Qt's own tables are ordered by Qt as letters of
        // unknown direction, where the memo orders them by ICU's newer ones.
        if (!core::HasEmojiPresentation(ch) || !face.supportsCharacter(ch) ||
            QChar::unicodeVersion(ch) == QChar::Unicode_Unassigned)
            continue;
        const QString picture = QString::fromUcs4(&ch, 1);
        for (const QString& text : {QStringLiteral("ab ") + picture + QStringLiteral("  cd"),
                                    QString::fromUtf16(u"\u05E9\u05DC ") + picture + QString::fromUtf16(u" \u05DD")}) {
            SCOPED_TRACE("U+" + QString::number(ch, 16).toStdString());
            TComposedRow row;
            ASSERT_TRUE(pieces.Compose(UnitsOf(text), 64, row));
            ExpectTheWholeRow(font, text, row);
            if (HasFailure())
                return;
            ++checked;
        }
    }
    EXPECT_GT(checked, 2000);
}

// A row's layout handed out by the row shaper is the caller's to keep: rows
// laid out after it make the cache forget it, and it is read afterwards.
TEST(RowShaperHeld, StaysWholeAfterTheCacheHasForgottenItsRow)
{
    const QFont font = MemoFont();
    TQtRowShaper layout;
    layout.SetFont(font);
    const std::u16string held16 = u"\u05E9\u05DC\u05D5\u05DD abc 123";
    const std::shared_ptr<const QTextLayout> held = layout.LaidOut(held16, 64);
    const double width = held->lineAt(0).naturalTextWidth();
    const int glyphs = static_cast<int>(held->lineAt(0).glyphRuns().size());
    for (int i = 0; i < 3000; ++i) {
        const QString other = QStringLiteral("\u05D0\u05D1 %1 e\u0301").arg(i);
        std::vector<core::TCluster> clusters;
        layout.ShapeRow(UnitsOf(other), 64, clusters);
        ASSERT_FALSE(clusters.empty());
    }
    EXPECT_EQ(held->lineAt(0).naturalTextWidth(), width);
    EXPECT_EQ(static_cast<int>(held->lineAt(0).glyphRuns().size()), glyphs);
    EXPECT_EQ(held->text(), QString::fromUtf16(held16.data(), static_cast<qsizetype>(held16.size())));
    EXPECT_EQ(layout.LaidOut(held16, 64)->lineAt(0).naturalTextWidth(), width);
}

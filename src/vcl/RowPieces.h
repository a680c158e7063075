// Shaped rows put together from pieces that are shaped once each.
//
// Rows differ from each other, their words do not: the same words, the same
// ideographs and the same pictures come back row after row. A row's text is cut
// into pieces where its bidirectional level changes (levels from ICU's UAX #9,
// for the row as a left-to-right paragraph), after each run of spaces, and
// around each cluster of the scripts that never shape across their neighbours
// (CJK ideographs, kana, Hangul syllables), of digits and of emoji pictures. Each piece is laid out with
// QTextLayout in its own direction, exactly as a whole row is (the memo's font,
// emoji pictures in the colour font, Qt's fallback fonts), measured into its
// clusters, and kept. A row is then its pieces side by side in visual order: the
// pieces reordered by their levels as UAX #9 reorders runs, and their glyphs drawn
// at the places that the caret and the hit test read from the clusters.
//
// Nothing is shaped across a piece's edge: a space, a change of direction or of
// script, a digit's, an ideograph's or a picture's side, where no script joins
// letters and the memo draws without kerning. Characters common to all scripts
// (punctuation, digits, spaces) take the script of the letters before them in
// the row, or of the first letter after them at its start, and Qt draws them in
// the font it chose for that script: where that is not the memo's own font (a
// script that the memo's font does not cover), a piece made only of such
// characters is shaped behind a letter of that script, and only its own glyphs
// are kept. Rows that only the layout of the whole row gets right are refused:
// tabs (their stops count from the row's left edge) and the characters that
// change bidirectional levels or paragraphs explicitly.
#pragma once

#include "core/RowLayout.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct UBiDi;

// A row made of pieces.
struct TComposedRow {
    // The row's clusters in memory order: UTF-16 offsets of the row's text, x
    // from the row's left edge.
    std::vector<core::TCluster> Clusters;
    // The glyphs, one run for each font: x from the row's left edge, y from the
    // row's baseline.
    QList<QGlyphRun> Runs;
};

class TRowPieces {
public:
    // Keeps up to keep pieces of each direction; when a row would take more,
    // they start afresh before it.
    explicit TRowPieces(std::size_t keep = 16384) : FKeep(keep) {}
    TRowPieces(const TRowPieces&) = delete;
    TRowPieces& operator=(const TRowPieces&) = delete;
    ~TRowPieces();

    // Forgets every piece: they were shaped in the old font.
    void SetFont(const QFont& font);
    // Puts text together as a row of pieces into row, with tab stops every
    // tabWidth from its left edge; false, with row left alone, for a text that
    // must be laid out as a whole.
    bool Compose(std::u16string_view text, double tabWidth, TComposedRow& row) const;
    // How many pieces are kept.
    std::size_t Kept() const { return FPieces[0].size() + FPieces[1].size(); }

private:
    struct TPiece {
        double Width = 0;
        std::vector<core::TCluster> Clusters;   // offsets of the piece, x from its left edge
        QList<QGlyphRun> Runs;                  // x from its left edge, y from its baseline
    };
    // The piece of text, shaped behind the letter context when it is not 0,
    // and kept.
    const TPiece& Shaped(std::u16string_view text, bool rightToLeft, char32_t context) const;
    // The same, shaped now by Qt.
    TPiece Shape(std::u16string_view text, bool rightToLeft, char32_t context) const;
    // Where text is one emoji picture and spaces, the piece as the reference
    // picture with as many spaces was shaped, with the picture's glyph in its
    // place; false where that cannot be.
    bool LikeThePicture(std::u16string_view text, bool rightToLeft, TPiece& piece) const;
    // The letter that common characters in a run of script are shaped behind, or
    // 0 where Qt gives them the memo's own font there; letter is one of the script.
    char32_t ContextFor(int script, char32_t letter) const;
    // The same for the script of letter, 0 for no letter.
    char32_t ContextOf(char32_t letter) const;

    std::size_t FKeep;
    QFont FFont;
    // Left-to-right pieces, right-to-left pieces. A piece shaped behind a letter
    // is kept under a zero unit, the letter and its text: no row holds a zero.
    mutable std::unordered_map<std::u16string, TPiece> FPieces[2];
    // For each script met since the font was set, its context letter (or 0).
    mutable std::unordered_map<int, char32_t> FContexts;
    // The reference picture shaped with no to seven spaces after it, in each
    // direction, and which of its runs holds the picture.
    struct TPictureShape {
        bool Known = false;
        bool Usable = false;
        qsizetype Run = 0;
        TPiece Piece;
    };
    mutable TPictureShape FPictureShapes[2][8];
    mutable UBiDi* FBidi = nullptr;
    // Scratch of Compose, kept to spare allocations row after row.
    mutable std::vector<std::size_t> FStops;
    mutable std::vector<unsigned char> FLevels;
};

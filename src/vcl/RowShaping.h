// One row of text, or one piece of a row, laid out by QTextLayout as the
// editing area draws it: a left-to-right or right-to-left paragraph, no
// wrapping, the memo's font and tab stops, emoji pictures in the colour emoji
// font and the rest of the text in the memo's font and Qt's fallbacks for it;
// then measured into the grapheme clusters of the core's rule (Unicode 15 from
// ICU, see core/Graphemes.h), each with its drawn extent and direction.
#pragma once

#include "core/RowLayout.h"

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <string_view>
#include <vector>

// The font that emoji pictures are drawn and measured with: the colour emoji
// family first, then the families of font for whatever it lacks; size and style
// those of font.
QFont EmojiFont(const QFont& font);

// Lays text out as one row in font. A right-to-left row (a piece of that
// direction) starts at x = 0 as a left-to-right one does; a piece's trailing
// spaces count in its width.
void LayOutRow(QTextLayout& layout, const QFont& font, const QString& text, double tabWidth, bool rightToLeft = false,
               bool piece = false);

// The clusters of a row laid out by LayOutRow, in memory order: UTF-16 offsets
// of text, x from the row's left edge.
void MeasureClusters(const QTextLayout& layout, std::u16string_view text, std::vector<core::TCluster>& clusters);

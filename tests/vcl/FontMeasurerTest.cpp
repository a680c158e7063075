// The wrap's advances of emoji pictures: taken as the colour font's one width
// for every picture it has, they must be what Qt measures each picture as.
#include "core/Emoji.h"
#include "vcl/QtMeasuring.h"
#include "vcl/RowShaping.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>

#include <gtest/gtest.h>

namespace {

TEST(FontMeasurerPictures, EveryPictureOfTheColourFontMeasuresAsQtMeasuresIt)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "the colour emoji font is not installed";
    for (const int pixels : {11, 16, 23}) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixels);
        TFontMeasurer measurer;
        measurer.SetFont(font);
        const QFont emoji = EmojiFont(font);
        const QFontMetricsF metrics(emoji);
        const QRawFont face = QRawFont::fromFont(emoji);
        int pictures = 0;
        for (char32_t ch = 0x2000; ch < 0x20000; ++ch) {
            if (!core::HasEmojiPresentation(ch) || !face.supportsCharacter(ch))
                continue;
            ++pictures;
            SCOPED_TRACE(std::to_string(pixels) + " px, U+" + QString::number(ch, 16).toStdString());
            ASSERT_DOUBLE_EQ(measurer.CharAdvance(ch), metrics.horizontalAdvance(QString::fromUcs4(&ch, 1)));
        }
        EXPECT_GT(pictures, 1000);
        // A character that the colour font does not have keeps its own width.
        EXPECT_DOUBLE_EQ(measurer.CharAdvance(U'a'), QFontMetricsF(font).horizontalAdvance(QChar(u'a')));
    }
}

} // namespace

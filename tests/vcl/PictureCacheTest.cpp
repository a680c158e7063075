// Emoji pictures drawn from the pictures decoded here give the pixels that Qt
// gives drawing the same glyphs, at every size, device pixel ratio and pen
// position, selected or not, and each picture is decoded once.
#include "core/Emoji.h"
#include "core/CodePage.h"
#include "vcl/Memo.h"
#include "vcl/QtMeasuring.h"
#include "vcl/RowShaping.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

bool HaveColourFont() { return QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")); }

QFont MemoFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setKerning(false);
    return font;
}

// Rows of every picture the colour font has, every step-th of them, forty a row
// with a space between some, and rows where pictures meet other text.
std::vector<std::u16string> PictureRows(const QFont& font, int step)
{
    const QRawFont face = QRawFont::fromFont(EmojiFont(font));
    std::vector<std::u16string> rows;
    std::u16string row;
    int n = 0;
    for (char32_t ch = 0x2000; ch < 0x20000; ++ch) {
        if (!core::HasEmojiPresentation(ch) || !face.supportsCharacter(ch) || n++ % step != 0)
            continue;
        const QString one = QString::fromUcs4(&ch, 1);
        row.append(reinterpret_cast<const char16_t*>(one.utf16()), static_cast<std::size_t>(one.size()));
        if (n % 3 == 0)
            row.push_back(u' ');
        if (row.size() >= 80) {
            rows.push_back(row);
            row.clear();
        }
    }
    if (!row.empty())
        rows.push_back(row);
    for (const char16_t* mixed :
         {u"a \U0001F468\u200D\U0001F469\u200D\U0001F467 b \U0001F1E9\U0001F1EA\U0001F44D\U0001F3FD 1\uFE0F\u20E3 ok",
          u"\u05E9\u05DC\u05D5\u05DD \U0001F4AF \U0001F4BB \u05E2\u05D5\u05DC\u05DD", u"x\U0001F600y\U0001F480z \U00020480"})
        rows.emplace_back(mixed);
    return rows;
}

QImage Drawn(const TQtRowShaper& layout, const std::u16string& row, double ratio, double left, int selFrom,
             int selTo)
{
    QImage image(static_cast<int>(std::ceil(1400 * ratio)), static_cast<int>(std::ceil(40 * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    layout.DrawRow(painter, row, 64, left, 28, 4, 30, selFrom, selTo, QColor(0, 0, 128), Qt::white);
    return image;
}

struct TDrawCase {
    int Pixels;
    double Ratio;
    int Step;   // every step-th picture of the font
};

void PrintTo(const TDrawCase& c, std::ostream* os) { *os << c.Pixels << " px at " << c.Ratio; }

class PictureCacheDraw : public ::testing::TestWithParam<TDrawCase> {};

TEST_P(PictureCacheDraw, GivesTheSamePixelsAsQtAndDecodesEachPictureOnce)
{
    if (!HaveColourFont())
        GTEST_SKIP() << "the colour emoji font is not installed";
    const TDrawCase& c = GetParam();
    const QFont font = MemoFont(c.Pixels);
    TQtRowShaper own, qt;
    own.SetFont(font);
    qt.SetFont(font);
    qt.DrawOwnPictures(false);
    const std::vector<std::u16string> rows = PictureRows(font, c.Step);
    for (const double left : {0.0, 0.3, 0.71}) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r) + ", left " + std::to_string(left));
            const int selTo = static_cast<int>(rows[r].size() / 2);
            for (const int selFrom : {0, 3}) {
                const int to = selFrom == 0 ? 0 : selTo;
                ASSERT_EQ(Drawn(own, rows[r], c.Ratio, left, selFrom, to), Drawn(qt, rows[r], c.Ratio, left, selFrom, to))
                    << (selFrom == 0 ? "unselected" : "selected");
            }
        }
    }
    // The pictures were drawn here, not by Qt, each decoded once: drawing every
    // row again decodes nothing.
    const std::size_t decoded = own.Pictures().Decoded();
    EXPECT_GT(decoded, rows.size());
    for (const std::u16string& row : rows)
        Drawn(own, row, c.Ratio, 0.5, 0, 0);
    EXPECT_EQ(own.Pictures().Decoded(), decoded);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureCacheDraw,
                         ::testing::Values(TDrawCase{16, 1.0, 1}, TDrawCase{11, 1.0, 5}, TDrawCase{23, 1.0, 7},
                                           TDrawCase{16, 1.25, 7}, TDrawCase{13, 1.5, 7}, TDrawCase{16, 2.0, 5},
                                           TDrawCase{11, 3.0, 11}),
                         [](const auto& info) {
                             return std::to_string(info.param.Pixels) + "px_ratio" +
                                    std::to_string(static_cast<int>(info.param.Ratio * 100));
                         });

// In a window the memo paints into the window's backing store, moved to where
// it stands: its pictures land on it there as they do when it is drawn alone.
TEST(PictureCache, AMemoInsideAWindowDrawsItsPicturesAsItDoesAlone)
{
    if (!HaveColourFont())
        GTEST_SKIP() << "the colour emoji font is not installed";
    QWidget window;
    window.resize(420, 200);
    auto* memo = new TMemo(&window, 1000, core::TCodePage::Utf8());
    memo->setGeometry(37, 23, 300, 120);
    memo->SetText("a \xF0\x9F\x92\xAF b \xF0\x9F\x92\xBB\r\n\xD7\xA9 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB");
    const QImage alone = memo->grab().toImage();
    const QImage inWindow = window.grab().toImage().copy(memo->geometry());
    ASSERT_EQ(alone.size(), inWindow.size());
    EXPECT_EQ(alone.convertToFormat(QImage::Format_RGB32), inWindow.convertToFormat(QImage::Format_RGB32));
    // And the pictures are there: colour where the first one stands.
    bool colour = false;
    for (int y = 0; y < 30 && !colour; ++y)
        for (int x = 0; x < 60 && !colour; ++x) {
            const QColor pixel = inWindow.pixelColor(x, y);
            colour = pixel.saturation() > 100 && pixel.value() > 80;
        }
    EXPECT_TRUE(colour);
}

// A painter that rotates is left to Qt, which draws what it draws.
TEST(PictureCache, LeavesARotatingPainterToQt)
{
    if (!HaveColourFont())
        GTEST_SKIP() << "the colour emoji font is not installed";
    TQtRowShaper own;
    own.SetFont(MemoFont(16));
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.rotate(30);
    own.DrawRow(painter, u"\U0001F600\U0001F4AF", 64, 20, 40, 20, 30, 0, 0, Qt::blue, Qt::white);
    EXPECT_EQ(own.Pictures().Decoded(), 0u);
}

} // namespace

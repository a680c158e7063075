// Checks the committed tool-strip pictures and the application icon byte by byte,
// and that Qt decodes them the way the program shows them.
#include <QColor>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string ResourceDir = REDAKTOR_SOURCE_DIR "/resources/";

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned U8(const std::string& b, size_t at) { return static_cast<unsigned char>(b.at(at)); }
unsigned U16(const std::string& b, size_t at) { return U8(b, at) | U8(b, at + 1) << 8; }
std::uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
std::int32_t I32(const std::string& b, size_t at) { return static_cast<std::int32_t>(U32(b, at)); }

QImage Decode(const std::string& name)
{
    return QImage(QString::fromStdString(ResourceDir + name));
}

// The colour of a pixel as qRgb() writes it, whatever alpha the decoder gave it.
QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

const char* const PictureNames[] = {"open.bmp", "save.bmp", "fonts.bmp"};

class ButtonPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(ButtonPicture, HasTheUncompressedBottomUpHeaderOfA22By20TrueColourBitmap)
{
    const std::string bytes = ReadBytes(ResourceDir + GetParam());
    ASSERT_EQ(bytes.size(), 1414u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(U32(bytes, 2), 1414u) << "file size";
    EXPECT_EQ(U32(bytes, 10), 54u) << "pixel offset";
    EXPECT_EQ(U32(bytes, 14), 40u) << "info header size";
    EXPECT_EQ(I32(bytes, 18), 22) << "width";
    EXPECT_EQ(I32(bytes, 22), 20) << "height, positive for bottom-up rows";
    EXPECT_EQ(U16(bytes, 26), 1u) << "planes";
    EXPECT_EQ(U16(bytes, 28), 24u) << "bits per pixel";
    EXPECT_EQ(U32(bytes, 30), 0u) << "compression";
    EXPECT_EQ(U32(bytes, 34), 1360u) << "image size";
    EXPECT_EQ(U32(bytes, 46), 0u) << "palette entries";
}

TEST_P(ButtonPicture, PadsEveryRowWithTwoZeroBytes)
{
    const std::string bytes = ReadBytes(ResourceDir + GetParam());
    ASSERT_EQ(bytes.size(), 1414u);
    for (size_t row = 0; row < 20; ++row) {
        const size_t end = 54 + row * 68 + 66;
        EXPECT_EQ(U8(bytes, end), 0u) << "row " << row;
        EXPECT_EQ(U8(bytes, end + 1), 0u) << "row " << row;
    }
}

TEST_P(ButtonPicture, DecodesTopRowFirstWithGreyTopLeftAndBlackBottomRight)
{
    const QImage image = Decode(GetParam());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(22, 20));
    // The last stored row is the top one: a grey edge there, black at the bottom.
    EXPECT_EQ(Rgb(image, 0, 0), qRgb(128, 128, 128));
    EXPECT_EQ(Rgb(image, 5, 0), qRgb(128, 128, 128));
    EXPECT_EQ(Rgb(image, 0, 10), qRgb(128, 128, 128));
    EXPECT_EQ(Rgb(image, 21, 19), qRgb(0, 0, 0));
    EXPECT_EQ(Rgb(image, 5, 19), qRgb(0, 0, 0));
    EXPECT_EQ(Rgb(image, 21, 10), qRgb(0, 0, 0));
    // And the bytes say the same: the first stored pixel is the bottom-left one.
    const std::string bytes = ReadBytes(ResourceDir + GetParam());
    const QRgb stored = qRgb(U8(bytes, 56), U8(bytes, 55), U8(bytes, 54));
    EXPECT_EQ(stored, Rgb(image, 0, 19));
}

INSTANTIATE_TEST_SUITE_P(Resources, ButtonPicture, ::testing::ValuesIn(PictureNames));

TEST(ButtonPictures, ShareOneMiniatureWindowFrame)
{
    std::vector<QImage> images;
    for (const char* name : PictureNames)
        images.push_back(Decode(name));
    for (const QImage& image : images)
        ASSERT_EQ(image.size(), QSize(22, 20));

    for (size_t i = 1; i < images.size(); ++i) {
        SCOPED_TRACE(PictureNames[i]);
        // The edges, the title bar and the line under it are the same in all three.
        for (int x = 0; x < 22; ++x)
            for (int y : {0, 1, 2, 19})
                EXPECT_EQ(Rgb(images[i], x, y), Rgb(images[0], x, y)) << x << "," << y;
        for (int y = 0; y < 20; ++y)
            for (int x : {0, 21})
                EXPECT_EQ(Rgb(images[i], x, y), Rgb(images[0], x, y)) << x << "," << y;
        // While the insides differ: each picture shows its own thing.
        EXPECT_NE(images[i].copy(1, 3, 20, 16), images[0].copy(1, 3, 20, 16));
    }

    const QImage& frame = images[0];
    // Most of the second row is the blue title bar; its right end holds black and
    // white marks.
    for (int x = 1; x <= 10; ++x) {
        const QColor c = frame.pixelColor(x, 1);
        EXPECT_TRUE(c.blue() >= 128 && c.red() == 0 && c.green() == 0) << "x " << x;
    }
    bool white = false, black = false;
    for (int x = 11; x <= 20; ++x) {
        white = white || Rgb(frame, x, 1) == qRgb(255, 255, 255);
        black = black || Rgb(frame, x, 1) == qRgb(0, 0, 0);
    }
    EXPECT_TRUE(white && black);
    for (int x = 1; x <= 20; ++x)
        EXPECT_EQ(Rgb(frame, x, 2), qRgb(0, 0, 0)) << "line under the title bar, x " << x;
}

TEST(ButtonPictures, InsideIsChequeredInWhiteAndButtonFace)
{
    // The left part of the inside's first and last rows is bare background in every
    // picture.
    for (const char* name : PictureNames) {
        SCOPED_TRACE(name);
        const QImage image = Decode(name);
        ASSERT_EQ(image.size(), QSize(22, 20));
        for (int y : {3, 18})
            for (int x = 1; x <= 10; ++x) {
                const QRgb expected =
                    (x + y) % 2 == 0 ? qRgb(255, 255, 255) : qRgb(192, 192, 192);
                EXPECT_EQ(Rgb(image, x, y), expected) << x << "," << y;
            }
    }
}

TEST(ApplicationIcon, IsOne32By32SixteenColourImageWithAMask)
{
    const std::string bytes = ReadBytes(ResourceDir + "MAINICON.ico");
    // Directory, one entry, info header, 16-colour palette, 4-bit image, 1-bit mask.
    ASSERT_EQ(bytes.size(), 6u + 16 + 40 + 64 + 512 + 128);
    EXPECT_EQ(U16(bytes, 0), 0u) << "reserved";
    EXPECT_EQ(U16(bytes, 2), 1u) << "type: icon";
    EXPECT_EQ(U16(bytes, 4), 1u) << "image count";
    EXPECT_EQ(U8(bytes, 6), 32u) << "width";
    EXPECT_EQ(U8(bytes, 7), 32u) << "height";
    EXPECT_EQ(U8(bytes, 8), 16u) << "colours";
    EXPECT_EQ(U16(bytes, 10), 1u) << "planes";
    EXPECT_EQ(U16(bytes, 12), 4u) << "bits per pixel";
    EXPECT_EQ(U32(bytes, 14), bytes.size() - 22) << "image bytes";
    EXPECT_EQ(U32(bytes, 18), 22u) << "image offset";

    EXPECT_EQ(U32(bytes, 22), 40u) << "info header size";
    EXPECT_EQ(I32(bytes, 26), 32);
    EXPECT_EQ(I32(bytes, 30), 64) << "image and mask stacked";
    EXPECT_EQ(U16(bytes, 36), 4u) << "bits per pixel";
    EXPECT_EQ(U32(bytes, 38), 0u) << "compression";
    // The standard palette, stored blue, green, red, zero: it starts black, maroon
    // and ends white.
    EXPECT_EQ(U32(bytes, 62), 0x000000u);
    EXPECT_EQ(U32(bytes, 66), 0x800000u);
    EXPECT_EQ(U32(bytes, 62 + 15 * 4), 0xFFFFFFu);
}

TEST(ApplicationIcon, DecodesWithQtAs32By32WithTransparentCorners)
{
    QImageReader reader(QString::fromStdString(ResourceDir + "MAINICON.ico"));
    EXPECT_EQ(reader.format(), "ico");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(31, 31)), 0);
    // The middle of the page is opaque white.
    EXPECT_EQ(image.pixel(8, 8), qRgba(255, 255, 255, 255));
}

} // namespace

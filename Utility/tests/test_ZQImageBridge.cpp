// The QImage bridge: copies of every compatible pair checked pixel by pixel against Qt's
// own reading of the image (row order, no premultiplication), round trips through Qt's
// conversion, alpha from grey maps, wrapping and reading files written by Qt.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <vector>

#include "PixelMapTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::ReportCapture;
using pixel_map_test::same_pixels;
using pixel_map_test::sample16;

namespace {

// The 8-bit view of sample c of a map pixel.
int byte_of(const ZGeneralPixelMap& map, int x, int y, int c)
{
    return ZGeneralPixelMap::inq_bytes_per_channel(map.type) == 2 ? sample16(map, x, y, c) >> 8 : pixel(map, x, y)[c];
}

}  // namespace

TEST(ZQImageBridge, CopiesEveryCompatiblePairTheRightWayUp)
{
    const struct {
        int type;
        QImage::Format format;
    } pairs[] = {
        {ZGeneralPixelMap::Alpha8, QImage::Format_Grayscale8}, {ZGeneralPixelMap::Alpha8, QImage::Format_Alpha8},
        {ZGeneralPixelMap::BGRA8, QImage::Format_ARGB32},      {ZGeneralPixelMap::BGRA8, QImage::Format_RGB32},
        {ZGeneralPixelMap::Alpha16, QImage::Format_Grayscale8}, {ZGeneralPixelMap::Alpha16, QImage::Format_Alpha8},
        {ZGeneralPixelMap::BGRA16, QImage::Format_ARGB32},     {ZGeneralPixelMap::BGRA16, QImage::Format_RGB32},
    };
    for (const auto& p : pairs) {
        ZGeneralPixelMap map(7, 5, p.type);
        fill_random(map, 3);
        QImage image(7, 5, p.format);
        image.fill(0);
        ASSERT_TRUE(ZQImageFuncs::prepare_image(map, image));
        EXPECT_EQ(image.format(), p.format);  // a compatible format is kept
        ZQImageFuncs::copy(map, image, ZIntRect());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // Qt's own reading of line 4 - y; ARGB32's pixel() is straight alpha.
                const QRgb q = image.pixel(x, 4 - y);
                if (map.is_grey()) {
                    const int expected = byte_of(map, x, y, 0);
                    EXPECT_EQ(p.format == QImage::Format_Alpha8 ? qAlpha(q) : qGray(q), expected);
                } else {
                    EXPECT_EQ(qBlue(q), byte_of(map, x, y, 0));
                    EXPECT_EQ(qGreen(q), byte_of(map, x, y, 1));
                    EXPECT_EQ(qRed(q), byte_of(map, x, y, 2));
                    if (p.format == QImage::Format_ARGB32) {
                        EXPECT_EQ(qAlpha(q), byte_of(map, x, y, 3));
                    }
                }
            }
        // Back through Qt's conversion: an ARGB32 copy of a BGRA8 map is the map again.
        if (p.type == ZGeneralPixelMap::BGRA8 && p.format == QImage::Format_ARGB32) {
            EXPECT_TRUE(same_pixels(ZGeneralPixelMap(image), map));
        }
    }
    // The same through Qt's premultiplied form: Qt unpremultiplies to the original for
    // opaque pixels only, so compare those.
    ZGeneralPixelMap opaque(4, 3, ZGeneralPixelMap::BGRA8);
    fill_random(opaque, 4);
    opaque.fill_alpha_max();
    const QImage premultiplied = ZQImageFuncs::to_qimage(opaque).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(same_pixels(ZGeneralPixelMap(premultiplied), opaque));

    // Mismatched size or pair reports; a rectangle copies only its columns and rows.
    ReportCapture capture;
    QImage rgb(7, 5, QImage::Format_RGB32);
    ZQImageFuncs::copy(ZGeneralPixelMap(7, 5, ZGeneralPixelMap::Alpha8), rgb, ZIntRect());
    EXPECT_EQ(capture.messages, std::vector<std::string>({"ZQImageFuncs::copy() called with incompatible images"}));
    ZGeneralPixelMap map(4, 3, ZGeneralPixelMap::BGRA8);
    map.fill_pixel(0xFF112233u);
    QImage part(4, 3, QImage::Format_ARGB32);
    part.fill(0);
    ZQImageFuncs::copy(map, part, ZIntRect(1, 0, 9, 1));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(part.pixel(x, y), x >= 1 && y == 2 ? 0xFF112233u : 0u);
}

TEST(ZQImageBridge, ImagesFromMapsAndViews)
{
    ZGeneralPixelMap deep(3, 2, ZGeneralPixelMap::BGRA16);
    deep.fill_pixel(0);
    pixel_map_test::set_sample16(deep, 0, 0, 2, 0x12AB);
    const QImage image = ZQImageFuncs::to_qimage(deep);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(qRed(image.pixel(0, 1)), 0x12);
    EXPECT_TRUE(ZQImageFuncs::to_qimage(ZGeneralPixelMap(2, 2, ZGeneralPixelMap::BGRX8)).isNull());
    EXPECT_EQ(ZQImageFuncs::to_qimage(ZGeneralPixelMap(2, 2, ZGeneralPixelMap::Alpha16)).format(),
              QImage::Format_Grayscale8);

    // Wrapping shares the map's pixels in stored row order.
    ZGeneralPixelMap map(3, 2, ZGeneralPixelMap::BGRA8);
    fill_random(map, 5);
    const QImage wrapped = ZQImageFuncs::wrap_as_qimage(map, true);
    EXPECT_EQ(wrapped.constBits(), map.data);
    EXPECT_EQ(wrapped.pixel(1, 0), *reinterpret_cast<const uint32_t*>(pixel(map, 1, 0)));
    const QImage from_deep = ZQImageFuncs::wrap_as_qimage(ZGeneralPixelMap(map, ZGeneralPixelMap::BGRA16), false);
    EXPECT_EQ(from_deep.format(), QImage::Format_RGB32);
    EXPECT_EQ(qRgb(qRed(from_deep.pixel(2, 1)), 0, 0), qRgb(pixel(map, 2, 1)[2], 0, 0));

    QImage rgb888(2, 2, QImage::Format_RGB888);
    EXPECT_FALSE(ZQImageFuncs::view_of(rgb888).has_pixels());
    QImage null_image;
    EXPECT_TRUE(ZQImageFuncs::prepare_image(map, null_image));
    EXPECT_EQ(null_image.format(), QImage::Format_ARGB32);
    EXPECT_FALSE(ZQImageFuncs::prepare_image(ZGeneralPixelMap(2, 2, ZGeneralPixelMap::BGRA64), null_image));
}

TEST(ZQImageBridge, AlphaFromGreyMapsAndColourFills)
{
    const struct {
        int type;
        int sample;
        double opacity;
        bool invert;
        int expected;
    } cases[] = {
        {ZGeneralPixelMap::Alpha8, 200, 0.5, false, 100},  {ZGeneralPixelMap::Alpha8, 200, 1.0, false, 200},
        {ZGeneralPixelMap::Alpha8, 200, 1.0, true, 55},    {ZGeneralPixelMap::Alpha8, 200, 0.5, true, 27},
        {ZGeneralPixelMap::Alpha8, 200, 0.0, false, 0},    {ZGeneralPixelMap::Alpha8, 200, -1.0, false, 200},
        {ZGeneralPixelMap::Alpha16, 0xC800, 1.0, false, 0xC8}, {ZGeneralPixelMap::Alpha16, 0xC800, 1.0, true, 0x37},
        {ZGeneralPixelMap::Alpha16, 0xC800, 0.5, false, 100},
    };
    for (const auto& c : cases) {
        ZGeneralPixelMap grey(3, 2, c.type);
        grey.fill_rect_16bit(c.type == ZGeneralPixelMap::Alpha16 ? c.sample : c.sample << 8, ZIntRect(0, 0, 3, 2));
        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(0x00102030u);
        ZQImageFuncs::set_alpha(grey, image, c.opacity, c.invert, ZIntRect());
        EXPECT_EQ(image.pixel(2, 1), 0x00102030u | uint32_t(c.expected) << 24) << c.opacity << " " << c.invert;
    }
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(0x80000000u);
    ZQImageFuncs::fill_rgb(image, QColor(1, 2, 3));
    EXPECT_EQ(image.pixel(1, 1), 0x80010203u);
}

TEST(ZQImageBridge, ReadsFilesWrittenByQt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage colour(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            colour.setPixel(x, y, qRgb(40 * x, 60 * y, 7 * x + y));
    QImage grey16(6, 4, QImage::Format_Grayscale16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            reinterpret_cast<uint16_t*>(grey16.scanLine(y))[x] = uint16_t(9000 * x + 1000 * y);
    const QString colour_path = folder.filePath("colour.png"), grey_path = folder.filePath("grey.png");
    ASSERT_TRUE(colour.save(colour_path));
    ASSERT_TRUE(grey16.save(grey_path));

    const QImage read = ZQImageFuncs::read_image(ZFilePath(colour_path));
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), colour);
    const QImage read_grey = ZQImageFuncs::read_image(ZFilePath(grey_path));
    ASSERT_EQ(read_grey.size(), grey16.size());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(qRed(read_grey.pixel(x, y)), (9000 * x + 1000 * y) >> 8);
}

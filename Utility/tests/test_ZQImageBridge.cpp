// The QImage bridge: copies of every compatible pair checked pixel by pixel against Qt's
// own reading of the image (row order, no premultiplication), round trips through Qt's
// conversion, alpha from grey maps, wrapping, reading files written by Qt and conversions
// that stay on the calling thread.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVector>

#include <chrono>
#include <future>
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

// A picture of random pixels of the size and format (an 8-bit one with a grey ramp for
// its colour table).
static QImage random_picture(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    if (format == QImage::Format_Indexed8) {
        QVector<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgba(i, 255 - i, i / 2, 255 - i / 3));
        image.setColorTable(table);
    }
    quint32 state = 12345u;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int i = 0; i < image.bytesPerLine(); ++i) {
            state = state * 1664525u + 1013904223u;
            row[i] = uchar(state >> 24);
        }
    }
    // Premultiplied pixels keep every channel within their alpha.
    if (format == QImage::Format_ARGB32_Premultiplied)
        for (int y = 0; y < height; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = qPremultiply(row[x]);
        }
    return image;
}

// The conversion on the calling thread gives Qt's own conversion pixel for pixel, bands
// and all (pictures far above the size Qt shares out, rows of odd lengths), keeps the
// metadata and leaves the formats with a colour table out.
TEST(ZQImageBridge, ConvertedAsQtConvertsOnTheCallingThread)
{
    const struct {
        QImage::Format from, to;
    } pairs[] = {
        {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32},
        {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied},
        {QImage::Format_RGB32, QImage::Format_ARGB32},
        {QImage::Format_Grayscale8, QImage::Format_ARGB32},
        {QImage::Format_RGB888, QImage::Format_RGB32},
        {QImage::Format_Indexed8, QImage::Format_ARGB32},
        {QImage::Format_ARGB32, QImage::Format_Grayscale8},
    };
    for (const auto& p : pairs)
        for (const QSize size : {QSize(1283, 801), QSize(20000, 3), QSize(7, 5)}) {
            QImage source = random_picture(size.width(), size.height(), p.from);
            source.setDevicePixelRatio(2.0);
            source.setText(QStringLiteral("Made"), QStringLiteral("here"));
            const QImage ours = ZQImageFuncs::converted(source, p.to);
            const QImage qts = source.convertToFormat(p.to);
            ASSERT_EQ(ours.format(), p.to) << p.from << " " << p.to;
            EXPECT_TRUE(ours == qts) << p.from << " to " << p.to << " at " << size.width() << "x" << size.height();
            EXPECT_EQ(ours.devicePixelRatio(), 2.0);
            EXPECT_EQ(ours.text(QStringLiteral("Made")), QStringLiteral("here"));
        }
    const QImage grey = random_picture(300, 300, QImage::Format_Grayscale8);
    EXPECT_TRUE(ZQImageFuncs::converted(grey, QImage::Format_Indexed8).isNull());
    EXPECT_TRUE(ZQImageFuncs::converted(QImage(), QImage::Format_RGB32).isNull());
    // The format it has already: the image itself, sharing its pixels.
    EXPECT_EQ(ZQImageFuncs::converted(grey, QImage::Format_Grayscale8).constBits(), grey.constBits());
}

// Nothing of the conversion goes to Qt's thread pool: with every thread of the pool busy
// until the conversion has ended, it still ends (Qt's own conversion of the same picture
// would wait for the pool).
TEST(ZQImageBridge, ConvertedNeedsNoThreadOfThePool)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads_before = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    std::promise<void> let_go;
    std::shared_future<void> released = let_go.get_future().share();
    std::promise<void> pool_busy;
    pool->start([released, &pool_busy] {
        pool_busy.set_value();
        released.wait();
    });
    pool_busy.get_future().wait();

    const QImage source = random_picture(1280, 800, QImage::Format_ARGB32_Premultiplied);
    QImage result;
    std::future<void> converting = std::async(std::launch::async, [&] {
        result = ZQImageFuncs::converted(source, QImage::Format_RGB32);
    });
    // Generous: the conversion takes milliseconds; a conversion waiting for the pool never ends
    // while the pool is held.
    const bool ended = converting.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    let_go.set_value();
    converting.wait();
    pool->waitForDone();
    pool->setMaxThreadCount(threads_before);
    EXPECT_TRUE(ended) << "the conversion waited for the thread pool";
    EXPECT_TRUE(result == source.convertToFormat(QImage::Format_RGB32));
}

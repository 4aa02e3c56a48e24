// The decoders refuse a picture whose header asks for more than the pixel limit, or (for
// uncompressed TIFF) more bytes than the file holds, before they allocate anything.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <string>

#include <QBuffer>
#include <QImage>
#include <zlib.h>

#include "ImageFileTestSupport.h"
#include "UtilityTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZImageReaderBase.h"
#include "Utility/ImageFiles/ZJpgDataReader.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"
#include "Utility/ImageFiles/ZPngImageReader.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/ImageFiles/ZTiffImageReader.h"

using namespace image_file_test;

namespace {

// Sets the pixel limit for the life of the object.
class PixelLimit
{
public:
    explicit PixelLimit(int64_t pixels) { set_max_image_pixels(pixels); }
    ~PixelLimit() { set_max_image_pixels(0); }
};

void put_be16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void put_be32(Bytes& b, size_t at, uint32_t v)
{
    put_be16(b, at, v >> 16);
    put_be16(b, at + 2, v & 0xFFFF);
}

void put_le32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 16 x 16 grey JPEG whose frame header then states width x height.
Bytes jpeg_claiming(uint32_t width, uint32_t height)
{
    Bytes jpeg = encode_jpeg(test_picture(16, 16, 1), 16, 16, 1);
    size_t sof = 2;
    while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
        ++sof;
    EXPECT_LT(sof + 9, jpeg.size());
    put_be16(jpeg, sof + 5, height);
    put_be16(jpeg, sof + 7, width);
    return jpeg;
}

// A 16 x 16 PNG written by Qt whose header then states width x height (its checksum
// recomputed).
Bytes png_claiming(uint32_t width, uint32_t height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(0x336699);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    Bytes png(data.begin(), data.end());
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, checksum.
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    put_be32(png, 29, uint32_t(crc32(0, png.data() + 12, 17)));
    return png;
}

// A little-endian TIFF written byte by byte: grey, 8 bits, uncompressed, one strip of
// 256 bytes (rows per strip 2^32 - 1: the whole picture), whose tags state width x height.
Bytes tiff_claiming(uint32_t width, uint32_t height)
{
    const uint32_t strip = 256;
    Bytes tiff = {'I', 'I', 42, 0, 0, 0, 0, 0};
    put_le32(tiff, 4, 8 + strip);
    for (uint32_t i = 0; i < strip; ++i)
        tiff.push_back(uint8_t(i));
    struct Entry
    {
        uint16_t tag;
        uint16_t type;  // 3 SHORT, 4 LONG
        uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1},    {262, 3, 1},
                             {273, 4, 8},     {277, 3, 1},      {278, 4, 0xFFFFFFFFu}, {279, 4, strip}};
    tiff.push_back(uint8_t(std::size(entries)));
    tiff.push_back(0);
    for (const Entry& e : entries) {
        const size_t at = tiff.size();
        tiff.resize(at + 12, 0);
        tiff[at] = uint8_t(e.tag);
        tiff[at + 1] = uint8_t(e.tag >> 8);
        tiff[at + 2] = uint8_t(e.type);
        tiff[at + 4] = 1;
        put_le32(tiff, at + 8, e.value);  // a SHORT sits in the first two bytes, little-endian
    }
    tiff.resize(tiff.size() + 4, 0);  // no further directory
    return tiff;
}

}  // namespace

TEST(ImageSizeLimits, SizeCheckFollowsThePixelLimit)
{
    EXPECT_EQ(inq_max_image_pixels(), int64_t(1) << 30);
    EXPECT_TRUE(image_size_fits(32768, 32768, 4));  // exactly 2^30 pixels
    EXPECT_FALSE(image_size_fits(32768, 32769, 1));
    EXPECT_FALSE(image_size_fits(65500, 65500, 4));  // what a JPEG header can ask: 17 GB
    EXPECT_FALSE(image_size_fits(int64_t(1) << 32, 1, 1));
    EXPECT_FALSE(image_size_fits(0, 10, 1));
    {
        PixelLimit limit(100);
        EXPECT_TRUE(image_size_fits(10, 10, 4));
        EXPECT_FALSE(image_size_fits(10, 11, 4));
    }
    EXPECT_EQ(inq_max_image_pixels(), int64_t(1) << 30);
}

TEST(ImageSizeLimits, HeadersAskingForTooManyPixelsAreRefused)
{
    TempFolder folder;
    write_file(folder.path("huge.jpg"), jpeg_claiming(65000, 65000));
    write_file(folder.path("huge.png"), png_claiming(60000, 60000));
    write_file(folder.path("small.jpg"), jpeg_claiming(16, 16));
    write_file(folder.path("small.png"), png_claiming(16, 16));

    std::string text;
    ZJpgImageReader huge_jpeg(folder.file("huge.jpg"));
    EXPECT_EQ(huge_jpeg.inq_attributes()->width, 65000);  // the header alone is read as it is
    EXPECT_EQ(error_code_of([&] { huge_jpeg.read_raster(0, 0); }, &text), ZImageRWError::JPEG_DECODE);
    EXPECT_EQ(text, "Picture too large");
    ZPngImageReader huge_png(folder.file("huge.png"));
    EXPECT_EQ(error_code_of([&] { huge_png.read_pixel_map(0, 0); }, &text), ZImageRWError::PNG_DECODE);
    EXPECT_EQ(text, "Picture too large");

    // The same small files read under the default limit and are refused under a lower one.
    ZJpgImageReader small_jpeg(folder.file("small.jpg"));
    ZPngImageReader small_png(folder.file("small.png"));
    EXPECT_EQ(small_jpeg.read_raster(0, 0)->format.width, 16);
    EXPECT_EQ(small_png.read_raster(0, 0)->format.width, 16);
    PixelLimit limit(255);
    EXPECT_EQ(error_code_of([&] { small_jpeg.read_raster(0, 0); }, &text), ZImageRWError::JPEG_DECODE);
    EXPECT_EQ(error_code_of([&] { small_png.read_raster(0, 0); }, &text), ZImageRWError::PNG_DECODE);
}

TEST(ImageSizeLimits, InMemoryJpegAskingForTooManyPixelsDoesNotOpen)
{
    const Bytes huge = jpeg_claiming(65000, 65000);
    ZJpgDataReader reader(ZByteBuffer(huge.data(), int(huge.size())));
    EXPECT_EQ(reader.inq_width(), 0);
    EXPECT_TRUE(reader.read().is_null());

    const Bytes small = jpeg_claiming(16, 16);
    ZJpgDataReader fits(ZByteBuffer(small.data(), int(small.size())));
    EXPECT_EQ(fits.inq_width(), 16);
    PixelLimit limit(255);
    ZJpgDataReader over(ZByteBuffer(small.data(), int(small.size())));
    EXPECT_EQ(over.inq_width(), 0);
}

TEST(ImageSizeLimits, UncompressedTiffMustFitInItsFile)
{
    TempFolder folder;
    write_file(folder.path("strip.tif"), tiff_claiming(16, 16));
    ZTiffImageReader fits(folder.file("strip.tif"));
    EXPECT_EQ(fits.read_raster(0, 0)->format.height, 16);

    // 900 million pixels are within the limit, but not within a file of 400 bytes.
    write_file(folder.path("large.tif"), tiff_claiming(30000, 30000));
    ZTiffImageReader large(folder.file("large.tif"));
    EXPECT_EQ(large.inq_attributes()->width, 30000);
    std::string text;
    EXPECT_EQ(error_code_of([&] { large.read_raster(0, 0); }, &text), ZImageRWError::TIFF_READ);
    EXPECT_EQ(text, "Picture data larger than the file");
    EXPECT_EQ(error_code_of([&] { large.read_pixel_map(0, 0); }, &text), ZImageRWError::TIFF_READ);
    EXPECT_EQ(text, "Picture data larger than the file");
}

TEST(ImageSizeLimits, TiffWiderThanASigned32BitSizeIsRefused)
{
    TempFolder folder;
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{0x80000000u, 1}, {1, 0x80000000u}}) {
        SCOPED_TRACE(width);
        write_file(folder.path("wide.tif"), tiff_claiming(width, height));
        ZTiffImageReader reader(folder.file("wide.tif"));
        std::string text;
        EXPECT_EQ(error_code_of([&] { reader.read_info(); }, &text), ZImageRWError::TIFF_READ);
        EXPECT_EQ(text, "Picture too large");
        EXPECT_EQ(error_code_of([&] { reader.read_pixel_map(0, 0); }), ZImageRWError::TIFF_READ);
    }
}

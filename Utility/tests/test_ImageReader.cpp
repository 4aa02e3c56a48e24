// The reader framework: choosing a reader by content and name, the error texts, the
// metadata record's rules, and shared rasters.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <lcms2.h>

#include "ImageFileTestSupport.h"
#include "ProfileTestSupport.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZImageReaderBase.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace image_file_test;

namespace {

std::string text_of(const ZUString& s)
{
    return s.to_qstring().toStdString();
}

// The error a call raises; code -1 when it raises none.
template <class F>
ZImageRWError error_of(F&& f)
{
    // Other exception types are not caught. The error is returned by value, so it can be examined
    // after the handler has ended.
    try {
        f();
    } catch (const ZImageRWError& e) {
        return e;
    }
    return ZImageRWError(ZFilePath(), -1);
}

// A complete header whose directory offset, 8, is also the file's length. The type is recognised,
// but there is no directory to open.
const Bytes tiff_be = {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8};
// The signature alone: enough to choose the PNG reader, with nothing after it to decode.
const Bytes png_magic = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// After the 14-byte signature, each resource has a 4-byte mark, a 2-byte id, a 2-byte empty name,
// a 4-byte size and its data, numbers big-endian. The first size therefore starts at 14 + 4 + 2 +
// 2 = 22. break_second spoils the mark of the second resource.
Bytes photoshop_block(const std::vector<std::pair<int, Bytes>>& resources, bool break_second = false)
{
    Bytes b = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
    int index = 0;
    for (const auto& [id, data] : resources) {
        const char* sig = break_second && index == 1 ? "8BIX" : "8BIM";
        b.insert(b.end(), sig, sig + 4);
        b.push_back(uint8_t(id >> 8));
        b.push_back(uint8_t(id));
        b.push_back(0);  // empty name, padded to two bytes
        b.push_back(0);
        const uint32_t n = uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(n >> s));
        b.insert(b.end(), data.begin(), data.end());
        // The stated size leaves out the padding: three bytes of data state 3 and take up 4.
        if (n & 1)
            b.push_back(0);
        ++index;
    }
    return b;
}

// Every profile made here has the same sRGB colours and differs in its description alone, so a
// differing result can come from nothing but that text.
std::shared_ptr<ZICC> described_profile(const char* description)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    // cmsWriteTag stores its own duplicate, so the text can be freed before the profile is saved.
    cmsMLUfree(mlu);
    return std::make_shared<ZICC>(profile_test::saved_profile(p));
}

}  // namespace

TEST(ImageReader, FirstBytesThenExtensionChooseTheReader)
{
    TempFolder folder;
    const Bytes jpeg = encode_jpeg(test_picture(8, 4, 3), 8, 4, 3);
    struct Case
    {
        const char* name;
        Bytes content;   // empty: no file
        int type;        // inq_image_file_type
        int code;        // what read_pixel_map raises; 0: reads
    };
    // Content wins over the name: "jpeg.png" reads as a JPEG. When the bytes are unknown, too few
    // or missing, the extension decides, in either case of letters, and the type by content stays
    // IMAGE_FILE_NONE.
    const Case cases[] = {
        {"jpeg.png", jpeg, IMAGE_FILE_JPEG, 0},
        {"photo.JPEG", Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, IMAGE_FILE_NONE, ZImageRWError::JPEG_DECODE},
        {"big-endian", tiff_be, IMAGE_FILE_TIFF, ZImageRWError::TIFF_OPEN},
        {"png.jpg", png_magic, IMAGE_FILE_PNG, ZImageRWError::PNG_DECODE},
        {"missing.jpg", {}, IMAGE_FILE_NONE, ZImageRWError::JPEG_OPEN},
        {"missing.png", {}, IMAGE_FILE_NONE, ZImageRWError::PNG_OPEN},
        {"missing.TIF", {}, IMAGE_FILE_NONE, ZImageRWError::TIFF_OPEN},
        {"short.tiff", Bytes{'I', 'I', 0x2A}, IMAGE_FILE_NONE, ZImageRWError::TIFF_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.empty())
            write_file(folder.path(c.name), c.content);
        EXPECT_EQ(inq_image_file_type(folder.file(c.name)), c.type);
        ZImageReader reader(folder.file(c.name));
        const ZImageRWError e = error_of([&] { reader.read_pixel_map(0, 0); });
        // The table writes 0 for a successful read, while error_of reports that as -1.
        EXPECT_EQ(e.code, c.code ? c.code : -1) << text_of(e.message());
        // The same reader is used again after a failure; the try variant must give null exactly
        // where the other one raises.
        EXPECT_EQ(reader.try_read_pixel_map(0, 0) == nullptr, c.code != 0);
    }
}

TEST(ImageReader, UnsupportedTypeNamesTheExtension)
{
    TempFolder folder;
    write_file(folder.path("a.gif"), {'G', 'I', 'F', '8', '9', 'a'});
    // Construction alone raises the error; no read is needed.
    const ZImageRWError e = error_of([&] { ZImageReader reader(folder.file("a.gif")); });
    EXPECT_EQ(e.code, ZImageRWError::UNSUPPORTED_TYPE);
    EXPECT_STREQ(e.kind, "IMAGERW");
    EXPECT_STREQ(e.text.inq_text(), "Can not read unsupported image type '.gif'");
    EXPECT_EQ(text_of(e.message()), "ZImageRWError: " + folder.path("a.gif") + ", error: 1, Can not read unsupported image type '.gif'");
    // Without a text, the message stops after the code, with no trailing comma.
    EXPECT_EQ(text_of(ZImageRWError(ZFilePath("/pictures/a.jpg"), 11).message()), "ZImageRWError: /pictures/a.jpg, error: 11");
}

TEST(ImageReader, KnownExtensions)
{
    for (const char* name : {"a.jpg", "b.JPEG", "c.Jpe", "d.tif", "e.TIFF", "f.png"})
        EXPECT_TRUE(is_image_file_extension(ZFilePath(name))) << name;
    // Just the last extension counts, so "b.jpg.txt" and ".png.bak" are refused. The names are
    // judged without any such files existing.
    for (const char* name : {"a.gif", "b.jpg.txt", "c", "d.cr2", ".png.bak"})
        EXPECT_FALSE(is_image_file_extension(ZFilePath(name))) << name;
}

TEST(ImageReader, RecordsAreReadOnFirstUseAndReplacedByEachRead)
{
    TempFolder folder;
    write_file(folder.path("grey.jpg"), encode_jpeg(test_picture(6, 5, 1), 6, 5, 1));
    ZImageReader reader(folder.file("grey.jpg"));
    // Asked for before any read, so the reader has to fetch the record itself.
    const std::shared_ptr<ZImageAttrs> first = reader.inq_attributes();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 6);
    EXPECT_EQ(first->channels, 1);
    EXPECT_EQ(reader.inq_icc_profile(), nullptr);
    auto map = reader.read_pixel_map(0, 0);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->type, ZGeneralPixelMap::Alpha8);
    // The test's shared pointer keeps the first record alive, which also means the new one cannot
    // reuse its address.
    EXPECT_NE(reader.inq_attributes(), first);  // a new record; the old one stays valid
    EXPECT_EQ(first->height, 5);
}

TEST(ImageMetaData, PhotoshopThumbnailsAreDropped)
{
    const Bytes a = {1, 2, 3};
    const Bytes b = {4, 5};
    const Bytes thumb(40, 9);
    // What must remain once resources 1033 and 1036 are gone: 14 + (12 + 4) + (12 + 2) = 44 bytes,
    // the first resource being padded. The 40-byte thumbnail would add 52.
    const Bytes kept = photoshop_block({{1028, a}, {1061, b}});
    struct Case
    {
        const char* name;
        Bytes block;
        Bytes expected;
    };
    // A block that cannot be followed to its end is kept unchanged, thumbnail included. Setting
    // byte 22 to 0x7F turns the size 4 into 0x7F000004, far more than the block holds.
    const Case cases[] = {
        {"thumbnails go", photoshop_block({{1028, a}, {1036, thumb}, {1061, b}}), kept},
        {"old thumbnails go", photoshop_block({{1033, thumb}, {1028, a}, {1061, b}}), kept},
        {"second resource unsigned", photoshop_block({{1028, a}, {1036, thumb}}, true), photoshop_block({{1028, a}, {1036, thumb}}, true)},
        {"size beyond the block", [] { Bytes x = photoshop_block({{1036, Bytes(4, 1)}}); x[22] = 0x7F; return x; }(),
         [] { Bytes x = photoshop_block({{1036, Bytes(4, 1)}}); x[22] = 0x7F; return x; }()},
        {"not photoshop", Bytes{'X', 'M', 'P'}, Bytes{'X', 'M', 'P'}},
    };
    for (const Case& c : cases) {
        auto iptc = std::make_shared<ZData>(c.block.data(), int(c.block.size()));
        ZImageMetaData meta(nullptr, nullptr, iptc, nullptr);
        EXPECT_EQ(Bytes(meta.iptc->bytes.data, meta.iptc->bytes.data + meta.iptc->bytes.size), c.expected) << c.name;
        // The setter must filter just as the constructor does.
        ZImageMetaData later;
        later.set_iptc(std::make_shared<ZData>(c.block.data(), int(c.block.size())));
        EXPECT_EQ(later.iptc->bytes.size, int(c.expected.size())) << c.name;
    }
}

TEST(ImageMetaData, ExifColourSpaceFollowsTheProfile)
{
    ZImageMetaData meta;
    auto exif = std::make_shared<ZExifData>();
    exif->set_colour_space(1);
    meta.set_exif(exif);
    // The record is changed in place: the test sees its own exif object go from 1 to 0.
    EXPECT_EQ(exif->inq_colour_space(), 0);  // no profile
    // The match ignores case and finds sRGB inside a longer text. An Adobe RGB description gives
    // 2, and a profile with neither name gives 0xFFFF, EXIF's value for uncalibrated.
    meta.set_icc_profile(described_profile("my SRGB profile"));
    EXPECT_EQ(exif->inq_colour_space(), 1);
    meta.set_icc_profile(described_profile("Adobe RGB (1998)"));
    EXPECT_EQ(exif->inq_colour_space(), 2);
    meta.set_icc_profile(described_profile("Wide Gamut"));
    EXPECT_EQ(exif->inq_colour_space(), 0xFFFF);
    // The constructor applies the same rule: a fresh record with no colour space set gets 1 from
    // the profile.
    const ZImageMetaData built(nullptr, described_profile("sRGB"), std::make_shared<ZExifData>());
    EXPECT_EQ(built.exif->inq_colour_space(), 1);
    const ZImageMetaData copy(built);
    EXPECT_EQ(copy.exif, built.exif);  // copies share the records
}

TEST(RasterHandle, SharesCopiesAndReleases)
{
    // 3 pixels of 4 bytes make a stride of 12, and two rows make the 24 bytes filled and compared
    // below.
    ZRasterHandle a(ZRasterFormat(3, 2, true));
    ASSERT_FALSE(a.is_null());
    EXPECT_EQ(a->stride, 12);
    EXPECT_EQ(a->bytes_per_pixel, 4);
    std::memset(a->data, 7, 24);
    ZRasterHandle b = a;
    EXPECT_EQ(b.raster, a.raster);
    EXPECT_EQ(a->ref_count, 2);
    // Gives up one share and empties this handle; the raster lives on while b still refers to it.
    release_raster_buffer(a);
    EXPECT_TRUE(a.is_null());
    EXPECT_EQ(b->ref_count, 1);
    EXPECT_EQ(b->data[23], 7);  // the other handle keeps the pixels
    // The count is 1 here, so an assignment that released the old raster before taking the new one
    // would free the pixels it is about to keep.
    b = b;
    EXPECT_EQ(b->ref_count, 1);
    ZRasterHandle deep = b.deep_copy();
    EXPECT_NE(deep->data, b->data);
    EXPECT_EQ(std::memcmp(deep->data, b->data, 24), 0);
    const ZIntRect bounds = b.inq_bounds();
    EXPECT_EQ(bounds.right, 3);
    EXPECT_EQ(bounds.bottom, 2);
}

TEST(RasterHandle, WrapsOrCopiesStridedPixelsAndClearsOnlyPixels)
{
    // Two grey rows of 3 pixels, 5 bytes apart.
    uint8_t pixels[10] = {1, 2, 3, 90, 91, 4, 5, 6, 92, 93};
    {
        ZRasterHandle copy(ZRasterFormat(3, 2, false), false, pixels, 5);
        EXPECT_FALSE(copy->not_owned);
        // The copy is packed: its stride shrinks from 5 to 3, and row 1 starts at byte 3.
        EXPECT_EQ(copy->stride, 3);
        const uint8_t expected[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(std::memcmp(copy->data, expected, 6), 0);
    }
    // Without the extra flag the handle refers to the caller's array, so that array must outlive
    // it.
    ZRasterHandle wrap(ZRasterFormat(3, 2, false), pixels, 5);
    EXPECT_TRUE(wrap->not_owned);
    EXPECT_EQ(wrap->data, pixels);
    wrap.clear();
    const uint8_t cleared[10] = {0, 0, 0, 90, 91, 0, 0, 0, 92, 93};
    EXPECT_EQ(std::memcmp(pixels, cleared, 10), 0);
    // The pixels are a local array, so releasing the handle must not try to free them.
    release_raster_buffer(wrap);
    EXPECT_EQ(pixels[3], 90);  // wrapped pixels are not freed
}

TEST(ImageReader, PixelMapOfAGreyJpegIsBottomUp)
{
    // A grey picture whose top half is dark and bottom half light.
    const int w = 16, h = 16;
    Bytes pixels(size_t(w) * h);
    // Rows 0 to 7 get 20 and rows 8 to 15 get 230. The edge falls between JPEG's 8 x 8 blocks, so
    // each block is flat and the lossy coding stays within the tolerance of 4.
    for (int y = 0; y < h; ++y)
        std::memset(&pixels[size_t(y) * w], y < h / 2 ? 20 : 230, size_t(w));
    TempFolder folder;
    write_file(folder.path("halves.jpg"), encode_jpeg(pixels, w, h, 1));
    ZJpgImageReader reader(folder.file("halves.jpg"));
    auto map = reader.read_pixel_map(0, 0);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->type, ZGeneralPixelMap::Alpha8);
    EXPECT_NEAR(map->row(0)[0], 230, 4);      // row 0: the picture's bottom line
    EXPECT_NEAR(map->row(h - 1)[0], 20, 4);
}

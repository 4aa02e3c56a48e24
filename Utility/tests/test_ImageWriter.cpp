/*
 * Exercises image writers from the arguments they are handed to the files they leave on disk. A
 * stub writer keeps the arguments that write_pixel_map and write_raster_buffer derive from a map
 * or raster, so the hand-over is compared without touching a file. The JPEG, PNG and TIFF writers
 * then run in a temporary folder, where a refusal shows as a ZImageRWError and the folder listing
 * shows what was left behind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QFileInfo>

#include <tiffio.h>

#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "ImageWriteTestSupport.h"

using image_file_test::TempFolder;
using namespace image_write_test;

namespace {

// Records what reaches a writer.
class RecordingWriter : public ZImageWriter
{
public:
    ZString inq_format_name() const override { return ZString("Recording"); }
    bool inq_supports_alpha() const override { return true; }
    void write(const ZFilePath&, uint32_t w, uint32_t h, const void* d, int32_t c, int32_t b, int32_t s) override
    {
        width = w;
        height = h;
        // Just the address is kept, so compare it while the map or raster that owns the pixels is
        // still alive.
        data = d;
        channels = c;
        bits = b;
        stride = s;
    }

    uint32_t width = 0;
    uint32_t height = 0;
    const void* data = nullptr;
    int channels = 0;
    int bits = 0;
    int stride = 0;
};

}  // namespace

TEST(ImageWriter, PixelMapsAndRastersReachTheWriterAsTheyAre)
{
    struct Case
    {
        int type;
        int channels;
        int bits;
    };
    // Each row is a map type with the channels and bits per channel the writer must be told; type
    // 9, for example, has to arrive as 4 channels of 64 bits.
    const Case cases[] = {{0, 1, 8}, {1, 1, 16}, {3, 4, 8}, {4, 4, 16}, {5, 3, 8}, {6, 1, 32}, {9, 4, 64}};
    for (const Case& c : cases) {
        // Width and height differ, so swapping them on the way to the writer would fail.
        const ZGeneralPixelMap map(7, 5, c.type);
        RecordingWriter writer;
        write_pixel_map(writer, ZFilePath("/nowhere/x"), map);
        EXPECT_EQ(writer.width, 7u);
        EXPECT_EQ(writer.height, 5u);
        // The same address, together with the unchanged stride below, rules out a repacked copy of
        // the pixels.
        EXPECT_EQ(writer.data, map.data);
        EXPECT_EQ(writer.channels, c.channels) << "type " << c.type;
        EXPECT_EQ(writer.bits, c.bits) << "type " << c.type;
        EXPECT_EQ(writer.stride, map.stride);
    }

    for (const bool colour : {false, true}) {
        const ZRasterHandle raster(ZRasterFormat(9, 4, colour));
        RecordingWriter writer;
        write_raster_buffer(writer, ZFilePath("/nowhere/x"), *raster);
        EXPECT_EQ(writer.width, 9u);
        EXPECT_EQ(writer.height, 4u);
        // A colour raster counts its fourth byte as a channel, so it arrives as 4 channels, not 3.
        EXPECT_EQ(writer.channels, colour ? 4 : 1);
        EXPECT_EQ(writer.bits, 8);
        EXPECT_EQ(writer.stride, raster->stride);
        EXPECT_EQ(writer.data, raster->data);
    }
}

TEST(ImageWriter, MetadataPartsAreSharedNotCopied)
{
    RecordingWriter writer;
    EXPECT_EQ(writer.inq_icc_profile(), nullptr);
    EXPECT_EQ(writer.inq_exif(), nullptr);
    EXPECT_FALSE(writer.keep_alpha);
    const auto meta = photograph_metadata(large_icc_profile());
    writer.set_meta_data(meta);
    // These comparisons are between pointers, so a writer holding equal copies of the parts would
    // fail.
    EXPECT_EQ(writer.inq_extra_information(), meta->extra_information);
    EXPECT_EQ(writer.inq_icc_profile(), meta->icc_profile);
    EXPECT_EQ(writer.inq_iptc(), meta->iptc);
    EXPECT_EQ(writer.inq_xmp(), meta->xmp);
    EXPECT_EQ(writer.inq_exif(), meta->exif);
    // Dropping the part from the caller's object must show through the writer, so the writer has
    // to look into the shared object and not keep its own reference to each part.
    meta->xmp.reset();
    EXPECT_EQ(writer.inq_xmp(), nullptr);
}

TEST(ImageWriter, FormatNamesAndPixelTypesEveryWriterRefuses)
{
    TempFolder folder;
    ZJpgImageWriter jpeg(90);
    ZPngImageWriter png;
    ZTiffImageWriter tiff(false);
    EXPECT_STREQ(jpeg.inq_format_name().inq_text(), "JPeg");
    EXPECT_STREQ(png.inq_format_name().inq_text(), "Png");
    EXPECT_STREQ(tiff.inq_format_name().inq_text(), "Tiff");
    EXPECT_FALSE(jpeg.inq_supports_alpha());
    EXPECT_TRUE(png.inq_supports_alpha());
    EXPECT_TRUE(tiff.inq_supports_alpha());

    struct Case
    {
        ZImageWriter* writer;
        int type;
        int code;
    };
    // The code depends on the writer as well as the type: BGRX8 gives 2 from JPEG and PNG but 18
    // from TIFF, while Packed16 gives 3 from all three.
    const Case cases[] = {
        {&jpeg, ZGeneralPixelMap::Packed16, 3}, {&png, ZGeneralPixelMap::Packed16, 3},
        {&tiff, ZGeneralPixelMap::Packed16, 3}, {&jpeg, ZGeneralPixelMap::BGRX8, 2},
        {&png, ZGeneralPixelMap::BGRX8, 2},     {&tiff, ZGeneralPixelMap::BGRX8, 18},
        {&jpeg, ZGeneralPixelMap::Alpha32, 2},  {&png, ZGeneralPixelMap::BGRA64, 2},
        {&tiff, ZGeneralPixelMap::Alpha64, 2},
    };
    for (const Case& c : cases) {
        const ZGeneralPixelMap map(4, 4, c.type);
        try {
            write_pixel_map(*c.writer, folder.file("refused.img"), map);
            // Reached when nothing was thrown; it records the failure and lets the remaining cases
            // run.
            ADD_FAILURE() << "no ZImageRWError";
        } catch (const ZImageRWError& e) {
            EXPECT_EQ(e.code, c.code) << c.writer->inq_format_name().inq_text() << " type " << c.type;
            EXPECT_STREQ(e.kind, "IMAGERW");
            EXPECT_EQ(e.path.inq_full_path().to_qstring().toStdString(), folder.path("refused.img"));
        }
    }
    // A refusal has to come before any output is created, otherwise refused.img or a partial file
    // would be listed here.
    EXPECT_TRUE(folder_entries(folder.path("")).isEmpty());
}

// may_replace is asked once the new file is written whole, before it takes the old file's
// place: refused, the old file stays byte for byte, nothing is left beside it and the write
// raises "cancelled"; allowed, the new file is in place. Every format, the TIFF file with
// EXIF data (merged into a second file) too.
TEST(ImageWriter, RefusedReplacementLeavesTheOldFileAndNothingBeside)
{
    TempFolder folder;
    const auto map = make_map(40, 30, ZGeneralPixelMap::BGRA8);
    ZJpgImageWriter jpeg(90);
    ZPngImageWriter png;
    ZPngImageWriter fast_png;
    fast_png.parallel_deflate_level = 3;
    ZTiffImageWriter tiff(false);
    ZTiffImageWriter exif_tiff(true);
    auto meta = std::make_shared<ZImageMetaData>();
    meta->exif = camera_exif();
    exif_tiff.set_meta_data(meta);
    const struct
    {
        ZImageWriter* writer;
        const char* name;
    } cases[] = {{&jpeg, "a.jpg"}, {&png, "a.png"}, {&fast_png, "b.png"}, {&tiff, "a.tif"}, {&exif_tiff, "b.tif"}};
    // Three bytes that none of the formats could produce, so comparing contents tells the old file
    // from a new one.
    const Bytes old = {'o', 'l', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path(c.name);
        image_file_test::write_file(path, old);
        int asked = 0;
        // The callback refers to locals of this loop pass, so it must not be called once the pass
        // is over.
        c.writer->may_replace = [&] {
            ++asked;
            // Asked once the new file is whole: only the old file has the name.
            EXPECT_EQ(image_file_test::read_file(path), old);
            return false;
        };
        const ZImageRWError e = expect_write_error(*c.writer, ZFilePath(path.c_str()), *map);
        EXPECT_STREQ(e.text.inq_text(), "cancelled");
        EXPECT_GE(asked, 1);
        EXPECT_EQ(image_file_test::read_file(path), old);
        // filter keeps entries that contain the name, so a leftover such as a.jpg.tmp would
        // lengthen the list.
        EXPECT_EQ(folder_entries(folder.path("")).filter(QString::fromLatin1(c.name)),
                  QStringList{QString::fromLatin1(c.name)});

        asked = 0;
        // Counts and allows in one step: the incremented value is at least 1, so the answer is
        // true.
        c.writer->may_replace = [&] { return ++asked > 0; };
        write_pixel_map(*c.writer, ZFilePath(path.c_str()), *map);
        EXPECT_GE(asked, 1);
        EXPECT_NE(image_file_test::read_file(path), old);
        EXPECT_EQ(folder_entries(folder.path("")).filter(QString::fromLatin1(c.name)),
                  QStringList{QString::fromLatin1(c.name)});
    }
}

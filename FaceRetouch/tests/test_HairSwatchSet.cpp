// Hair swatch set: folders written here with the JPEG and TIFF writers; which numbers load
// (both files present, 0 .. 49, unreadable files skipped), their order, the preview's
// border of zero pixels, and the one scan per set.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

#include "FaceRetouch/Looks/HairSwatchSet.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageWriter.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Blue grows with x and green with y, while red is base everywhere. A flat red survives JPEG
// compression closely enough to identify the picture afterwards.
ZGeneralPixelMap picture(int w, int h, int base)
{
    ZGeneralPixelMap map(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = map.row(y) + 4 * x;
            p[0] = uint8_t(base + x);
            p[1] = uint8_t(base + y);
            p[2] = uint8_t(base);
            p[3] = 255;
        }
    return map;
}

void write_preview(const QTemporaryDir& dir, int n)
{
    ZJpgImageWriter writer(95);
    write_pixel_map(writer, ZFilePath(dir.filePath(QString("hair%1_swatch.jpg").arg(n))), picture(12, 8, 40 + n));
}

// The width carries the number: swatch 7 is 27 pixels wide, so a loaded texture shows which file
// it came from.
void write_texture(const QTemporaryDir& dir, int n)
{
    ZTiffImageWriter writer(false);
    write_pixel_map(writer, ZFilePath(dir.filePath(QString("hair%1.tif").arg(n))), picture(20 + n, 16, 60 + n));
}

// The length is given because the text holds a zero byte, at which a plain C string would end. A
// failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
void write_garbage(const QTemporaryDir& dir, const QString& name)
{
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("II*\0garbage that is no TIFF", 27);
}

TEST(HairSwatchSet, WhichSwatchesLoad)
{
    struct Case {
        const char* what;
        std::vector<int> previews, textures, garbage_textures;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"swatch 3 alone", {3}, {3}, {}, {3}},
        {"in increasing order, gaps allowed", {7, 2, 49}, {49, 2, 7}, {}, {2, 7, 49}},
        {"50 and above never", {50, 51, 0}, {50, 51, 0}, {}, {0}},
        {"texture without preview and the reverse", {4}, {5}, {}, {}},
        {"an unreadable texture skips its number", {1, 6}, {6}, {1}, {6}},
        {"an empty folder", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (int n : c.previews)
            write_preview(dir, n);
        for (int n : c.textures)
            write_texture(dir, n);
        for (int n : c.garbage_textures)
            write_garbage(dir, QString("hair%1.tif").arg(n));
        // A set scans one folder only, so each case needs a new one.
        HairSwatchSet set;
        set.load_hair_swatches(dir.path());
        // Holds for the empty folder too: loaded means that the scan was done, not that anything
        // was found.
        EXPECT_TRUE(set.is_loaded());
        ASSERT_EQ(set.inq_texture_count(), int(c.expected.size()));
        for (int i = 0; i < set.inq_texture_count(); ++i) {
            const int n = c.expected[size_t(i)];
            // The index is a position in the loaded list, not the file's number: with 2, 7 and 49
            // present, index 1 gives 7.
            EXPECT_EQ(set.inq_number(i), n);
            ASSERT_TRUE(set.inq_texture(i));
            EXPECT_EQ(set.inq_texture(i)->width, 20 + n);
            EXPECT_EQ(set.inq_texture(i)->height, 16);
            const auto preview = set.inq_preview(i);
            ASSERT_TRUE(preview);
            // Two border pixels on each side of the 12 x 8 picture. The loop below checks the top
            // and bottom two rows over the full width.
            EXPECT_EQ(preview->width, 12 + 4);
            EXPECT_EQ(preview->height, 8 + 4);
            for (int x = 0; x < preview->width; ++x)
                for (int y : {0, 1, preview->height - 2, preview->height - 1})
                    for (int k = 0; k < preview->bytes_per_pixel; ++k)
                        ASSERT_EQ(preview->row(y)[x * preview->bytes_per_pixel + k], 0);
            // Pixel (4, 4) is (2, 2) of the picture once the border is taken off. The tolerance of
            // 3 allows for JPEG loss.
            EXPECT_NEAR(preview->row(4)[4 * 4 + 2], 40 + n, 3);  // red of an inner pixel
        }
        // Indices on either side of the valid range give an empty pointer. In the cases that load
        // nothing, the second one is index 0.
        EXPECT_FALSE(set.inq_texture(-1));
        EXPECT_FALSE(set.inq_texture(set.inq_texture_count()));
    }
}

TEST(HairSwatchSet, ScansOnce)
{
    QTemporaryDir empty, full;
    write_preview(full, 3);
    write_texture(full, 3);
    HairSwatchSet set;
    set.load_hair_swatches(empty.path());
    EXPECT_EQ(set.inq_texture_count(), 0);
    set.load_hair_swatches(full.path());
    EXPECT_EQ(set.inq_texture_count(), 0);
    // A fresh set loads the same folder, which shows that the zero above comes from the earlier
    // scan and not from the files.
    HairSwatchSet other;
    other.load_hair_swatches(full.path());
    EXPECT_EQ(other.inq_texture_count(), 1);
}

} // namespace

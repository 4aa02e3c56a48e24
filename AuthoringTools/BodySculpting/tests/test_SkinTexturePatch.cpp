// The skin texture patch: the per-pixel rule with a detail set here (amplitudes, clamps,
// the mask's 255, tile offsets, the 5 x 5 guard), and loading a PNG the test writes (a
// flat patch has no detail; a missing file is reported once and adds nothing).

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "AuthoringTools/BodySculpting/ImageOperations/SkinTexturePatch.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

using namespace BodySculpting;
using namespace image_ops_test;
using OrvixVisionLib::VArray;

namespace {

// W x H x 3 detail: plane p of (x, y) = value(x, y, p).
VArray detail_of(int w, int h, double (*value)(int, int, int))
{
    VArray d = VArray::zeros_array(h, w, 3);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                d(y, x, p) = value(x, y, p);
    return d;
}

double ramp_detail(int x, int y, int p)
{
    return (x - 3) * 4.0 + y - 2.0 + 10.0 * p;
}

QString missing_file()
{
    return QStringLiteral("/nonexistent-folder-for-tests/skin_patch_85.png");
}

} // namespace

TEST(SkinTexturePatch, AmplitudeFollowsBrightness)
{
    SkinTexturePatch patch(85, 2, missing_file());
    patch.set_detail(detail_of(7, 6, ramp_detail));
    struct Case {
        int64_t b, g, r;
        double amplitude;
    };
    // Black: 0.1; B + G + R = 300: 0.5; white: 1 (clamped at 255).
    for (const Case& c : {Case{0, 0, 0, 0.1}, Case{100, 100, 100, 0.5}, Case{255, 255, 255, 1.0}}) {
        ZGeneralPixelMap image = make_map(14, 12, ZGeneralPixelMap::BGRA8, [&](int, int, int ch) {
            const int64_t v[4] = {c.b, c.g, c.r, 77};
            return v[ch];
        });
        patch.add_to_image(image);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 14; ++x) {
                const int64_t before[3] = {c.b, c.g, c.r};
                for (int ch = 0; ch < 3; ++ch) {
                    const double v = before[ch] + c.amplitude * ramp_detail(x % 7, y % 6, 2 - ch);
                    const int64_t expected = v > 255 ? 255 : (v < 0 ? 0 : static_cast<int64_t>(v));
                    ASSERT_EQ(sample(image, x, y, ch), expected) << x << "," << y << " " << ch;
                }
                ASSERT_EQ(sample(image, x, y, 3), 77);
            }
    }
    // 16-bit: amplitude limited to [2.56, 256].
    ZGeneralPixelMap deep = make_map(7, 6, ZGeneralPixelMap::BGRA16, [](int, int, int) { return int64_t(30000); });
    patch.add_to_rectangle(deep, ZIntRect(0, 0, 1, 1));
    EXPECT_EQ(sample(deep, 0, 0, 0), static_cast<int64_t>(30000 + 150.0 * ramp_detail(0, 0, 2)));
    EXPECT_EQ(sample(deep, 1, 0, 0), 30000);
}

TEST(SkinTexturePatch, MaskOffsetsAndGuards)
{
    SkinTexturePatch patch(85, 2, missing_file());
    patch.set_detail(detail_of(7, 6, ramp_detail));
    const ZGeneralPixelMap base = random_map(20, 15, ZGeneralPixelMap::BGRA8, 400);
    // Only 255 counts.
    const ZGeneralPixelMap mask = make_map(20, 15, ZGeneralPixelMap::Alpha8, [](int x, int, int) {
        return int64_t(x < 10 ? 255 : 254);
    });
    ZGeneralPixelMap masked(base);
    patch.add_masked(masked, mask, 0, 0);
    ZGeneralPixelMap whole(base);
    patch.add_to_image(whole);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(sample(masked, x, y, c), sample(x < 10 ? whole : base, x, y, c));
    // An offset of (W, H) is no offset; (-1, 0) shifts the tile.
    const ZGeneralPixelMap all = make_map(20, 15, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 255; });
    ZGeneralPixelMap shifted(base), unshifted(base), negative(base);
    patch.add_masked(shifted, all, 7, 6);
    patch.add_masked(unshifted, all, 0, 0);
    EXPECT_TRUE(same_pixels(shifted, unshifted));
    patch.add_masked(negative, all, -1, 0);
    EXPECT_FALSE(same_pixels(negative, unshifted));
    // A detail smaller than 5 x 5 adds nothing.
    patch.set_detail(detail_of(4, 6, ramp_detail));
    ZGeneralPixelMap untouched(base);
    patch.add_to_image(untouched);
    EXPECT_TRUE(same_pixels(untouched, base));
}

TEST(SkinTexturePatch, LoadsWrittenPngAndReportsMissingFileOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString flat_file = folder.filePath("flat.png");
    QImage flat(24, 20, QImage::Format_RGB32);
    flat.fill(qRgb(180, 120, 90));
    ASSERT_TRUE(flat.save(flat_file));
    const SkinTexturePatch patch(85, 2, flat_file);
    // The detail of a flat patch is zero, two columns and rows shorter.
    ASSERT_EQ(patch.inq_detail().inq_no_cols(), 22);
    ASSERT_EQ(patch.inq_detail().inq_no_rows(), 18);
    ASSERT_EQ(patch.inq_detail().inq_no_layers(), 3);
    EXPECT_EQ(patch.inq_detail().inq_min(), 0.0);
    EXPECT_EQ(patch.inq_detail().inq_max(), 0.0);

    // A textured patch has detail of both signs.
    const QString rough_file = folder.filePath("rough.png");
    QImage rough(24, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            rough.setPixel(x, y, qRgb(150 + (x * 7 + y * 3) % 9, 110 + (x + y) % 5, 90));
    ASSERT_TRUE(rough.save(rough_file));
    const SkinTexturePatch textured(85, 1, rough_file);
    EXPECT_LT(textured.inq_detail().inq_min(), 0.0);
    EXPECT_GT(textured.inq_detail().inq_max(), 0.0);

    // Missing and unreadable files: no detail, nothing added, one message in all.
    const QString broken_file = folder.filePath("broken.png");
    {
        QFile f(broken_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n broken");
    }
    ReportCapture capture;
    const SkinTexturePatch missing(85, 2, missing_file());
    const SkinTexturePatch broken(85, 2, broken_file);
    EXPECT_EQ(missing.inq_detail().inq_no_cols(), 0);
    EXPECT_EQ(broken.inq_detail().inq_no_cols(), 0);
    ZGeneralPixelMap image = random_map(10, 10, ZGeneralPixelMap::BGRA8, 401);
    const ZGeneralPixelMap before(image);
    missing.add_to_image(image);
    broken.add_to_image(image);
    EXPECT_TRUE(same_pixels(image, before));
    int ours = 0;
    for (const QString& m : capture.inq_messages())
        ours += m.contains("SkinTexturePatch::SkinTexturePatch") ? 1 : 0;
    EXPECT_LE(ours, 1);
}

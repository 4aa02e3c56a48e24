/*
 * Checks how a skin texture picture is fitted to a photograph. Synthetic photos, masks and PNG
 * textures are built first, and a plain loop recomputes the detail statistics that the engine must
 * reproduce exactly. The order of calls matters: set_file loads a texture, match_photo or
 * prepare_tile gathers the photograph's difference histograms within the mask, and prepare_tile
 * also remaps the texture and scales a tile from it. The statistics outlive a change of texture,
 * while the matched state does not, and the last tests depend on that split.
 */
#include "FaceRetouch/Engine/B3SkinTexture.h"

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Skin with noise: channel values around (150, 170, 210), the red noise wide enough that
// some differences from the blurred copy reach 32 and more.
ZGeneralPixelMap make_photo(int w, int h, bool sixteen)
{
    ZGeneralPixelMap map(w, h, sixteen ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    // The fixed seed makes each call give the same noise, so the 8-bit and 16-bit photos show the
    // same picture.
    uint32_t s = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v[4];
            for (int c = 0; c < 3; ++c) {
                s = s * 214013u + 2531011u;
                // Red noise runs from -45 to 44, blue and green from -15 to 14. Around the bases
                // below, red stays within 155 to 244, so the clamp cuts nothing.
                const int noise = int((s >> 16) & 0x7FFF) % (c == 2 ? 90 : 30) - (c == 2 ? 45 : 15);
                v[c] = std::clamp((c == 0 ? 150 : c == 1 ? 170 : 200) + noise, 0, 255);
            }
            v[3] = 255;
            for (int c = 0; c < 4; ++c) {
                // Multiplying by 257 repeats the byte in both halves (200 becomes 51400, or 200 x
                // 256 + 200), so the high byte gives the 8-bit value back.
                if (sixteen)
                    reinterpret_cast<uint16_t*>(map.row(y))[x * 4 + c] = uint16_t(v[c] * 257);
                else
                    map.row(y)[x * 4 + c] = uint8_t(v[c]);
            }
        }
    return map;
}

// Skin band in the middle block, other weights around it.
ZGeneralPixelMap make_mask(int w, int h, bool sixteen)
{
    ZGeneralPixelMap mask(w, h, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The surrounding weights 140 and 60 both lie outside the band 122 to 132 that the
            // statistics accept, so only the middle block counts as skin. For 60 x 50 that block
            // is 43 x 37 = 1591 pixels.
            const int v8 = (x > 8 && x < w - 8 && y > 6 && y < h - 6) ? 127 : (x % 3 == 0 ? 140 : 60);
            if (sixteen)
                reinterpret_cast<uint16_t*>(mask.row(y))[x] = uint16_t(v8 == 127 ? 32767 : v8 * 257);
            else
                mask.row(y)[x] = uint8_t(v8);
        }
    return mask;
}

// A texture picture written as PNG (exact values), returning its path.
ZFilePath write_texture(const QTemporaryDir& dir, const char* name, int w, int h, int base)
{
    ZGeneralPixelMap map(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = map.row(y) + 4 * x;
            // With the largest base used, 120, the highest value is 120 + 20 + 49 = 189, so no
            // channel wraps.
            p[0] = uint8_t(base + (x * 7 + y * 3) % 40);
            p[1] = uint8_t(base + 10 + (x * 5 + y * 11) % 30);
            p[2] = uint8_t(base + 20 + (x * 3 + y * 13) % 50);
            p[3] = 255;
        }
    const QString file = dir.filePath(name);
    EXPECT_TRUE(ZQImageFuncs::to_qimage(map).save(file, "PNG"));
    return ZFilePath(file);
}

// Bin 128 stands for no difference from the blurred copy. A single count serves all three channels
// because an accepted pixel adds one entry to each.
struct Histograms
{
    uint32_t h[3][256] = {};
    uint32_t count = 0;
};

// The detail statistics straight from their definition.
Histograms reference_statistics(const ZGeneralPixelMap& photo8, const ZGeneralPixelMap& mask8, double scale)
{
    Histograms r;
    for (int i = 0; i <= 24; ++i) {
        // Integer division gives 8, 7, 5, 3, 2, 1, 1, 1 for i = 0 to 7 and zero from i = 8 on (64
        // / 72). The bins take v on both sides but the count takes it once per i, so the prior
        // adds 48 to each channel's bins and 28 to the count.
        const uint32_t v = 64 / (i * i + 8);
        for (auto& c : r.h) {
            c[128 + i] += v;
            if (i)
                c[128 - i] += v;
        }
        r.count += v;
    }
    const ZIntRect region = inq_weight_rect(mask8, 0.9);
    // The crop comes before the blur, so pixels outside the rectangle cannot reach the blurred
    // values near its border. Blurring the whole photo first would give other differences there.
    ZGeneralPixelMap sharp(photo8, region);
    ZGeneralPixelMap blurred(sharp);
    BodySculpting::PixelMapBlur(blurred).blur_int(int(0.2 * scale), false);
    for (int y = 0; y < sharp.height; ++y)
        for (int x = 0; x < sharp.width; ++x) {
            // The crop starts at the region's corner while the mask is still full size, hence the
            // offsets.
            const int m = mask8.row(y + region.top)[x + region.left];
            if (m < 122 || m > 132)
                continue;
            const uint8_t* p = sharp.row(y) + 4 * x;
            const uint8_t* b = blurred.row(y) + 4 * x;
            const int d2 = p[2] - b[2];
            // Red alone decides whether a pixel counts, and a rejected one is dropped from all
            // three channels.
            if (std::abs(d2) >= 32)
                continue;
            // Blue and green differences are not limited by the red test, so they need the clamp.
            // Red needs none, as its bin lies between 97 and 159.
            for (int c = 0; c < 2; ++c)
                ++r.h[c][std::clamp(p[c] - b[c] + 128, 0, 255)];
            ++r.h[2][d2 + 128];
            ++r.count;
        }
    // Each channel loses t entries from either end, emptying the outermost bins first. A count of
    // 1200 gives t = 40 and leaves 1120; below 30 nothing is cut.
    const uint32_t t = r.count / 30;
    for (auto& c : r.h) {
        uint32_t left = t;
        for (int i = 0; i < 255 && left; ++i) {
            const uint32_t k = std::min(left, c[i]);
            c[i] -= k;
            left -= k;
        }
        left = t;
        for (int i = 255; i >= 0 && left; --i) {
            const uint32_t k = std::min(left, c[i]);
            c[i] -= k;
            left -= k;
        }
    }
    // Lowered only once, after the loop, because the count is shared by the channels and each of
    // them lost the same 2 x t.
    r.count -= 2 * t;
    return r;
}

}  // namespace

TEST(B3SkinTexture, WeightRectTrimsFivePercentFromEachSide)
{
    // One column of weight per x (weight x + 1 in every row): the trimmed columns are those
    // whose running sum stays within 5 % of the total from either end.
    ZGeneralPixelMap mask(20, 4, ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 20; ++x)
            mask.row(y)[x] = uint8_t(x + 1);
    const ZIntRect r = inq_weight_rect(mask, 0.9);
    // Total per row 210, whole 840, cut 42: columns 0..4 sum 4 x 15 = 60 > 42, so 0..3 go
    // (4 x 10 = 40 <= 42); from the right column 19 alone is 80 > 42: nothing goes.
    EXPECT_EQ(4, r.left);
    EXPECT_EQ(20, r.right);
    // Each row weighs 210, more than the cut of 42, so no row goes from the top or the bottom.
    // Right and bottom are exclusive, hence 20 and 4 for the untrimmed sides.
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(4, r.bottom);
    mask.clear();
    // With no weight at all the result is an empty rectangle, not the whole mask.
    EXPECT_TRUE(inq_weight_rect(mask, 0.9).is_empty());
}

TEST(B3SkinTexture, MissingAndBrokenFilesThrow)
{
    QTemporaryDir dir;
    B3SkinTexture texture;
    try {
        texture.set_file(ZFilePath());
        // FAIL returns from the test, so a call that does not throw ends it here. The code is 0
        // for an empty path as well as an absent file, and 3 for a file that exists but cannot be
        // decoded.
        FAIL();
    } catch (const ZFileException& e) {
        EXPECT_EQ(0, e.code);
    }
    try {
        texture.set_file(ZFilePath(dir.filePath("absent.jpg")));
        FAIL();
    } catch (const ZFileException& e) {
        EXPECT_EQ(0, e.code);
    }
    QFile broken(dir.filePath("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\xFF\xD8\xFF\xE0 not a picture at all");
    // Closing writes out the buffered bytes before the texture reads the file.
    broken.close();
    try {
        texture.set_file(ZFilePath(dir.filePath("broken.jpg")));
        FAIL();
    } catch (const ZFileException& e) {
        EXPECT_EQ(3, e.code);
    }
    // The same object went through all three failures, so none of them may leave a partly loaded
    // picture behind.
    EXPECT_EQ(nullptr, texture.inq_texture());
    EXPECT_EQ(nullptr, texture.inq_tile());
    EXPECT_STREQ("Img0087.jpg", default_skin_texture_name());
}

TEST(B3SkinTexture, WithoutSkinOnlyThePriorIsCounted)
{
    QTemporaryDir dir;
    B3SkinTexture texture;
    texture.set_file(write_texture(dir, "t.png", 40, 30, 80));
    const ZGeneralPixelMap photo = make_photo(48, 40, false);
    ZGeneralPixelMap mask(48, 40, ZGeneralPixelMap::Alpha8);
    // A weight of 60 is outside the accepted band everywhere, so no pixel of the photo is counted.
    mask.fill(60);
    texture.match_photo(20.0, photo, mask, false);
    ASSERT_TRUE(texture.is_statistics_ready());
    // 28 prior counts; t = 0 trims nothing.
    EXPECT_EQ(28u, texture.inq_detail_count());
    const uint32_t prior[8] = {8, 7, 5, 3, 2, 1, 1, 1};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(prior[i], texture.inq_detail_histogram(c)[128 + i]);
            EXPECT_EQ(prior[i], texture.inq_detail_histogram(c)[128 - i]);
        }
        // Eight steps from the centre the prior is 64 / 72 = 0, so bins 120 and 136 are the first
        // empty ones.
        EXPECT_EQ(0u, texture.inq_detail_histogram(c)[120]);
        EXPECT_EQ(0u, texture.inq_detail_histogram(c)[136]);
    }
}

TEST(B3SkinTexture, DetailStatisticsMatchAPlainLoopIn8And16Bits)
{
    QTemporaryDir dir;
    const ZFilePath file = write_texture(dir, "t.png", 64, 48, 60);
    const double scale = 16.0;  // blur radius 3
    const ZGeneralPixelMap photo8 = make_photo(60, 50, false);
    const ZGeneralPixelMap mask8 = make_mask(60, 50, false);
    const Histograms expected = reference_statistics(photo8, mask8, scale);
    // Guards against a hollow match: the prior alone would give 28, so a count above 1000 shows
    // that skin pixels were really measured.
    EXPECT_GT(expected.count, 1000u);
    for (const bool sixteen : {false, true}) {
        B3SkinTexture texture;
        texture.set_file(file);
        // The photo and mask are temporaries that die with this statement, so the histograms read
        // below must be held by the texture itself.
        texture.match_photo(scale, make_photo(60, 50, sixteen), make_mask(60, 50, sixteen), false);
        EXPECT_EQ(expected.count, texture.inq_detail_count()) << sixteen;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(0, std::memcmp(expected.h[c], texture.inq_detail_histogram(c), sizeof(expected.h[c])))
                << "channel " << c << " sixteen " << sixteen;
    }
}

TEST(B3SkinTexture, MatchingKeepsTheTextureOrderAndTakesThePhotoDistribution)
{
    QTemporaryDir dir;
    B3SkinTexture texture;
    texture.set_file(write_texture(dir, "t.png", 64, 48, 60));
    // Matching rewrites the loaded texture in place, so the values from before must be copied now.
    const ZGeneralPixelMap original(*texture.inq_texture());
    const ZGeneralPixelMap photo = make_photo(60, 50, false);
    const ZGeneralPixelMap mask = make_mask(60, 50, false);
    texture.prepare_tile(0, 16.0, photo, mask);
    ASSERT_TRUE(texture.is_matched());
    const ZGeneralPixelMap& matched = *texture.inq_texture();
    // The remapping is one non-decreasing table per channel.
    for (int c = 0; c < 3; ++c) {
        int table[256];
        // The mark -1 means that the value does not occur in the original. The order check below
        // skips such entries, as nothing is known about their mapping.
        std::fill(table, table + 256, -1);
        double mean = 0.0, detail_mean = 0.0;
        for (int y = 0; y < original.height; ++y)
            for (int x = 0; x < original.width; ++x) {
                const int before = original.row(y)[x * 4 + c];
                const int after = matched.row(y)[x * 4 + c];
                // Equal values must map to equal results wherever they stand in the picture, which
                // is what makes the remapping a table.
                ASSERT_TRUE(table[before] == -1 || table[before] == after);
                table[before] = after;
                mean += after;
            }
        int last = -1;
        for (int v = 0; v < 256; ++v)
            if (table[v] >= 0) {
                EXPECT_GE(table[v], last);
                last = table[v];
            }
        mean /= double(original.width) * original.height;
        for (int i = 0; i < 256; ++i)
            detail_mean += double(i) * texture.inq_detail_histogram(c)[i];
        // The bins hold 20 entries more than the count, because the prior is counted once per
        // pair. This lifts the mean by 20 x 128 / 1000, about 2.6, at a count of 1000, which the
        // tolerance of 6 has to cover.
        detail_mean /= texture.inq_detail_count();
        // The texture's values now spread like the photograph's detail around 128.
        EXPECT_NEAR(detail_mean, mean, 6.0) << c;
    }
    // The tile: trunc(10 x 16) = 160 pixels, halved by a level shift of 1.
    ASSERT_NE(nullptr, texture.inq_tile());
    EXPECT_EQ(160, texture.inq_tile()->width);
    // The reference above follows the texture's live pixels, so a copy is needed to show that
    // later tiles leave them alone.
    const ZGeneralPixelMap matched_copy(matched);
    texture.prepare_tile(1, 16.0, photo, mask);
    EXPECT_EQ(80, texture.inq_tile()->width);
    EXPECT_EQ(80, texture.inq_tile()->height);
    // Another scale rebuilds the tile without matching again.
    texture.prepare_tile(0, 3.0, photo, mask);
    EXPECT_EQ(30, texture.inq_tile()->width);
    EXPECT_EQ(0, std::memcmp(matched_copy.data, texture.inq_texture()->data, size_t(matched.height) * matched.stride));
    texture.free_tile();
    EXPECT_EQ(nullptr, texture.inq_tile());
}

TEST(B3SkinTexture, AnotherTextureKeepsThePhotoStatistics)
{
    QTemporaryDir dir;
    B3SkinTexture texture;
    texture.set_file(write_texture(dir, "a.png", 40, 40, 60));
    const ZGeneralPixelMap photo = make_photo(60, 50, false);
    texture.prepare_tile(0, 16.0, photo, make_mask(60, 50, false));
    const uint32_t count = texture.inq_detail_count();
    uint32_t first[256];
    // Copied out because the histogram belongs to the texture object, which is about to load
    // another file.
    std::memcpy(first, texture.inq_detail_histogram(0), sizeof(first));
    texture.set_file(write_texture(dir, "b.png", 50, 30, 120));
    // A new picture has not been remapped yet, but the photograph's statistics do not depend on it
    // and stay valid.
    EXPECT_FALSE(texture.is_matched());
    EXPECT_TRUE(texture.is_statistics_ready());
    // A different photograph and mask now: the statistics are not measured again.
    ZGeneralPixelMap other_mask(60, 50, ZGeneralPixelMap::Alpha8);
    // This mask has no skin, so measuring again would leave only the 28 prior counts. The
    // unchanged count and histogram below therefore show that the stored statistics were used.
    other_mask.fill(60);
    texture.prepare_tile(0, 16.0, photo, other_mask);
    EXPECT_TRUE(texture.is_matched());
    EXPECT_EQ(count, texture.inq_detail_count());
    EXPECT_EQ(0, std::memcmp(first, texture.inq_detail_histogram(0), sizeof(first)));
}

/*
 * Exercises the engine's helper steps on small inputs without a drawn face: mesh mapping, band
 * rectangles, channel scaling, eye pictures, brightening and the mask brush. Inputs are built in
 * memory or written as PNGs to a temporary folder, and no engine is shared between tests. The
 * engine tests follow one order: hand over the picture, regions or settings, call the prepare,
 * compute or apply step, then read the outcome through the inq_ methods or from the pixel map
 * passed in. Expected values are worked out by hand, by a plain loop, or by calling the
 * brightening driver directly with the same inputs.
 */
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3PassHelpers.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Engine/B3MaskBrush.h"
#include "FaceRetouch/Engine/B3SkinTexture.h"
#include "FaceRetouch/Engine/B3TextureOverlay.h"
#include "FaceRetouch/Engine/B3ToneTable.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/BrightenCurve.h"

#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Mesh corners are given flat as x, y pairs, so point n takes elements 2n and 2n + 1.
ZVector points(std::initializer_list<double> values)
{
    ZVector v(int(values.size()));
    int i = 0;
    for (double x : values)
        v[i++] = x;
    return v;
}

// Three entries make one triangle. They count points, not doubles: index 2 means elements 4 and 5
// of the coordinate vector.
ZIntVector indices(std::initializer_list<int> values)
{
    ZIntVector v(int(values.size()));
    int i = 0;
    for (int x : values)
        v[i++] = x;
    return v;
}

std::shared_ptr<ZGeneralPixelMap> photo(int w, int h)
{
    auto map = std::make_shared<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::BGRA8);
    map->clear();
    return map;
}

// A uniform BGRA8 picture saved as PNG.
ZFilePath write_picture(const QTemporaryDir& dir, const char* name, int w, int h, uint32_t pixel)
{
    ZGeneralPixelMap map(w, h, ZGeneralPixelMap::BGRA8);
    map.fill_rect_pixel32(pixel, ZIntRect(0, 0, w, h));
    const QString file = dir.filePath(name);
    // A failed save is reported here but does not stop the test, so the path is returned either
    // way.
    EXPECT_TRUE(ZQImageFuncs::to_qimage(map).save(file, "PNG"));
    return ZFilePath(file);
}

}  // namespace

TEST(Beautifier3PassHelpers, PointsFollowTheFirstTriangleHoldingThem)
{
    // A unit square of two triangles, mapped to a square twice as large moved by (10, 20).
    const ZVector from = points({0, 0, 10, 0, 10, 10, 0, 10});
    // Both triangles carry the same map, x' = 2x + 10 and y' = 2y + 20, so (5, 2) becomes (20,
    // 24).
    const ZVector to = points({10, 20, 30, 20, 30, 40, 10, 40});
    const ZIntVector triangles = indices({0, 1, 2, 0, 2, 3});
    struct Case { double x, y, ex, ey; };
    // The points fall in the first triangle, in the second, on two corners and on the shared
    // diagonal. The last two lie outside the square and must come back unmoved.
    const Case cases[] = {{5, 2, 20, 24}, {2, 5, 14, 30}, {0, 0, 10, 20}, {10, 10, 30, 40},
                          {5, 5, 20, 30}, {-1, 3, -1, 3}, {10.5, 5, 10.5, 5}};
    for (const Case& c : cases) {
        const ZDoublePoint p = map_point_through_mesh(ZDoublePoint(c.x, c.y), from, to, triangles);
        EXPECT_NEAR(c.ex, p.x, 1e-9) << c.x << "," << c.y;
        EXPECT_NEAR(c.ey, p.y, 1e-9) << c.x << "," << c.y;
    }
    // The corners go through the same map: (2, 2) gives (14, 24) and (8, 8) gives (26, 36).
    EXPECT_EQ(ZIntRect(14, 24, 26, 36), map_rect_through_mesh(ZIntRect(2, 2, 8, 8), from, to, triangles));
    // No mesh: the rectangle as it is.
    EXPECT_EQ(ZIntRect(2, 3, 8, 9), map_rect_through_mesh(ZIntRect(2, 3, 8, 9), ZVector(), ZVector(), ZIntVector()));
}

TEST(Beautifier3PassHelpers, BandRectsKeepOuterMarginsOnlyAtTheEnds)
{
    Beautifier3 engine(false, false);
    engine.set_source_image(photo(100, 90));
    struct Case { int index; ZIntRect band; ZIntRect clip; int level; ZIntRect clipped_outer; };
    // m = ceil(2 x 3.5) = 7.
    const Case cases[] = {
        {0, ZIntRect(10, 0, 90, 30), ZIntRect(), 0, ZIntRect(3, 0, 97, 30)},
        {1, ZIntRect(10, 30, 90, 60), ZIntRect(), 0, ZIntRect(3, 30, 97, 60)},
        {2, ZIntRect(10, 60, 90, 90), ZIntRect(), 0, ZIntRect(3, 60, 97, 90)},
        {0, ZIntRect(10, 10, 90, 30), ZIntRect(20, 12, 40, 30), 0, ZIntRect(13, 5, 47, 30)},
        {2, ZIntRect(10, 60, 90, 80), ZIntRect(20, 62, 40, 70), 0, ZIntRect(13, 62, 47, 77)},
        {1, ZIntRect(10, 30, 90, 60), ZIntRect(), 1, ZIntRect(1, 15, 48, 30)},
    };
    // Left and right always gain the margin, but the top gains it only in the first band and the
    // bottom only in the last. The clip (20, 62, 40, 70) in band 2 therefore becomes (13, 62, 47,
    // 77): its top stays at 62. An empty clip stands for the whole band.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Beautifier3::BandRects r;
        engine.compute_band_rects(c.band, c.clip, r, 2.0, 3.5, c.level, c.index, 3);
        EXPECT_EQ(c.clipped_outer, r.clipped_outer);
        // Unlike clipped_outer, the outer rectangle has the margin on all four sides in every
        // band, cut only by the photograph. Growing and cutting come before the shift to the
        // level: the middle band gives (3, 23, 97, 67), and at level 1 (1, 11, 48, 33).
        ZIntRect outer = c.band;
        outer.inflate(7);
        outer.intersect(ZIntRect(0, 0, 100, 90));
        ZIntRect inner = c.band;
        outer.shift_down(c.level);
        inner.shift_down(c.level);
        EXPECT_EQ(outer, r.outer);
        EXPECT_EQ(inner, r.inner);
        // Without a reshaped face the sources are the rectangles themselves.
        EXPECT_EQ(r.outer, r.source_outer);
        EXPECT_EQ(r.clipped_outer, r.source_clipped_outer);
        // The local rectangles are the same areas counted from the top left corner of outer.
        EXPECT_EQ(r.inner.translated(ZIntPoint(-r.outer.left, -r.outer.top)), r.inner_local);
        EXPECT_EQ(r.clipped.translated(ZIntPoint(-r.outer.left, -r.outer.top)), r.clipped_local);
    }
}

TEST(Beautifier3PassHelpers, ScaleChannelsMatchesAPlainLoop)
{
    ZGeneralPixelMap source(7, 5, ZGeneralPixelMap::BGRA8);
    // 28 is 7 pixels of 4 bytes. The pattern wraps at 256, which spreads low and high values over
    // the channels.
    for (int y = 0; y < 5; ++y)
        for (int i = 0; i < 28; ++i)
            source.row(y)[i] = uint8_t((y * 53 + i * 37) & 0xFF);
    // Left without a size on purpose: scale_channels has to give it the source's dimensions.
    ZGeneralPixelMap destination;
    scale_channels(source, destination, 1.5, 0.5, 2.0);
    ASSERT_EQ(7, destination.width);
    const double f[3] = {1.5, 0.5, 2.0};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The product is cut to a whole number, not rounded, and then capped: 53 x 1.5 = 79.5
            // gives 79, and 200 x 1.5 = 300 gives 255.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::min(255, int(source.row(y)[x * 4 + c] * f[c])), destination.row(y)[x * 4 + c]);
            // The fourth channel has no factor and must pass through unchanged.
            EXPECT_EQ(source.row(y)[x * 4 + 3], destination.row(y)[x * 4 + 3]);
        }
}

TEST(Beautifier3PassHelpers, EngineStartsWithItsSettingsAndSwitches)
{
    Beautifier3 engine(false, false);
    // Applied settings do not all start alike: 197 and 201 start at 0, while 0 and 202 start at
    // -999, which differs from the 0 an untouched setting such as 5 reads.
    EXPECT_EQ(-999.0, engine.inq_applied_setting(0));
    EXPECT_EQ(0.0, engine.inq_applied_setting(197));
    EXPECT_EQ(0.0, engine.inq_applied_setting(201));
    EXPECT_EQ(-999.0, engine.inq_applied_setting(202));
    EXPECT_EQ(0.0, engine.inq_setting(5));
    EXPECT_TRUE(engine.inq_switch(0));
    EXPECT_FALSE(engine.inq_switch(5));
    // Switch 4 starts from the global hair feature flag, so the expected value is read at run
    // time.
    EXPECT_EQ(inq_hair_features_enabled() != 0, engine.inq_switch(4));
    EXPECT_NE(nullptr, engine.inq_region(3));
    EXPECT_EQ(nullptr, engine.inq_region(4));
    // A shape fit on an engine without a face keeps the face as it is.
    engine.set_setting_value(3, 0.5);
    engine.fit_face_shape(false);
    EXPECT_FALSE(engine.is_face_reshaped());
}

TEST(Beautifier3PassHelpers, CatchLightFillsTheCentredSquare)
{
    QTemporaryDir dir;
    Beautifier3 engine(false, false);
    // The eyes measure 20 x 10 and 16 x 14. The prepared image takes the larger width and the
    // larger height, 20 x 14, so that it can serve both.
    const ZIntRect eyes[2] = {ZIntRect(0, 0, 20, 10), ZIntRect(50, 0, 66, 14)};
    // Without a picture the prepared image is clear.
    engine.prepare_catch_light(eyes);
    ASSERT_NE(nullptr, engine.inq_catch_light_image());
    const ZGeneralPixelMap& clear = *engine.inq_catch_light_image();
    for (int y = 0; y < clear.height; ++y)
        for (int i = 0; i < clear.width * 4; ++i)
            ASSERT_EQ(0, clear.row(y)[i]);
    // A file that cannot be loaded leaves no picture.
    engine.set_catch_light_image(ZFilePath(dir.filePath("absent.jpg")));
    EXPECT_EQ(nullptr, engine.inq_catch_light_picture());
    engine.set_catch_light_image(write_picture(dir, "light.png", 32, 32, 0xFFC0C0C0u));
    ASSERT_NE(nullptr, engine.inq_catch_light_picture());
    EXPECT_TRUE(engine.is_dirty());
    // Changing the picture must send the next render back to stage 4 or earlier.
    EXPECT_LE(engine.inq_restart_stage(), 4);
    engine.prepare_catch_light(eyes);
    const ZGeneralPixelMap& image = *engine.inq_catch_light_image();
    ASSERT_EQ(20, image.width);
    ASSERT_EQ(14, image.height);
    // The 14 x 14 square at column 3.
    EXPECT_EQ(0xC0, image.row(7)[10 * 4]);
    // The square's side is the image height and its left edge is (20 - 14) / 2 = 3, so it covers
    // columns 3 to 16. Column 4 is just inside; columns 1 and 18 are outside and stay transparent.
    EXPECT_EQ(0xC0, image.row(1)[4 * 4]);
    EXPECT_EQ(0, image.row(7)[1 * 4 + 3]);
    EXPECT_EQ(0, image.row(7)[18 * 4 + 3]);
}

TEST(Beautifier3PassHelpers, ContactLensCoversTheGrownIris)
{
    QTemporaryDir dir;
    Beautifier3 engine(false, false);
    engine.set_contact_lens_image(write_picture(dir, "lens.png", 16, 16, 0xFF2040A0u));
    ASSERT_NE(nullptr, engine.inq_contact_lens_picture());
    // Working iris regions: circles of radius 5 (axes of length 5) at (20, 15) and (60, 15).
    engine.inq_region(2)->set_circle(20, 15, 5, 0.4, false);
    engine.inq_region(3)->set_circle(60, 15, 5, 0.4, false);
    // Both rectangles start 15 pixels left of and above their iris centre, so each centre lands at
    // (15, 15) in its own lens image.
    const ZIntRect eyes[2] = {ZIntRect(5, 0, 35, 30), ZIntRect(45, 0, 75, 30)};
    // Size 0 gives the factor 1.1 (a square of half side 5.5); size 5 gives 2.1.
    engine.prepare_contact_lenses(eyes, 0.0, 5.0);
    for (int eye = 0; eye < 2; ++eye) {
        const ZGeneralPixelMap* image = engine.inq_contact_lens_image(eye);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(30, image->width);
        // The centre of the iris (15, 15 in the eye rectangle) is covered.
        EXPECT_EQ(0xA0, image->row(15)[15 * 4 + 0]) << eye;
        // The lens colour 0xFF2040A0 lies in memory as blue A0, green 40, red 20, so byte 0 is A0
        // and byte 2 is 20.
        EXPECT_EQ(0x20, image->row(15)[15 * 4 + 2]) << eye;
    }
    // Eye 0 reaches about 5.5 pixels out, eye 1 about 10.5.
    EXPECT_EQ(0, engine.inq_contact_lens_image(0)->row(15)[24 * 4 + 3]);
    // Column 24 is 9 pixels from the centre, beyond 5.5 but within 10.5, which tells the two sizes
    // apart. Column 28 is 13 away, outside even the larger lens.
    EXPECT_NE(0, engine.inq_contact_lens_image(1)->row(15)[24 * 4 + 3]);
    EXPECT_EQ(0, engine.inq_contact_lens_image(1)->row(15)[28 * 4 + 3]);
}

TEST(Beautifier3PassHelpers, BrighteningGroupRunsTheDriverWithItsSettings)
{
    ZGeneralPixelMap image(24, 16, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < 16; ++y)
        for (int i = 0; i < 24 * 4; ++i)
            image.row(y)[i] = uint8_t((y * 29 + i * 13) & 0xFF);
    const ZIntRect area(4, 2, 20, 14);
    const ZIntRect tile(0, 0, 24, 16);
    // The values the group hands to the driver.
    auto values_of = [](const double s[12]) {
        // s[i] is setting 165 + i. The first set gives J = 1.05 and K = 0.97, hence J / K of about
        // 1.082 and 1 / J / K of about 0.982.
        const double J = 1 + 0.1 * s[0], K = 1 + 0.1 * s[1];
        BrightenValues v;
        // The driver's order is not the settings' order: slot 0 takes s[3], slot 4 is fixed at 0,
        // and s[0] and s[1] enter only through J and K.
        const double p[14] = {s[3], s[5], s[2], s[6], 0, s[11], s[4], J / K, K, 1 / J / K, s[7], s[8], s[9], s[10]};
        std::copy(p, p + 14, v.p);
        return v;
    };
    const uint8_t reference[3] = {179, 128, 102};
    const double first[12] = {0.5, -0.3, 0.4, 0.2, 0.1, 0.3, 0.2, 0.1, 0.0, 0.2, 0.1, 0.3};
    const double second[12] = {1.0, 0.2, -0.2, 0.3, 0.0, 0.1, 0.1, 0.0, 0.2, 0.0, 0.0, 0.1};

    Beautifier3 engine(false, false);
    // All twelve settings 0: nothing, whatever the switch.
    ZGeneralPixelMap untouched(image);
    engine.apply_brighten_settings(untouched, area, tile, 0);
    EXPECT_EQ(0, std::memcmp(image.data, untouched.data, size_t(image.stride) * image.height));

    for (int i = 0; i < 12; ++i)
        engine.set_setting_value(165 + i, first[i]);
    ZGeneralPixelMap ours(image), expected(image);
    engine.apply_brighten_settings(ours, area, tile, 0);
    // A workspace of its own keeps the expected result independent of the curves cached in the
    // engine.
    B3RetouchWorkspace reference_workspace(0);
    brighten_tile(reference_workspace, expected, nullptr, area, tile.inq_top_left(), values_of(first), reference,
                  true, 0);
    EXPECT_EQ(0, std::memcmp(expected.data, ours.data, size_t(image.stride) * image.height));
    // Without this check the comparison above would also pass if neither call changed a pixel.
    EXPECT_NE(0, std::memcmp(image.data, ours.data, size_t(image.stride) * image.height));

    // Switch 7 off: nothing.
    engine.set_switch_value(7, false);
    // The settings are still not 0 here, so only the switch can stop the effect.
    ZGeneralPixelMap off(image);
    engine.apply_brighten_settings(off, area, tile, 0);
    EXPECT_EQ(0, std::memcmp(image.data, off.data, size_t(image.stride) * image.height));
    engine.set_switch_value(7, true);

    // New settings already applied: not a change, so the cached curves stay those of the
    // first settings.
    for (int i = 0; i < 12; ++i) {
        engine.set_setting_value(165 + i, second[i]);
        // A change is seen as a difference between a setting and its applied value; making them
        // equal hides the new settings from the group.
        engine.set_applied_setting_value(165 + i, second[i]);
    }
    ZGeneralPixelMap kept(image);
    engine.apply_brighten_settings(kept, area, tile, 1);
    EXPECT_EQ(0, std::memcmp(expected.data, kept.data, size_t(image.stride) * image.height));
    // A change rebuilds them.
    engine.set_applied_setting_value(165, -999.0);
    // Only setting 165 now differs from its applied value, and that alone must rebuild the curves
    // from all twelve new settings.
    ZGeneralPixelMap rebuilt(image), expected_second(image);
    engine.apply_brighten_settings(rebuilt, area, tile, 1);
    brighten_tile(reference_workspace, expected_second, nullptr, area, tile.inq_top_left(), values_of(second),
                  reference, true, 0);
    EXPECT_EQ(0, std::memcmp(expected_second.data, rebuilt.data, size_t(image.stride) * image.height));
}

TEST(Beautifier3PassHelpers, EngineOwnsItsEffectObjects)
{
    Beautifier3 plain(false, false);
    EXPECT_EQ(nullptr, plain.inq_mask_brush());
    EXPECT_FALSE(plain.inq_tone_table().is_built());
    EXPECT_EQ(nullptr, plain.inq_skin_texture().inq_texture());
    const char* names[4] = {"Dimension", "Oval", "Highlighter", "Grease"};
    for (int i = 0; i < 4; ++i) {
        // The index decides which overlay is returned, so the order of the names is part of what
        // is checked.
        ASSERT_NE(nullptr, plain.inq_texture_overlay(i));
        EXPECT_EQ(QString(names[i]), plain.inq_texture_overlay(i)->inq_name());
        EXPECT_TRUE(plain.inq_texture_overlay(i)->inq_needs_update());
    }
    EXPECT_EQ(nullptr, plain.inq_texture_overlay(4));

    // The brush follows the photograph: a stroke on the engine's mask uses it as guide.
    Beautifier3 engine(false, true);
    // The engines differ in the second constructor argument: with false there is no brush, with
    // true the engine creates one.
    ASSERT_NE(nullptr, engine.inq_mask_brush());
    auto picture = photo(40, 30);
    engine.set_source_image(picture);
    engine.create_blank_masks();
    ZGeneralPixelMap* mask = engine.inq_image(0);
    ASSERT_NE(nullptr, mask);
    mask->clear();
    B3MaskBrush& brush = *engine.inq_mask_brush();
    brush.begin_stroke(mask, ZDoublePoint(20, 15), 1, 1.0, 4.0, 4.0, 0, 1.0);
    ASSERT_NE(nullptr, brush.inq_guide_copy());
    // The test never hands the photograph to the brush, so a guide 40 pixels wide shows that it
    // came through the engine.
    EXPECT_EQ(40, brush.inq_guide_copy()->width);
    ZIntRect changed;
    brush.stroke_to(ZDoublePoint(24, 15), changed, true);
    // The mask was cleared before the stroke, so a value here can only come from the brush
    // reaching (24, 15).
    EXPECT_GT(mask->row(15)[24], 0);
}

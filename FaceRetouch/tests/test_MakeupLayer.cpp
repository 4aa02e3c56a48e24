/*
 * Checks one makeup layer from its coded image to the warped and coloured frame. decode() sends a
 * test image through the look file reader; render_record then carries it from the reference points
 * to the face points, cuts the frame to its visible pixels and applies colours, gains and opacity.
 * RenderFixture supplies the inputs, so that positions can be worked out by hand. Other tests call
 * single steps directly: the fit of control points, the eye frame position and the recolouring by
 * palettes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FaceRetouch/Looks/MakeupLayer.h"
#include "FaceRetouch/Looks/MakeupLookFile.h"
#include "FaceRetouch/tests/MakeupTestFiles.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace makeup_test;

namespace {

// Reads the image from memory, so the path need not exist. No bytes left over means that the
// reader used up exactly what was written. The check has to be EXPECT, since ASSERT cannot stand
// in a function that returns a value.
MakeupLayerImage decode(const TestImage& t)
{
    QByteArray bytes;
    put_image(bytes, t);
    MakeupLookFile file;
    file.open_bytes(bytes, ZFilePath("/tmp/t.makeup"));
    MakeupLayerImage image;
    file.read_layer_image(image);
    EXPECT_EQ(file.inq_bytes_left(), 0);
    return image;
}

const uint8_t* at(const ZGeneralPixelMap& map, int x, int y)
{
    return map.data + y * map.stride + 4 * x;
}

// The identity look of the grid face: the reference points are the face's.
struct RenderFixture
{
    ZShortVector reference;
    ZVector face;
    ZIntVector triangles = grid_triangles();
    // Holds pointers to the members above, so the fixture has to outlive its use, and a copy would
    // still point into the original.
    MakeupRenderInput input;

    RenderFixture(double scale = 1.0, double dx = 0.0, double dy = 0.0)
    {
        const std::vector<int16_t> r = grid_reference();
        reference = ZShortVector(int(r.size()), r.data());
        face = grid_points(scale, dx, dy);
        input.reference_points = &reference;
        input.face_points = &face;
        input.triangles = &triangles;
        input.opacity = 1.0;
    }
};

}  // namespace

// The leading fields are kind, left, top, width and height. Alpha decides what counts as clear:
// the third pixel with alpha 1 reads 127, 127, 127, while the fourth with alpha 2 keeps 90, 91,
// 92. Alpha itself comes back as it was coded.
TEST(MakeupLayerImage, ColourRowsDecodeToTheCodedPixels)
{
    TestImage t{1, 5, 6, 5, 2, {}};
    // B, G, R, A; alpha below 2 reads 127 whatever the colour.
    const uint8_t pixels[] = {10, 20, 30, 255, 250, 5, 7, 128, 0, 0, 0, 1, 90, 91, 92, 2, 1, 2, 3, 0,
                              3,  4,  5,  0,   9,   8, 7, 255, 200, 201, 202, 100, 0, 0, 0, 1, 255, 255, 255, 255};
    t.pixels.assign(std::begin(pixels), std::end(pixels));
    const MakeupLayerImage image = decode(t);
    ASSERT_TRUE(image.pixels);
    EXPECT_EQ(image.kind, MakeupLayerImage::COLOUR);
    EXPECT_EQ(image.x, 5);
    EXPECT_EQ(image.y, 6);
    ASSERT_EQ(image.pixels->width, 5);
    ASSERT_EQ(image.pixels->height, 2);
    for (int i = 0; i < 10; ++i) {
        const uint8_t* p = at(*image.pixels, i % 5, i / 5);
        const uint8_t* q = pixels + 4 * i;
        const bool clear = q[3] < 2;
        EXPECT_EQ(p[0], clear ? 127 : q[0]) << i;
        EXPECT_EQ(p[1], clear ? 127 : q[1]) << i;
        EXPECT_EQ(p[2], clear ? 127 : q[2]) << i;
        EXPECT_EQ(p[3], q[3]) << i;
    }
}

// The coded image has two bytes per pixel here. The rule for clear pixels holds as well: tone 13
// with alpha 1 reads 127.
TEST(MakeupLayerImage, ToneRowsHoldToneAndAlphaInTheFirstTwoBytes)
{
    TestImage t{0, -3, 4, 4, 1, {}};
    const uint8_t pixels[] = {200, 255, 13, 1, 255, 90, 0, 0};  // tone, alpha
    t.pixels.assign(std::begin(pixels), std::end(pixels));
    const MakeupLayerImage image = decode(t);
    const int tones[] = {200, 127, 255, 127};
    const int alphas[] = {255, 1, 90, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(at(*image.pixels, i, 0)[0], tones[i]);
        EXPECT_EQ(at(*image.pixels, i, 0)[1], alphas[i]);
    }
}

// A face point is scale times the reference plus an offset, and a pyramid level halves the result.
// With scale 2, offset (30, 10) and level 1, the factor is 1 and the offset (15, 5), so the
// block's left edge 41 lands at 56 and its top 43 at 48.
TEST(MakeupLayer, ALayerLandsWhereTheFacePointsSay)
{
    struct Case
    {
        double scale, dx, dy;
        int level;
    };
    const Case cases[] = {{1.0, 0, 0, 0}, {2.0, 30, 10, 0}, {2.0, 30, 10, 1}, {1.5, -5, 12, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale * 100 + c.dx + c.level);
        RenderFixture f(c.scale, c.dx, c.dy);
        f.input.pyramid_level = c.level;
        MakeupLayer layer(2, 0);
        // An opaque block painted at (41, 43) .. (59, 59) of the reference face, off the
        // mesh's edges.
        layer.render_record(decode(TestImage::colour(41, 43, 18, 16, 10, 20, 30, 255)), f.input);
        ASSERT_EQ(layer.frames.size(), 1u);
        const double k = c.scale / (1 << c.level);
        const double ox = c.dx / (1 << c.level), oy = c.dy / (1 << c.level);
        const double left = 41 * k + ox, top = 43 * k + oy;
        const double right = left + 18 * k, bottom = top + 16 * k;
        // The first frame is cut to its visible pixels.
        EXPECT_NEAR(layer.rect.left, left, 1.0);
        EXPECT_NEAR(layer.rect.top, top, 1.0);
        EXPECT_NEAR(layer.rect.right, right, 1.0);
        EXPECT_NEAR(layer.rect.bottom, bottom, 1.0);
        const ZGeneralPixelMap& frame = *layer.frames[0];
        EXPECT_EQ(frame.width, layer.rect.inq_width());
        EXPECT_EQ(frame.height, layer.rect.inq_height());
        const uint8_t* mid = at(frame, frame.width / 2, frame.height / 2);
        EXPECT_EQ(mid[0], 10);
        EXPECT_EQ(mid[1], 20);
        EXPECT_EQ(mid[2], 30);
        EXPECT_EQ(mid[3], 255);
        // The face points follow the rectangle: grid point (2, 2) lies at (40, 40) x k.
        const int corner = grid_index(2, 2);
        // face_points are relative to the frame, so the rectangle's corner is added to get back to
        // the face.
        EXPECT_NEAR(layer.face_points[2 * corner] + layer.rect.left, 40 * k + ox, 1e-9);
        EXPECT_NEAR(layer.face_points[2 * corner + 1] + layer.rect.top, 40 * k + oy, 1e-9);
        EXPECT_TRUE(layer.needs_prepare);
    }
}

TEST(MakeupLayer, ToneRampsRunThroughTheFiveColours)
{
    RenderFixture f;
    // The top byte of these colours is 0, yet the frame's alpha is 200: it comes from the image
    // and not from the ramp.
    const uint32_t colours[5] = {0x00000000u, 0x00404040u, 0x00808080u, 0x00C0C0C0u, 0x00FF00FFu};
    std::copy(colours, colours + 5, f.input.colours);
    struct Case
    {
        int tone;
        int b, g, r;
    };
    // Entry 64 s + i = trunc((1 - i / 64) colour s + (i / 64) colour s + 1); 255 is 63/64 of
    // the way from colour 3 to colour 4.
    const Case cases[] = {{0, 0, 0, 0}, {32, 32, 32, 32}, {64, 64, 64, 64}, {255, 254, 3, 254}};
    // For tone 255, blue is 192 / 64 + 255 x 63 / 64 = 3 + 251.02, cut to 254; green falls from
    // 192 towards 0 and leaves 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tone);
        MakeupLayer layer(0, 0);
        layer.render_record(decode(TestImage::tone(31, 32, 28, 27, uint8_t(c.tone), 200)), f.input);
        ASSERT_EQ(layer.frames.size(), 1u);
        const uint8_t* mid = at(*layer.frames[0], layer.frames[0]->width / 2, layer.frames[0]->height / 2);
        EXPECT_EQ(mid[0], c.b);
        EXPECT_EQ(mid[1], c.g);
        EXPECT_EQ(mid[2], c.r);
        EXPECT_EQ(mid[3], 200);
        EXPECT_FALSE(layer.needs_prepare);  // layer kind 0
    }
}

// Gains are in 256ths, in the order blue, green, red. The offset is added before the gain: the
// other way round, blue would be 100 x 2 + 10 = 210, not 220. Opacity scales alpha, and results
// above 255 are limited, not wrapped.
TEST(MakeupLayer, GainsOffsetAndOpacityColourTheFrame)
{
    RenderFixture f;
    f.input.colour_gains[0] = 512;
    f.input.colour_gains[1] = 128;
    f.input.colour_gains[2] = 256;
    f.input.colour_offset = 10;
    f.input.opacity = 1.5;
    MakeupLayer layer(3, 1);
    layer.render_record(decode(TestImage::colour(31, 32, 28, 27, 100, 100, 250, 200)), f.input);
    const uint8_t* mid = at(*layer.frames[0], layer.frames[0]->width / 2, layer.frames[0]->height / 2);
    EXPECT_EQ(mid[0], 220);  // (100 + 10) x 2
    EXPECT_EQ(mid[1], 55);   // (100 + 10) / 2
    EXPECT_EQ(mid[2], 255);  // 260, limited
    EXPECT_EQ(mid[3], 255);  // 300, limited
}

TEST(MakeupLayer, AnchorsLandOnTheFaceAndTheRestFollowTheirWeightedOffsets)
{
    // Four anchors on a square, their offsets a saddle that no similarity explains.
    const double square[4][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    // The offsets apply to x. They sum to zero and also cancel when weighted by x or by y, so the
    // least-squares similarity is the identity and the free points move by the weighted offsets
    // alone.
    const double offsets[4] = {1, -1, -1, 1};
    const double others[3][2] = {{5, 5}, {-2, -1}, {12, 4}};
    ZVector reference(14), face(14);
    for (int j = 0; j < 4; ++j) {
        reference[2 * j] = square[j][0];
        reference[2 * j + 1] = square[j][1];
        face[2 * j] = square[j][0] + offsets[j];
        face[2 * j + 1] = square[j][1];
    }
    for (int i = 0; i < 3; ++i) {
        reference[8 + 2 * i] = face[8 + 2 * i] = others[i][0];
        reference[9 + 2 * i] = face[9 + 2 * i] = others[i][1];
    }
    ZVector fitted = face;
    MakeupLayer::fit_control_points(fitted, reference, {0, 1, 2, 3}, {1, 1, 1, 1});
    for (int j = 0; j < 4; ++j) {
        EXPECT_DOUBLE_EQ(fitted[2 * j], face[2 * j]);
        EXPECT_DOUBLE_EQ(fitted[2 * j + 1], face[2 * j + 1]);
    }
    // c = 2 (var x + var y) of the anchors on the face.
    double mx = 0, my = 0, vx = 0, vy = 0;
    for (int j = 0; j < 4; ++j) {
        mx += face[2 * j] / 4;
        my += face[2 * j + 1] / 4;
    }
    for (int j = 0; j < 4; ++j) {
        vx += std::pow(face[2 * j] - mx, 2) / 4;
        vy += std::pow(face[2 * j + 1] - my, 2) / 4;
    }
    // On the face the anchors have x 1, 9, -1, 11 with variance 26, and y has variance 25, so c =
    // 102. The free point (5, 5) is as far from anchor 0 as from 1, and from 2 as from 3, so their
    // opposite offsets cancel and it stays put.
    const double c = 2 * (vx + vy);
    for (int i = 0; i < 3; ++i) {
        double sk = 0, sx = 0;
        for (int j = 0; j < 4; ++j) {
            const double k = std::exp(-(std::pow(others[i][0] - face[2 * j], 2) + std::pow(others[i][1] - face[2 * j + 1], 2)) / c);
            sk += k;
            sx += k * offsets[j];
        }
        EXPECT_NEAR(fitted[8 + 2 * i], others[i][0] + sx / sk, 1e-9) << i;
        EXPECT_NEAR(fitted[9 + 2 * i], others[i][1], 1e-9) << i;
    }

    // A face moved as a whole carries every point along, guides included.
    ZVector moved = reference;
    moved.translate_points(7, -3);
    ZVector out = moved;
    out[8] = out[9] = 0;  // a free point starts anywhere
    // Point 5 is listed with weight 0 and still has to end at its moved place. Point 6 is not
    // listed and starts there, so the shift must not be added a second time.
    MakeupLayer::fit_control_points(out, reference, {0, 1, 2, 3, 5}, {1, 1, 1, 1, 0});
    for (int k = 0; k < 14; k += 2) {
        if (k == 8)
            continue;
        EXPECT_NEAR(out[k], moved[k], 1e-9);
        EXPECT_NEAR(out[k + 1], moved[k + 1], 1e-9);
    }
}

// Position 1 is a closed eye and 0 a wide open one. An opening of 2 over a width of 10 gives 2.7 x
// 0.2 - 0.2 = 0.34 and so 0.66; an opening of 0.5 gives -0.065, limited to 0, and 5 gives 1.15,
// limited to 1.
TEST(MakeupLayer, EyeFramePositionFollowsTheEyeOpening)
{
    MakeupLayer layer(3, 1);
    layer.eye_lists = {{{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}, {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}};
    struct Case
    {
        double opening;
        double position;
    };
    // 1 - clamp(2.7 opening / width - 0.2, 0, 1), width 10.
    const Case cases[] = {{0.0, 1.0}, {0.5, 1.0 - (2.7 * 0.05 - 0.2 < 0 ? 0 : 2.7 * 0.05 - 0.2)}, {2.0, 1.0 - 0.34}, {5.0, 0.0}};
    for (const Case& c : cases) {
        ZVector p(20);
        for (int k = 0; k < 5; ++k)
            p[2 * k] = p[2 * (5 + k)] = 2.5 * k;
        p[2 * 2 + 1] = -c.opening / 2;
        p[2 * 7 + 1] = c.opening / 2;
        layer.face_points = p;
        EXPECT_NEAR(layer.inq_eye_frame_position(), c.position, 1e-12) << c.opening;
    }
    // Without eye lists the position comes from the pose instead: 0.5 x 0.8 = 0.4, and (0.4 + 1) /
    // 2 = 0.7.
    layer.eye_lists.clear();
    layer.set_pose(0.5, 0.0, 0.8);
    EXPECT_DOUBLE_EQ(layer.inq_eye_frame_position(), (0.4 + 1.0) * 0.5);
}

TEST(MakeupLayer, RecolouringCarriesTheBasePaletteOntoTheLookPalette)
{
    MakeupLayer layer(1, 0);
    for (int i = 0; i < 2; ++i) {
        auto frame = std::make_unique<ZGeneralPixelMap>(8, 8, ZGeneralPixelMap::BGRA8);
        frame->fill_pixel(0x80C85032u);  // B 0x32, G 0x50, R 0xC8, A 0x80
        layer.frames.push_back(std::move(frame));
    }
    ZShortVector base;
    layer.extract_base_palette(base);
    ASSERT_GE(base.inq_count(), 3);
    EXPECT_EQ(base[0], 0x32);
    EXPECT_EQ(base[1], 0x50);
    EXPECT_EQ(base[2], 0xC8);
    // Has the length of the base palette, as the two correspond entry by entry. Its triples are
    // alike, so the result does not hinge on which entry a pixel is matched to.
    ZShortVector look(base.inq_count());
    for (int k = 0; k < look.inq_count(); k += 3) {
        look[k] = 0x60;
        look[k + 1] = 0x30;
        look[k + 2] = 0x90;
    }
    layer.recolour_frames(base, look, 3);
    for (const auto& frame : layer.frames) {
        const uint8_t* p = at(*frame, 3, 3);
        EXPECT_NEAR(p[0], 0x60, 2);
        EXPECT_NEAR(p[1], 0x30, 2);
        EXPECT_NEAR(p[2], 0x90, 2);
        EXPECT_EQ(p[3], 0x80);
    }
}

// Ten values are five points, which does not match the face. The layer then writes one line and
// keeps no frame, so code that follows render_record has to be ready for an empty list.
TEST(MakeupLayer, PointsThatDoNotMatchTheFaceDropTheImage)
{
    RenderFixture f;
    ZShortVector short_reference(10);
    f.input.reference_points = &short_reference;
    MakeupLayer layer(1, 0);
    DebugLines out;
    layer.render_record(decode(TestImage::colour(30, 30, 10, 10, 1, 2, 3, 255)), f.input);
    EXPECT_TRUE(layer.frames.empty());
    EXPECT_EQ(out.lines.size(), 1u);
}

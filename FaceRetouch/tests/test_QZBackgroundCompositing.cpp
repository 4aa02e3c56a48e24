// The face editor's background drawn: the picture handed back untouched, the layers a
// composite draws, the adjustment and blur passes against the brightening operation and
// the depth-of-field blur called directly, the foreground's temporary, the composite
// cache and the overlay stack.

#include "AuthoringTools/BodySculpting/ImageOperations/DepthOfFieldInternal.h"
#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Retouch/BrightenCurve.h"
#include "FaceRetouch/Retouch/BrightenInternal.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/PixelMapTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Fills a map with bytes that depend only on the arguments, so two calls with the same arguments
// give equal images. The tests lean on this: one copy goes through QZBackground and its twin
// through the operation called directly. The cast to uint8_t wraps the sum at 256; with seed 5 the
// first byte of row 0 is 6 and the fourth, the first pixel's alpha in a BGRA8 map, is 5 + 39 + 1 =
// 45.
std::shared_ptr<ZGeneralPixelMap> patterned(int width, int height, int type, int seed)
{
    auto map = std::make_shared<ZGeneralPixelMap>(width, height, type);
    // The loop counts bytes, not channels, so in a 16-bit map the low and high byte of a channel
    // get different values and an error in either one shows up in a comparison.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * map->bytes_per_pixel; ++i)
            map->row(y)[i] = uint8_t(seed + 7 * y + 13 * i + 1 + (i * y) % 5);
    return map;
}

using pixel_map_test::same_pixels;

// Reads one pixel as B, G, R, A, widened to int so that 8-bit and 16-bit maps share one form: full
// alpha is 255 in one and 65535 in the other. The map must have four channels and x and y must lie
// inside it, as nothing is checked here.
std::vector<int> pixel(const ZGeneralPixelMap& map, int x, int y)
{
    std::vector<int> out(4);
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = map.type == ZGeneralPixelMap::BGRA16 ? reinterpret_cast<const uint16_t*>(map.row(y))[4 * x + c]
                                                              : map.row(y)[4 * x + c];
    return out;
}

// A subject mask of the picture's size and depth: the person is the right half.
std::shared_ptr<ZGeneralPixelMap> half_mask(int width, int height, int type)
{
    // The mask's depth follows the picture's: Alpha16 for BGRA16, Alpha8 for any other type.
    auto mask = std::make_shared<ZGeneralPixelMap>(width, height,
                                                   type == ZGeneralPixelMap::BGRA16 ? ZGeneralPixelMap::Alpha16
                                                                                    : ZGeneralPixelMap::Alpha8);
    // The left half is never written after this, so the clear is what makes it background. The
    // fill then starts at width / 2: for width 12, columns 6 to 11 are the person.
    mask->clear();
    mask->fill_rect_16bit(0xFFFF, ZIntRect(width / 2, 0, width, height));
    return mask;
}

// A picture with its background made ready to draw: a subject mask of the right half and
// the working images unmixed against the picture.
struct Scene {
    Scene(int width, int height, int type)
        : picture(patterned(width, height, type, 5)), background(std::make_shared<QZBackground>())
    {
        // The pattern leaves arbitrary alpha values. The picture is made opaque before the working
        // images are taken from it, since only opaque pixels drawn over black come out equal to
        // the picture, which expected_plain relies on.
        picture->fill_alpha_max();
        background->set_subject_mask(half_mask(width, height, type));
        background->reset_images();
        // Comes last because it takes the working images from the finished picture. Without it the
        // background has nothing of its own to draw and render hands the picture back.
        background->set_mixed(false, picture, nullptr);
    }
    // What the untouched background draws for `rect`: the picture where the rectangle
    // meets it, opaque black elsewhere (the original images show nothing there).
    ZGeneralPixelMap expected_plain(const ZIntRect& rect) const
    {
        // Copies the rectangle out of the picture, then overwrites each pixel that falls outside
        // it. For a 12 by 8 picture and the rectangle (-3, -2) to (13, 11) the result is 16 by 13,
        // with columns 0 to 2 and 15 and rows 0, 1 and 10 to 12 black.
        ZGeneralPixelMap out(*picture, rect);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                if (x + rect.left < 0 || y + rect.top < 0 || x + rect.left >= picture->width ||
                    y + rect.top >= picture->height)
                    out.fill_rect(ZFloatColour(0.0, 0.0, 0.0, 1.0), ZIntRect(x, y, x + 1, y + 1));
        return out;
    }
    // Tests edit this picture in place or swap it for another object. An in-place edit alone does
    // not reach the background's cache; note_picture_changed or a new unmixing does that.
    std::shared_ptr<ZGeneralPixelMap> picture;
    std::shared_ptr<QZBackground> background;
};

// A test layer that reports a given covering answer and fills its target with a colour.
class ProbeLayer : public BGLayer
{
public:
    ProbeLayer(QZBackground* owner, bool covering, ZFloatColour colour)
        : BGLayer(owner), covering(covering), colour(colour)
    {
    }
    // Reports the flat colour kind, but it is not a BGFlatColorLayer, so a cast to that class
    // gives null.
    int inq_type() const override { return KIND_FLAT_COLOUR; }
    std::shared_ptr<BGLayer> clone() const override { return std::make_shared<ProbeLayer>(*this); }
    bool read_fields(const QZRecord&) override { return true; }
    void write_fields(QZRecord&) const override {}
    // The answer is fixed by the test and ignores both the rectangle and the opacity. Skipping an
    // invisible layer that claims to cover is therefore the background's own doing.
    bool covers(const ZDoubleRect&) const override { return covering; }
    void render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>&, const ZDoubleRect& region) const override
    {
        // The fill ignores the opacity as well and replaces the whole target, so the colour of the
        // topmost probe that was drawn is what remains in the background.
        ++*draws;
        regions->push_back(region);
        target.fill(colour);
    }
    std::shared_ptr<ZGeneralPixelMap> render_new(int, int, int, const std::shared_ptr<ZICC>&,
                                                 const ZDoubleRect&) const override
    {
        return nullptr;
    }
    bool covering;
    ZFloatColour colour;
    // Held through a shared pointer so that the const render can count, and so that a copy made by
    // clone adds to the same count. The same goes for the regions below.
    std::shared_ptr<int> draws = std::make_shared<int>(0);
    std::shared_ptr<std::vector<ZDoubleRect>> regions = std::make_shared<std::vector<ZDoubleRect>>();
};

// The brightening operation of the parameters, run directly over the whole image.
template <typename T>
void brighten_directly(ZGeneralPixelMap& image, const BrightenCurveParameters& p)
{
    BrightenInternalTyped<T> op(3);
    // The tables are built from the parameters before any pixel is processed. The image then
    // serves as both source and destination, with no mask and both offsets at zero, so every pixel
    // is changed in place.
    op.build_tables(p);
    op.process_block(image, nullptr, ZIntRect(0, 0, image.width, image.height), ZIntPoint(0, 0), image,
                     ZIntPoint(0, 0));
}

// The starting parameters for the directly called operation. Fields not set here keep their
// defaults, and each test adds its gains and tone values on top. Exact equality with
// apply_adjustments holds only while the background uses these same three values.
BrightenCurveParameters tone_parameters()
{
    BrightenCurveParameters p;
    p.power = 1.0;
    p.knee = 0.5;
    p.hardness = 0.5;
    return p;
}

// ---- the picture handed back --------------------------------------------------------------------

TEST(QZBackgroundCompositing, PictureHandedBackUntouched)
{
    const int W = 12, H = 8;
    // Each case says whether render must return the very object it was given. The oversized
    // rectangle is 4294967295 wide, more than a 32-bit int can hold, and the one turned inside out
    // has a width of -4; both are refused without a composite. A smaller rectangle needs a new
    // image even when nothing was edited, since the result must have the rectangle's size.
    const struct {
        const char* name;
        bool mask, working_images;
        ZIntRect rect;
        bool picture_back;
    } cases[] = {
        {"no subject mask", false, true, ZIntRect(2, 2, 6, 6), true},
        {"new background over the whole picture", true, true, ZIntRect(0, 0, W, H), true},
        {"no working images (a project read before unmixing)", true, false, ZIntRect(2, 1, 9, 7), true},
        {"empty rectangle", true, true, ZIntRect(), true},
        {"a rectangle too large to draw", true, true,
         ZIntRect(std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 4), true},
        {"a rectangle turned inside out", true, true, ZIntRect(6, 6, 2, 2), true},
        {"a smaller rectangle", true, true, ZIntRect(2, 1, 9, 7), false},
        {"a rectangle reaching beyond the picture", true, true, ZIntRect(-3, -2, W + 1, H + 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = patterned(W, H, ZGeneralPixelMap::BGRA8, 5);
        picture->fill_alpha_max();
        // A copy of the pixels taken before rendering. Comparing pointers alone would not notice a
        // render that wrote into the picture it was given.
        const ZGeneralPixelMap before(*picture);
        QZBackground bg;
        if (c.mask)
            bg.set_subject_mask(half_mask(W, H, ZGeneralPixelMap::BGRA8));
        if (c.working_images)
            bg.set_mixed(false, picture, nullptr);
        const std::shared_ptr<ZGeneralPixelMap> out = bg.render(picture, nullptr, c.rect, false);
        EXPECT_TRUE(same_pixels(before, *picture));
        if (c.picture_back) {
            // Compares pointers, not pixels. Handing the picture back must also leave no cached
            // composite and must not count as a composition.
            EXPECT_EQ(picture, out);
            EXPECT_EQ(nullptr, bg.inq_composite());
            EXPECT_EQ(0, bg.inq_compose_count());
            continue;
        }
        ASSERT_NE(picture, out);
        EXPECT_EQ(out, bg.inq_composite());
        EXPECT_EQ(c.rect.inq_width(), out->width);
        EXPECT_EQ(c.rect.inq_height(), out->height);
        // Built with the same size, type and seed as the picture above, so its expected pixels
        // hold for this case too.
        Scene scene(W, H, ZGeneralPixelMap::BGRA8);
        EXPECT_TRUE(same_pixels(scene.expected_plain(c.rect), *out));
    }
}

TEST(QZBackgroundCompositing, SixteenBitCompositeOfASmallerRectangle)
{
    // The rectangle lies wholly inside the picture, so no black border is expected. The composite
    // has to keep the 16-bit depth, because the comparison is made on the raw pixels.
    Scene scene(10, 6, ZGeneralPixelMap::BGRA16);
    const ZIntRect rect(1, 1, 8, 5);
    const auto out = scene.background->render(scene.picture, nullptr, rect, false);
    ASSERT_NE(scene.picture, out);
    EXPECT_EQ(int(ZGeneralPixelMap::BGRA16), out->type);
    EXPECT_TRUE(same_pixels(scene.expected_plain(rect), *out));
}

// ---- which layers are drawn --------------------------------------------------------------------

TEST(QZBackgroundCompositing, LayersUnderACoveringLayerAreNotDrawn)
{
    const int W = 10, H = 6;
    // ZFloatColour takes red, green, blue, alpha, while pixel returns the stored order B, G, R, A.
    // Red therefore reads back as 0, 0, 255, 255 and blue as 255, 0, 0, 255.
    const ZFloatColour red(1.0, 0.0, 0.0, 1.0), blue(0.0, 0.0, 1.0, 1.0);
    const std::vector<int> red_pixel{0, 0, 255, 255}, blue_pixel{255, 0, 0, 255};
    // Drawing starts at the topmost visible covering layer, so the draw counts show where it
    // began. With the upper probe covering, the lower one is drawn 0 times. With the upper probe
    // at opacity 0.001 it counts as invisible, its covering claim is ignored, and the lower probe
    // is drawn once and shows red.
    const struct {
        const char* name;
        bool lower_covers, upper_covers;
        double lower_opacity, upper_opacity;
        int lower_draws, upper_draws;
        bool picture_back;
        std::vector<int> left_pixel;  // B, G, R, A of a background pixel; empty: the picture's
    } cases[] = {
        // The upper layer covers: the original image and the lower probe are not drawn
        // (the probe's colour alone shows).
        {"upper covers", false, true, 1.0, 1.0, 0, 1, false, blue_pixel},
        {"lower covers", true, false, 1.0, 1.0, 1, 1, false, blue_pixel},
        // A covering layer that is invisible is skipped altogether.
        {"covering layer invisible", false, true, 1.0, 0.001, 1, 0, false, red_pixel},
        // Only the original image is left: the untouched picture comes back.
        {"both invisible", true, true, 0.0, 0.0, 0, 0, true, {}},
        {"neither covers", false, false, 1.0, 1.0, 1, 1, false, blue_pixel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(W, H, ZGeneralPixelMap::BGRA8);
        QZBackground& bg = *scene.background;
        auto lower = std::make_shared<ProbeLayer>(&bg, c.lower_covers, red);
        auto upper = std::make_shared<ProbeLayer>(&bg, c.upper_covers, blue);
        lower->set_opacity(c.lower_opacity);
        upper->set_opacity(c.upper_opacity);
        // The order of these two calls matters: the layer inserted second ends up above the first,
        // and both lie above the original image layer that the stack already holds.
        bg.insert_layer(lower, 0, -1);
        bg.insert_layer(upper, 0, -1);
        const auto out = bg.render(scene.picture, nullptr, ZIntRect(0, 0, W, H), false);
        EXPECT_EQ(c.lower_draws, *lower->draws);
        EXPECT_EQ(c.upper_draws, *upper->draws);
        // With both probes invisible the result must be the picture object itself. Layers that do
        // not show leave the background untouched, even though the stack now holds three of them.
        EXPECT_EQ(c.picture_back, out == scene.picture);
        // Column 1 lies in the left half, outside the subject mask, so it shows the background
        // stack alone.
        if (!c.left_pixel.empty())
            EXPECT_EQ(c.left_pixel, pixel(*out, 1, 2));
        // The person (right half) is drawn over the background.
        EXPECT_EQ(pixel(*scene.picture, W - 1, 2), pixel(*out, W - 1, 2));
        // The probes saw the rectangle of the photograph.
        for (const auto& r : *upper->regions)
            EXPECT_EQ(ZDoubleRect(ZIntRect(0, 0, W, H)), r);
    }
    // A covering flat colour over the original image layer, foreground skipped: the
    // colour alone, with no black fill under it.
    Scene scene(W, H, ZGeneralPixelMap::BGRA8);
    QZBackground& bg = *scene.background;
    // The cast gives access to set_colour, which the base class pointer does not offer. The layer
    // is already in the stack at this point, so the colour set next is what render draws.
    auto flat = std::dynamic_pointer_cast<BGFlatColorLayer>(bg.add_new_layer(0, BGLayer::KIND_FLAT_COLOUR));
    flat->set_colour(ZFloatColour(0.0, 1.0, 0.0, 1.0));
    EXPECT_TRUE(bg.has_covering_layer(0, ZDoubleRect(ZIntRect(0, 0, W, H))));
    // The last argument skips the foreground, so the right half must be green as well. The
    // assertion in the loop stops at the first wrong pixel instead of reporting up to 60 of them.
    const auto out = bg.render(scene.picture, nullptr, ZIntRect(0, 0, W, H), true);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ((std::vector<int>{0, 255, 0, 255}), pixel(*out, x, y)) << x << "," << y;
}

TEST(QZBackgroundCompositing, InvisibleBackgroundStackGivesOpaqueBlack)
{
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        SCOPED_TRACE(type);
        const int full = type == ZGeneralPixelMap::BGRA16 ? 65535 : 255;
        Scene scene(8, 4, type);
        // Layer 0 of stack 0 is the original image. Once it is hidden the picture can no longer be
        // handed back, and what shows is the base under the layers: black with full alpha, not
        // transparent. The person is still drawn over it from column 4 on.
        scene.background->inq_stack(0)[0]->set_opacity(0.0);
        const auto out = scene.background->render(scene.picture, nullptr, ZIntRect(0, 0, 8, 4), false);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                if (x < 4)
                    EXPECT_EQ((std::vector<int>{0, 0, 0, full}), pixel(*out, x, y)) << x << "," << y;
                else
                    EXPECT_EQ(pixel(*scene.picture, x, y), pixel(*out, x, y)) << x << "," << y;
            }
    }
}

TEST(QZBackgroundCompositing, FlatColourLayers)
{
    // A fresh flat colour (0, 0, 0, 0) at opacity 1 makes every pixel transparent black;
    // a colour at opacity 0.5 over opaque black; the default colour.
    const struct {
        const char* name;
        ZFloatColour colour;
        double opacity;
        std::vector<int> expected;
    } cases[] = {
        {"fresh layer", ZFloatColour(0.0, 0.0, 0.0, 0.0), 1.0, {0, 0, 0, 0}},
        {"default colour", ZFloatColour(0.32, 0.37, 0.41, 1.0), 1.0, {105, 94, 82, 255}},
        {"half white", ZFloatColour(1.0, 1.0, 1.0, 1.0), 0.5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZGeneralPixelMap target(4, 3, ZGeneralPixelMap::BGRA8);
        target.fill(ZFloatColour(0.0, 0.0, 0.0, 1.0));
        QZBackground bg;
        auto layer = std::dynamic_pointer_cast<BGFlatColorLayer>(bg.create_layer(BGLayer::KIND_FLAT_COLOUR));
        layer->set_colour(c.colour);
        layer->set_opacity(c.opacity);
        // The layer is drawn directly, not through the background's render, so the target's opaque
        // black is exactly what it blends with.
        layer->render(target, nullptr, ZDoubleRect(ZIntRect(0, 0, 4, 3)));
        ZGeneralPixelMap expected(4, 3, ZGeneralPixelMap::BGRA8);
        expected.fill(ZFloatColour(0.0, 0.0, 0.0, 1.0));
        expected.blend_colour(c.colour, c.opacity);
        EXPECT_TRUE(same_pixels(expected, target));
        if (!c.expected.empty())
            EXPECT_EQ(c.expected, pixel(target, 3, 2));
        // Covering depends on the opacity, with the limit at 511/512, and not on the colour's
        // alpha. The fresh layer covers although its colour is transparent, because at opacity 1
        // it replaces what lies below, alpha included. The rectangle is far larger than the
        // target: a flat colour has no edges.
        EXPECT_EQ(c.opacity >= 0.998046875, layer->covers(ZDoubleRect(ZIntRect(-100, -100, 100, 100))));
    }
}

TEST(QZBackgroundCompositing, OriginalImageLayers)
{
    Scene scene(10, 6, ZGeneralPixelMap::BGRA8);
    QZBackground& bg = *scene.background;
    // These references stay valid because the test never removes the two layers from their stacks.
    const BGLayer& plain = *bg.inq_stack(0)[0];
    const BGLayer& person = *bg.inq_stack(1)[0];
    // Role 0 covers what lies inside the picture, role 1 never.
    EXPECT_TRUE(plain.covers(ZDoubleRect(ZIntRect(0, 0, 10, 6))));
    EXPECT_TRUE(plain.covers(ZDoubleRect(ZIntRect(2, 1, 5, 4))));
    // One column outside the picture is enough to lose the covering, since the layer has nothing
    // to draw there.
    EXPECT_FALSE(plain.covers(ZDoubleRect(ZIntRect(-1, 0, 10, 6))));
    EXPECT_FALSE(person.covers(ZDoubleRect(ZIntRect(2, 1, 5, 4))));
    // Placed half size at (2, 1): the picture covers (2, 1) .. (7, 4) only.
    bg.set_placement(ZSimilarity(ZDoublePoint(2, 1), 0.0, 0.5));
    EXPECT_TRUE(plain.covers(ZDoubleRect(ZIntRect(2, 1, 7, 4))));
    // The picture's 10 by 6 pixels at half size are 5 by 3, so the placed picture ends at column 7
    // and this rectangle goes one column past it.
    EXPECT_FALSE(plain.covers(ZDoubleRect(ZIntRect(2, 1, 8, 4))));
    // Back to the identity placement, so that the pixel checks below can compare equal coordinates
    // in the picture and the target.
    bg.set_placement(ZSimilarity());

    // Role 1 draws the person only (the mask as alpha), and nothing without a mask.
    ZGeneralPixelMap target(10, 6, ZGeneralPixelMap::BGRA8);
    target.fill(ZFloatColour(0.0, 1.0, 0.0, 1.0));
    person.render(target, nullptr, ZDoubleRect(ZIntRect(0, 0, 10, 6)));
    EXPECT_EQ((std::vector<int>{0, 255, 0, 255}), pixel(target, 2, 3));
    EXPECT_EQ(pixel(*scene.picture, 7, 3), pixel(target, 7, 3));
    bg.set_subject_mask(nullptr);
    // The target is filled again because the first drawing left the person in it. Column 7 staying
    // green then proves that the call without a mask drew nothing.
    target.fill(ZFloatColour(0.0, 1.0, 0.0, 1.0));
    person.render(target, nullptr, ZDoubleRect(ZIntRect(0, 0, 10, 6)));
    EXPECT_EQ((std::vector<int>{0, 255, 0, 255}), pixel(target, 7, 3));
    // Without its image role 0 draws nothing and covers nothing.
    bg.release_unmixed_images();
    plain.render(target, nullptr, ZDoubleRect(ZIntRect(0, 0, 10, 6)));
    EXPECT_EQ((std::vector<int>{0, 255, 0, 255}), pixel(target, 1, 1));
    EXPECT_FALSE(plain.covers(ZDoubleRect(ZIntRect(2, 1, 5, 4))));
}

// ---- adjustments and blur ------------------------------------------------------------------------

TEST(QZBackgroundCompositing, TemperatureAndTintGains)
{
    // The expected gains follow from a = 2^(temperature / 4) and b = 2^(tint / 4): red is a / b,
    // green is b and blue is 1 / (a b). Temperature 4 gives a = 2 and b = 1, so 2, 1 and 0.5; tint
    // 4 gives a = 1 and b = 2, so 0.5, 2 and 0.5.
    const struct {
        double temperature, tint;
        double red, green, blue;
    } cases[] = {{4, 0, 2, 1, 0.5}, {0, 4, 0.5, 2, 0.5}, {0, 0, 1, 1, 1}, {-4, 0, 0.5, 1, 2}};
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)})
        for (QZBackground::KeySet keys : {QZBackground::KeySet::Background, QZBackground::KeySet::Foreground})
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << type << " " << int(keys) << " T " << c.temperature << " N "
                                                << c.tint);
                // The temperature key is the tenth of its set and the tint key follows it. The
                // foreground set starts 14 keys after the background set, so 9 becomes 23.
                const int base = keys == QZBackground::KeySet::Background ? 9 : 23;
                QZBackground bg;
                bg.set_parameter(base, c.temperature);
                bg.set_parameter(base + 1, c.tint);
                auto ours = patterned(9, 7, type, 2);
                bg.apply_adjustments(*ours, keys);
                auto theirs = patterned(9, 7, type, 2);
                BrightenCurveParameters p = tone_parameters();
                p.gain_red = c.red;
                p.gain_green = c.green;
                p.gain_blue = c.blue;
                if (type == ZGeneralPixelMap::BGRA16)
                    brighten_directly<uint16_t>(*theirs, p);
                else
                    brighten_directly<uint8_t>(*theirs, p);
                EXPECT_TRUE(same_pixels(*theirs, *ours));
            }
}

TEST(QZBackgroundCompositing, AdjustmentPassEqualsTheBrighteningOperation)
{
    // Every key of a set at its own value, against the 24 parameters set by position.
    const double values[11] = {0.3, -0.2, 0.15, 0.4, -0.1, 0.25, -0.3, 0.2, 0.1, 1.0, -0.5};
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)})
        for (QZBackground::KeySet keys : {QZBackground::KeySet::Background, QZBackground::KeySet::Foreground}) {
            SCOPED_TRACE(testing::Message() << type << " " << int(keys));
            // The first key of the set under test. Keys base to base + 10 are the adjustments. The
            // key set after the loop belongs to the other set, 16 for the background and 2 for the
            // foreground, and must not change the result.
            const int base = keys == QZBackground::KeySet::Background ? 0 : 14;
            QZBackground bg;
            for (int i = 0; i < 11; ++i)
                bg.set_parameter(base + i, values[i]);
            // The other set's keys do not count.
            bg.set_parameter(14 - base + 2, 0.9);
            auto ours = patterned(31, 17, type, 4);
            bg.apply_adjustments(*ours, keys);
            // Keys 9 and 10 become gains, while the nine before them are passed on unchanged. With
            // 1.0 and -0.5, a is 2^0.25 and b is 2^-0.125, so red is about 1.297 and green and
            // blue are both about 0.917.
            const double a = std::exp2(values[9] / 4), b = std::exp2(values[10] / 4);
            BrightenCurveParameters p = tone_parameters();
            p.a = values[0];
            p.c = values[1];
            p.e = values[2];
            p.g = values[3];
            p.l = values[4];
            p.A = values[5];
            p.B = values[6];
            p.C = values[7];
            p.D = values[8];
            p.gain_red = a / b;
            p.gain_green = b;
            p.gain_blue = 1 / (b * a);
            auto theirs = patterned(31, 17, type, 4);
            if (type == ZGeneralPixelMap::BGRA16)
                brighten_directly<uint16_t>(*theirs, p);
            else
                brighten_directly<uint8_t>(*theirs, p);
            EXPECT_TRUE(same_pixels(*theirs, *ours));
            // Guards against an empty success: if neither side changed anything, the comparison
            // above would pass too.
            EXPECT_FALSE(same_pixels(*patterned(31, 17, type, 4), *ours));
        }
}

TEST(QZBackgroundCompositing, BlurRadius)
{
    // A 1000-row subject: "BL" 0.01 at full size is a radius of 10 pixels; 0.0005 is half a
    // pixel and does not blur. Rendered at half size the radius halves.
    const int W = 24, H = 1000;
    // All three lengths are fractions of the subject's height, scaled by target height / view
    // height. In the fourth case the scale is 400 / 800, so the radius is 0.01 * 1000 / 2 = 5, the
    // spread 0.2 * 1000 / 2 = 100 and the line (250 - 100) / 2 = 75. Flipped, the line is counted
    // from the other end: 400 - 75 = 325. An empty view gives no scale and no blur.
    const struct {
        double bl, bs, by;
        ZDoubleRect view;
        int target_height;
        bool flip;
        double radius, line, spread;  // radius 0: no blur
    } cases[] = {
        {0.01, 0.1, 0.5, ZDoubleRect(ZIntRect(0, 0, W, H)), H, false, 10, 500, 100},
        {0.0005, 0.1, 0.5, ZDoubleRect(ZIntRect(0, 0, W, H)), H, false, 0, 0, 0},
        {0.0004, 0, 0, ZDoubleRect(ZIntRect(0, 0, W, H)), H, false, 0, 0, 0},
        {0.01, 0.2, 0.25, ZDoubleRect(ZIntRect(0, 100, W, 900)), 400, false, 5, 75, 100},
        {0.01, 0.2, 0.25, ZDoubleRect(ZIntRect(0, 100, W, 900)), 400, true, 5, 325, 100},
        {0.01, 0.0, 0.5, ZDoubleRect(), H, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "BL " << c.bl << " height " << c.target_height << " flip " << c.flip);
        QZBackground bg;
        // The subject's height of 1000 comes from this mask, as no picture or working image is
        // set. Its width of 4 plays no part, although the blurred images are 24 wide.
        bg.set_subject_mask(std::make_shared<ZGeneralPixelMap>(4, H, ZGeneralPixelMap::Alpha8));
        bg.set_parameter(11, c.bl);
        bg.set_parameter(12, c.bs);
        bg.set_parameter(13, c.by);
        auto ours = patterned(W, c.target_height, ZGeneralPixelMap::BGRA8, 6);
        bg.apply_depth_of_field(*ours, c.view, c.flip);
        auto theirs = patterned(W, c.target_height, ZGeneralPixelMap::BGRA8, 6);
        if (c.radius > 0) {
            // The blur reads from one image and writes to another, so the unblurred pixels are
            // copied first.
            const ZGeneralPixelMap source(*theirs);
            BodySculpting::DepthOfFieldSettings s;
            s.max_blur = c.radius;
            s.focus_row = c.line;
            // The spread goes in as the half depth, the reach to one side of the focus row, not
            // the full depth.
            s.half_depth = c.spread;
            BodySculpting::blur_image_with_dof(s, *theirs, source,
                                               ZDoubleRect(ZDoublePoint(0, 0), W, c.target_height));
            EXPECT_FALSE(same_pixels(*patterned(W, c.target_height, ZGeneralPixelMap::BGRA8, 6), *theirs));
        }
        // With radius 0 the second image was never touched, so this asserts that
        // apply_depth_of_field left its image exactly as it was.
        EXPECT_TRUE(same_pixels(*theirs, *ours));
    }
}

TEST(QZBackgroundCompositing, BackgroundEffectsInTheComposite)
{
    // A blurred, brightened background under the sharp person, as the passes give it.
    const int W = 16, H = 40;
    Scene scene(W, H, ZGeneralPixelMap::BGRA8);
    QZBackground& bg = *scene.background;
    bg.set_parameter(0, 0.4);
    // With a mask 40 rows high, 0.05 is a radius of 2 pixels at full size, and 0.5 in key 13 puts
    // the focus on row 20.
    bg.set_parameter(11, 0.05);
    bg.set_parameter(13, 0.5);
    const auto out = bg.render(scene.picture, nullptr, ZIntRect(0, 0, W, H), false);
    ASSERT_NE(scene.picture, out);
    ZGeneralPixelMap expected(*scene.picture);
    // The effects run on the whole picture before the person is laid over it. The person is taken
    // from the unchanged picture with the mask as its alpha, so neither the blur nor the
    // brightening reaches the right half.
    bg.apply_background_effects(expected, ZDoubleRect(ZIntRect(0, 0, W, H)), false);
    ZGeneralPixelMap person(*scene.picture);
    person.set_alpha_channel(*bg.inq_subject_mask());
    expected.composite(person, 1.0);
    EXPECT_TRUE(same_pixels(expected, *out));
}

TEST(QZBackgroundCompositing, ForegroundAdjustmentsDrawThroughATemporary)
{
    const int W = 12, H = 6;
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)})
        for (bool plain : {false, true}) {
            SCOPED_TRACE(testing::Message() << type << " plain " << plain);
            Scene scene(W, H, type);
            QZBackground& bg = *scene.background;
            // Key 14 is the first of the foreground set and no background key is changed, so only
            // the person may differ from the picture.
            bg.set_parameter(14, 0.5);  // "FB"
            bg.set_foreground_plain(plain);
            const auto out = bg.render(scene.picture, nullptr, ZIntRect(0, 0, W, H), false);
            // Holds for a plain foreground as well: the parameter is ignored in the drawing, so
            // the pixels equal the picture's, yet a new image is made.
            ASSERT_NE(scene.picture, out);
            // The person drawn into a transparent map, brightened, blended over the
            // background; with a plain foreground, drawn straight.
            ZGeneralPixelMap expected(*scene.picture);
            ZGeneralPixelMap person(*scene.picture);
            person.set_alpha_channel(*bg.inq_subject_mask());
            ZGeneralPixelMap temporary(W, H, type);
            // The temporary must start out transparent. Its alpha then limits the second composite
            // to the person, and the adjustments cannot touch the background, which is not in it
            // yet.
            temporary.clear();
            temporary.composite(person, 1.0);
            if (!plain)
                bg.apply_foreground_adjustments(temporary);
            expected.composite(temporary, 1.0);
            EXPECT_TRUE(same_pixels(expected, *out));
            // Background pixels are the picture's; brightened person pixels differ.
            EXPECT_EQ(pixel(*scene.picture, 1, 1), pixel(*out, 1, 1));
            // Both sides are booleans: the person's pixel equals the picture's exactly when the
            // foreground is plain.
            EXPECT_EQ(plain, pixel(*scene.picture, W - 2, 1) == pixel(*out, W - 2, 1));
        }
    // Without a foreground stack nothing is drawn over the background.
    Scene scene(W, H, ZGeneralPixelMap::BGRA8);
    QZBackground& bg = *scene.background;
    bg.set_parameter(14, 0.5);
    // The original image is hidden so that black marks each place where no foreground was drawn.
    // Otherwise the right half would look the same with and without the person.
    bg.inq_stack(0)[0]->set_opacity(0.0);
    bg.remove_layer(bg.inq_stack(1)[0], 1);
    const auto out = bg.render(scene.picture, nullptr, ZIntRect(0, 0, W, H), false);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 255}), pixel(*out, W - 1, 1));
    // Skipping the foreground leaves the background alone.
    Scene skipped(W, H, ZGeneralPixelMap::BGRA8);
    skipped.background->inq_stack(0)[0]->set_opacity(0.0);
    const auto back = skipped.background->render(skipped.picture, nullptr, ZIntRect(0, 0, W, H), true);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 255}), pixel(*back, W - 1, 1));
}

TEST(QZBackgroundCompositing, ForegroundOnly)
{
    const int W = 10, H = 6;
    Scene scene(W, H, ZGeneralPixelMap::BGRA8);
    QZBackground& bg = *scene.background;
    // The whole foreground image is drawn here, not cut out by the mask: the comparison below also
    // covers the left half, which the mask leaves out.
    bg.set_foreground_only(true);
    const auto out = bg.render(scene.picture, nullptr, ZIntRect(0, 0, W, H), false);
    ASSERT_NE(scene.picture, out);
    EXPECT_TRUE(same_pixels(*scene.picture, *out));
    // Placed one pixel to the right: the first column stays cleared.
    bg.set_placement(ZSimilarity(ZDoublePoint(1, 0), 0.0, 1.0));
    const auto moved = bg.render(scene.picture, nullptr, ZIntRect(0, 0, W, H), false);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), pixel(*moved, 0, 2));
    EXPECT_EQ(pixel(*scene.picture, 3, 2), pixel(*moved, 4, 2));
    // Without the foreground image nothing is drawn.
    bg.set_unmixed_foreground(nullptr);
    EXPECT_EQ(scene.picture, bg.render(scene.picture, nullptr, ZIntRect(0, 0, W, H), false));
}

// ---- the cache ------------------------------------------------------------------------------------------

TEST(QZBackgroundCompositing, CacheDrawsOnceUntilSomethingChanges)
{
    const int W = 12, H = 8;
    const ZIntRect rect(1, 1, 9, 7);
    auto profile = std::make_shared<ZICC>();
    const ZByteBuffer bytes("abcd");
    auto other_profile = std::make_shared<ZICC>(bytes);
    // Each change is made between two renders. Profiles are compared by content, so an equal one
    // in another object keeps the cache, while the picture is compared by identity, so an equal
    // copy of it forces a redraw. The rectangle's position counts as well as its size. The lambdas
    // capture nothing, as the function pointer type requires, so all they alter is passed in by
    // reference.
    const struct {
        const char* name;
        void (*change)(Scene&, ZIntRect&, std::shared_ptr<ZICC>&, bool&, const std::shared_ptr<ZICC>&);
        bool redraw;
    } cases[] = {
        {"nothing", [](Scene&, ZIntRect&, std::shared_ptr<ZICC>&, bool&, const std::shared_ptr<ZICC>&) {}, false},
        {"an equal profile of another object",
         [](Scene&, ZIntRect&, std::shared_ptr<ZICC>& p, bool&, const std::shared_ptr<ZICC>&) {
             p = std::make_shared<ZICC>();
         },
         false},
        {"the rectangle moved, same size",
         [](Scene&, ZIntRect& r, std::shared_ptr<ZICC>&, bool&, const std::shared_ptr<ZICC>&) {
             r.translate(ZIntPoint(1, 0));
         },
         true},
        {"another profile",
         [](Scene&, ZIntRect&, std::shared_ptr<ZICC>& p, bool&, const std::shared_ptr<ZICC>& other) { p = other; },
         true},
        {"no profile", [](Scene&, ZIntRect&, std::shared_ptr<ZICC>& p, bool&, const std::shared_ptr<ZICC>&) { p.reset(); },
         true},
        {"foreground skipped",
         [](Scene&, ZIntRect&, std::shared_ptr<ZICC>&, bool& skip, const std::shared_ptr<ZICC>&) { skip = true; }, true},
        {"a parameter", [](Scene& s, ZIntRect&, std::shared_ptr<ZICC>&, bool&,
                           const std::shared_ptr<ZICC>&) { s.background->set_parameter(3, 0.2); },
         true},
        {"a layer's opacity",
         [](Scene& s, ZIntRect&, std::shared_ptr<ZICC>&, bool&, const std::shared_ptr<ZICC>&) {
             s.background->inq_stack(1)[0]->set_opacity(0.5);
         },
         true},
        {"the picture changed",
         [](Scene& s, ZIntRect&, std::shared_ptr<ZICC>&, bool&, const std::shared_ptr<ZICC>&) {
             s.background->note_picture_changed();
         },
         true},
        {"another picture object",
         [](Scene& s, ZIntRect&, std::shared_ptr<ZICC>&, bool&, const std::shared_ptr<ZICC>&) {
             s.picture = std::make_shared<ZGeneralPixelMap>(*s.picture);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so the count starts at 0 and no change carries over into the
        // next one.
        Scene scene(W, H, ZGeneralPixelMap::BGRA8);
        ZIntRect r = rect;
        std::shared_ptr<ZICC> p = profile;
        bool skip = false;
        const auto first = scene.background->render(scene.picture, p, r, skip);
        EXPECT_EQ(1, scene.background->inq_compose_count());
        c.change(scene, r, p, skip, other_profile);
        const auto second = scene.background->render(scene.picture, p, r, skip);
        EXPECT_EQ(c.redraw ? 2 : 1, scene.background->inq_compose_count());
        // Holding the first result keeps that image alive, so a second composite cannot get the
        // same address and the pointer comparison is reliable.
        EXPECT_EQ(!c.redraw, first == second);
    }
}

TEST(QZBackgroundCompositing, AFaceEditForcesARedraw)
{
    // A commit mixes the working images against the picture they were made from (nothing
    // differs: they are released); the face edit changes the picture in place; the next
    // render unmixes against it and draws the new picture, not the cached composite.
    const int W = 12, H = 8;
    // One row short of the picture, because render would hand back the whole picture untouched and
    // nothing would be cached.
    const ZIntRect rect(0, 0, W, H - 1);
    Scene scene(W, H, ZGeneralPixelMap::BGRA8);
    QZBackground& bg = *scene.background;
    const auto first = bg.render(scene.picture, nullptr, rect, false);
    EXPECT_EQ(first, bg.render(scene.picture, nullptr, rect, false));
    EXPECT_EQ(1, bg.inq_compose_count());

    // Has to come before the edit below. Mixed in afterwards, the old working images would meet a
    // picture they were not made from.
    bg.set_mixed(true, scene.picture, nullptr);
    EXPECT_EQ(nullptr, bg.inq_unmixed_background());
    // A copy, since the edit changes the pixels of the shared picture object itself.
    const ZGeneralPixelMap old_picture(*scene.picture);
    scene.picture->fill_rect(ZFloatColour(1.0, 1.0, 0.0, 1.0), ZIntRect(2, 2, 10, 5));
    // The picture object and the rectangle are the same as before, so unmixing again is what makes
    // the cached composite out of date.
    bg.set_mixed(false, scene.picture, nullptr);
    const auto second = bg.render(scene.picture, nullptr, rect, false);
    EXPECT_EQ(2, bg.inq_compose_count());
    EXPECT_NE(first, second);
    // Yellow is stored as 0, 255, 255. Column 3 lies in the background half and column 9 in the
    // person half, so together they show that both working images were made from the edited
    // picture.
    EXPECT_EQ((std::vector<int>{0, 255, 255, 255}), pixel(*second, 3, 3));
    EXPECT_EQ((std::vector<int>{0, 255, 255, 255}), pixel(*second, 9, 3));
    EXPECT_EQ(pixel(old_picture, 1, 1), pixel(*second, 1, 1));
    // A later edit that only the editor knows about: it says so.
    scene.picture->fill_rect(ZFloatColour(0.0, 0.0, 1.0, 1.0), ZIntRect(0, 0, 1, 1));
    // The cache does not look at the picture's pixels: after an in-place edit render returns the
    // old composite, until note_picture_changed is called.
    EXPECT_EQ(second, bg.render(scene.picture, nullptr, rect, false));
    bg.note_picture_changed();
    EXPECT_NE(second, bg.render(scene.picture, nullptr, rect, false));
    EXPECT_EQ(3, bg.inq_compose_count());
}

TEST(QZBackgroundCompositing, OverlayStack)
{
    // No picture, mask or working images are set: the overlay stack, number 2, draws straight into
    // the image it is given.
    QZBackground bg;
    auto layer = std::dynamic_pointer_cast<BGFlatColorLayer>(bg.add_new_layer(2, BGLayer::KIND_FLAT_COLOUR));
    layer->set_colour(ZFloatColour(0.0, 0.0, 1.0, 1.0));
    EXPECT_TRUE(bg.has_overlay_layers());
    ZGeneralPixelMap image(3, 3, ZGeneralPixelMap::BGRA8);
    image.clear();
    bg.render_overlay_layers(image, ZIntRect(0, 0, 3, 3), nullptr);
    // Having a layer in the stack is not enough. Overlays are off until set_overlay_enabled is
    // called, and until then the image stays as it was cleared.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), pixel(image, 1, 1));
    bg.set_overlay_enabled(true);
    bg.render_overlay_layers(image, ZIntRect(0, 0, 3, 3), nullptr);
    EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), pixel(image, 1, 1));
}

} // namespace

// Background layers drawn into 8- and 16-bit maps: gradients and splits against a per-pixel
// reference, flat fills, pictures against OpenCV's affine warp of the same placement,
// profile conversions against Little CMS, and what covers a region.

#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZSimilarity.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/tests/ProfileTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks what background layers write into four-channel maps by working out the same result
// another way and comparing samples. The helpers build a patterned target, repeat the blending
// arithmetic in plain code, or hand the job to OpenCV or Little CMS; max_difference and
// difference_inside then reduce a comparison to one number. Unconverted gradients and flat fills
// must match exactly, while warped pictures and profile conversions are allowed a level or two.
// Maps keep the bottom row first, so references made from image files or from points as seen are
// flipped. Layers get their background as a bare pointer, so its owner has to outlive them.
constexpr int BGRA8 = ZGeneralPixelMap::BGRA8;
constexpr int BGRA16 = ZGeneralPixelMap::BGRA16;

// Anything that is not BGRA16 counts as 8-bit here, so the callers pass one of the two
// four-channel types.
int full_of(int type)
{
    return type == BGRA16 ? 65535 : 255;
}

// Channels come in the order blue, green, red, alpha, so c = 2 reads red and c = 3 alpha. y counts
// stored rows, from the bottom of the picture. Nothing is range-checked.
int sample(const ZGeneralPixelMap& map, int x, int y, int c)
{
    return map.type == BGRA16 ? reinterpret_cast<const uint16_t*>(map.row(y))[4 * x + c] : map.row(y)[4 * x + c];
}

// The value is narrowed, not clamped: 256 would be stored as 0 in an 8-bit map. Callers have to
// bring v into 0..full first.
void set_sample(ZGeneralPixelMap& map, int x, int y, int c, int v)
{
    if (map.type == BGRA16)
        reinterpret_cast<uint16_t*>(map.row(y))[4 * x + c] = uint16_t(v);
    else
        map.row(y)[4 * x + c] = uint8_t(v);
}

// A target whose samples (alpha included) vary from pixel to pixel.
ZGeneralPixelMap patterned_target(int width, int height, int type)
{
    ZGeneralPixelMap map(width, height, type);
    // full + 1 is a power of two, so the modulo below keeps the low 8 or 16 bits of the product.
    // The first sample comes out as 155 in 8 bits and 15003 in 16. The pattern depends on nothing
    // but position, channel and depth, so a failure repeats exactly.
    const int full = full_of(type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                set_sample(map, x, y, c, int((uint64_t(37 * x + 91 * y + 53 * c + 11) * 2654435761u) % (full + 1)));
    return map;
}

// A background whose reference size is width x height (its subject mask's size).
std::shared_ptr<QZBackground> background_of_size(int width, int height)
{
    auto background = std::make_shared<QZBackground>();
    // Without a size no mask is set, which leaves the background with no reference size; the
    // gradient then takes its points relative to the region itself.
    if (width > 0 && height > 0) {
        auto mask = std::make_shared<ZGeneralPixelMap>(width, height, ZGeneralPixelMap::Alpha8);
        mask->clear();
        background->set_subject_mask(mask);
    }
    return background;
}

// ---- the gradient's reference ------------------------------------------------------------

uint64_t quantised(double v, uint64_t full)
{
    if (v <= 0)
        return 0;
    if (v >= 1)
        return full;
    // Rounds to the nearest step with halves going down: 0.5 in 8 bits is 127.5, and ceil(127.0)
    // gives 127, where ordinary rounding would give 128. The exact comparisons depend on this.
    return uint64_t(std::ceil(v * double(full) - 0.5));
}

// One pixel written as the gradient writes it: colour (r, g, b) over the old samples.
void write_over(ZGeneralPixelMap& map, int x, int y, const uint64_t rgb[3], uint64_t q)
{
    const uint64_t full = uint64_t(full_of(map.type));
    const int shift = map.type == BGRA16 ? 16 : 8;
    // Full weight needs its own branch because the blend below shifts instead of dividing by full:
    // white at q = 255 would come out as 255 * 255 >> 8 = 254. Here the colour is stored
    // unchanged.
    if (q == full) {
        for (int c = 0; c < 3; ++c)
            set_sample(map, x, y, c, int(rgb[2 - c]));
        set_sample(map, x, y, 3, int(full));
        return;
    }
    // rgb runs red, green, blue while the map runs blue, green, red, hence 2 - c. The shift
    // divides by 256 or 65536, so even white blended over white at q = 127 drops from 255 to 254.
    for (int c = 0; c < 3; ++c)
        set_sample(map, x, y, c, int((uint64_t(sample(map, x, y, c)) * (full - q) + rgb[2 - c] * q) >> shift));
    // The transparency left over is the product of the old one and the layer's. Over alpha 0 with
    // q = 127 this gives 255 - 255 * 128 / 255 = 127. The inner division truncates, and the order
    // of operations has to stay for the result to match exactly.
    set_sample(map, x, y, 3, int(full - ((full - uint64_t(sample(map, x, y, 3))) * (full - q)) / full));
}

// One gradient drawing: the region is in reference units, p0 and p1 are fractions of the reference
// size, and width and height are those of the map drawn into, which may have other proportions
// than the region.
struct GradientCase {
    const char* what;
    int type;
    int reference_width, reference_height;  // 0: no reference size
    ZDoubleRect region;
    ZDoublePoint p0, p1;
    ZFloatColour c0, c1;
    double opacity;
    int width, height;
};

// The gradient computed pixel by pixel in doubles over a copy of the target. The points
// are relative to the picture as seen, y downwards; the maps keep the bottom row first, so
// row i as seen is stored row height - 1 - i, and the region's top as seen is its bottom.
ZGeneralPixelMap expected_gradient(const GradientCase& g, const ZGeneralPixelMap& before)
{
    ZGeneralPixelMap out(before);
    // These defaults make the region itself the unit square, which is what applies when there is
    // no reference size.
    double ox = 0, oy = 0, sx = 1, sy = 1;
    if (g.reference_width != 0 && g.reference_height != 0) {
        ox = g.region.left / g.reference_width;
        // The region's y runs upwards from the bottom row, so its top edge as seen is
        // region.bottom and has to be measured down from the reference height. For a region from
        // -5 to 15 in a height of 48 this is (48 - 15) / 48 = 0.6875.
        oy = (g.reference_height - g.region.bottom) / g.reference_height;
        sx = g.region.inq_width() / g.reference_width;
        sy = g.region.inq_height() / g.reference_height;
    }
    const uint64_t full = uint64_t(full_of(g.type));
    const uint64_t q = quantised(g.opacity, full);
    const double c0[3] = {g.c0.r, g.c0.g, g.c0.b}, c1[3] = {g.c1.r, g.c1.g, g.c1.b};
    const double ux = g.p1.x - g.p0.x, uy = g.p1.y - g.p0.y, length2 = ux * ux + uy * uy;
    // Projects a point onto the line from p0 to p1, giving 0 at p0 and 1 at p1. It divides by
    // length2, so it is called only in the branch where the points are far enough apart.
    auto t_of = [&](double x, double y) { return ((x - g.p0.x) * ux + (y - g.p0.y) * uy) / length2; };
    // The number of rows, as seen from the top, whose centres lie above p0. With p0.y = 0.4 over
    // 20 rows it is ceil(8 - 0.5) = 8, so rows 0 to 7 take c1. It may fall outside 0..height, and
    // the map is then of one colour.
    const int k = int(std::ceil((g.p0.y - oy) * g.height / sy - 0.5));
    for (int i = 0; i < g.height; ++i)
        for (int j = 0; j < g.width; ++j) {
            uint64_t rgb[3];
            // Points closer than 0.001 give no usable direction, so the map is split by a
            // horizontal line through p0 instead. Points 0.0005 apart have a squared distance of
            // 2.5e-7 and fall in here; p1 and p0.x then play no part.
            if (length2 < 1e-6) {
                for (int c = 0; c < 3; ++c)
                    rgb[c] = quantised(i < k ? c1[c] : c0[c], full);
            } else {
                // t is linear, so one corner and a step per column and per row describe it. The
                // caller asks for a difference of 0, and regrouping these operations could tip a
                // value over a rounding step.
                const double t0 = t_of(ox, oy);
                const double dx = (t_of(ox + sx, oy) - t0) / g.width;
                const double dy = (t_of(ox, oy + sy) - t0) / g.height;
                // The added halves sample at pixel centres. In the default gradient over 30 rows
                // the top row gets t = 1 - 0.5 / 30, about 0.983, and not quite 1.
                const double t = t0 + (j + 0.5) * dx + (i + 0.5) * dy;
                for (int c = 0; c < 3; ++c)
                    rgb[c] = quantised(t <= 0 ? c0[c] : t >= 1 ? c1[c] : c0[c] + t * (c1[c] - c0[c]), full);
            }
            write_over(out, j, g.height - 1 - i, rgb, q);
        }
    return out;
}

// Gives the worst single-sample difference, alpha included, in the maps' own units: 257 in 16 bits
// is one 8-bit level. Loop limits come from a, so b must be at least that large, and both should
// have the same depth.
int max_difference(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(sample(a, x, y, c) - sample(b, x, y, c)));
    return worst;
}

// Draws each case at both depths, once over a patterned target and once through render_new, and
// allows no difference from expected_gradient.
TEST(BGLayerDrawing, GradientsMatchThePerPixelReference)
{
    const ZFloatColour black(0.0, 0.0, 0.0, 1.0), white(1.0, 1.0, 1.0, 1.0);
    // Teal's alpha of 0.3 is deliberately without effect in the reference, which reads just r, g
    // and b. A gradient is weighted by the layer's opacity alone, unlike a flat fill, where the
    // colour's alpha counts too.
    const ZFloatColour teal(0.1, 0.55, 0.62, 0.3), rose(0.93, 0.4, 0.47, 1.0);
    std::vector<GradientCase> cases;
    for (int type : {BGRA8, BGRA16}) {
        cases.push_back({"default gradient over the whole frame", type, 40, 30, ZDoubleRect(ZDoublePoint(0, 0), 40, 30),
                         {0.5, 1.0}, {0.5, 0.0}, black, white, 1.0, 40, 30});
        cases.push_back({"diagonal over an offset region, half opacity", type, 64, 48,
                         ZDoubleRect(ZDoublePoint(10, -5), 30, 20), {0.1, 0.2}, {0.8, 0.6}, teal, rose, 0.5, 45, 30});
        // The region runs from -25 to 75 over a reference width of 50, so x goes from -0.5 to 1.5
        // and t passes both 0 and 1. This exercises the flat colour beyond either end point.
        cases.push_back({"ends beyond the region, light opacity", type, 50, 50, ZDoubleRect(ZDoublePoint(-25, 0), 100, 50),
                         {0.4, 0.5}, {0.6, 0.45}, rose, teal, 0.2, 37, 19});
        // With no reference size the region's position of (3, 4) must not matter: the points span
        // the 23 x 17 map from corner to corner.
        cases.push_back({"no reference size: the whole region", type, 0, 0, ZDoubleRect(ZDoublePoint(3, 4), 10, 10),
                         {0.0, 0.0}, {1.0, 1.0}, teal, white, 0.75, 23, 17});
        cases.push_back({"points 0.0005 apart split the map", type, 40, 40, ZDoubleRect(ZDoublePoint(0, 0), 40, 40),
                         {0.3, 0.4}, {0.3005, 0.4}, teal, rose, 1.0, 20, 20});
        // The region's bottom of 42 lies past the reference height of 40, so its top as seen is at
        // (40 - 42) / 40 = -0.05. The split falls at (0.55 + 0.05) * 25 / 0.75 = 20 rows down.
        cases.push_back({"a split over a shifted region", type, 40, 40, ZDoubleRect(ZDoublePoint(5, 12), 30, 30),
                         {0.7, 0.55}, {0.7, 0.5501}, black, rose, 0.6, 31, 25});
    }
    for (const GradientCase& g : cases) {
        const auto background = background_of_size(g.reference_width, g.reference_height);
        BGGradientColorLayer layer(background.get());
        layer.set_point(0, g.p0);
        layer.set_point(1, g.p1);
        layer.set_colour(0, g.c0);
        layer.set_colour(1, g.c1);
        layer.set_opacity(g.opacity);
        // Kept beside the drawn target because the reference has to blend over the old samples,
        // which rendering replaces.
        const ZGeneralPixelMap before = patterned_target(g.width, g.height, g.type);
        ZGeneralPixelMap target(before);
        layer.render(target, nullptr, g.region);
        EXPECT_EQ(0, max_difference(expected_gradient(g, before), target)) << g.what << ", type " << g.type;

        // render_new draws the same over a cleared map.
        const auto fresh = layer.render_new(g.width, g.height, g.type == BGRA16 ? 2 : 1, nullptr, g.region);
        ASSERT_NE(nullptr, fresh);
        EXPECT_EQ(g.type, fresh->type);
        // render_new starts from zeroes, so the reference does as well. Opacity is already part of
        // its result here: at 0.5 the alpha comes out as 127 in 8 bits.
        ZGeneralPixelMap cleared(g.width, g.height, g.type);
        cleared.clear();
        EXPECT_EQ(0, max_difference(expected_gradient(g, cleared), *fresh)) << g.what << ", type " << g.type;
    }
}

// Fixes the direction of the default gradient, the alpha it leaves behind and the treatment of an
// empty region, with bounds that do not go through expected_gradient.
TEST(BGLayerDrawing, GradientEdgeCases)
{
    for (int type : {BGRA8, BGRA16}) {
        const int full = full_of(type);
        const auto background = background_of_size(40, 30);
        const ZDoubleRect frame(ZDoublePoint(0, 0), 40, 30);

        // The default gradient: white at the top row as seen (the map's last row), black at
        // the bottom row (the map's first).
        BGGradientColorLayer layer(background.get());
        ZGeneralPixelMap target = patterned_target(40, 30, type);
        layer.render(target, nullptr, frame);
        for (int c = 0; c < 3; ++c) {
            // Pixel centres lie half a row inside the ends, so pure white and black are not
            // reached. In 8 bits the end rows come out as 251 and 4, against limits of 249 and 5.
            EXPECT_GE(sample(target, 7, 29, c), full * 98 / 100);
            EXPECT_LE(sample(target, 7, 0, c), full * 2 / 100);
            // Stored rows run upwards, so values may not fall as y grows. A map drawn upside down
            // would fail here as well as at the two end rows.
            for (int y = 1; y < 30; ++y)
                EXPECT_GE(sample(target, 7, y, c), sample(target, 7, y - 1, c));
        }
        // Opacity 1 writes full alpha everywhere.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(full, sample(target, x, y, 3));

        // Half opacity over a transparent pixel: alpha M - (M (M - q)) / M with q = 127
        // (8 bits) or 32767 (16 bits).
        layer.set_opacity(0.5);
        ZGeneralPixelMap clear(4, 3, type);
        clear.clear();
        layer.render(clear, nullptr, frame);
        EXPECT_EQ(type == BGRA16 ? 32767 : 127, sample(clear, 2, 1, 3));

        // A region of no height draws nothing and covers nothing.
        layer.set_opacity(1.0);
        const ZGeneralPixelMap before = patterned_target(8, 8, type);
        ZGeneralPixelMap untouched(before);
        // The rectangle keeps its width of 40 and the layer its full opacity, so the missing
        // height is the one reason left for covers to say no.
        const ZDoubleRect flat(ZDoublePoint(0, 10), 40, 0);
        layer.render(untouched, nullptr, flat);
        EXPECT_EQ(0, max_difference(before, untouched));
        EXPECT_FALSE(layer.covers(flat));
        EXPECT_TRUE(layer.covers(frame));
    }
}

// Pins the opacity limits at both ends. 0.001953125 is 1/512 and still counts as invisible while
// 0.002 does not; at the other end the limit for covering lies between 0.998 and 0.9985.
TEST(BGLayerDrawing, OpacityDecidesWhatCovers)
{
    const ZDoubleRect region(ZDoublePoint(0, 0), 10, 10);
    const struct {
        double opacity;
        bool covers;
        bool invisible;
    } cases[] = {{1.0, true, false}, {0.9985, true, false}, {0.998, false, false}, {0.5, false, false},
                 {0.001953125, false, true}, {0.002, false, false}, {0.0, false, true}};
    for (const auto& c : cases)
        for (int kind : {BGLayer::KIND_FLAT_COLOUR, BGLayer::KIND_GRADIENT}) {
            // A new flat layer draws transparent black, yet it has to cover at opacity 1. Covering
            // therefore means that whatever lies below is replaced, not that the result is opaque.
            const std::shared_ptr<BGLayer> layer = BGLayer::create(kind, nullptr);
            layer->set_opacity(c.opacity);
            EXPECT_EQ(c.covers, layer->covers(region)) << c.opacity << " kind " << kind;
            EXPECT_EQ(c.invisible, layer->is_invisible()) << c.opacity;
        }
}

// ---- flat fills -----------------------------------------------------------------------------

TEST(BGLayerDrawing, FlatFillsAtSeveralOpacities)
{
    // An alpha below 1 separates the two weights: opacity 1 replaces the samples and stores this
    // alpha, while lower opacities blend with alpha times opacity.
    const ZFloatColour colour(0.8, 0.35, 0.1, 0.9);
    for (int type : {BGRA8, BGRA16})
        for (double opacity : {1.0, 0.75, 0.5, 0.25, 0.01}) {
            const uint64_t full = uint64_t(full_of(type));
            const int shift = type == BGRA16 ? 16 : 8;
            BGFlatColorLayer layer(nullptr);
            layer.set_colour(colour);
            layer.set_opacity(opacity);
            const ZGeneralPixelMap before = patterned_target(13, 7, type);
            ZGeneralPixelMap target(before);
            layer.render(target, nullptr, ZDoubleRect(ZDoublePoint(0, 0), 13, 7));
            const uint64_t bgr[3] = {quantised(colour.b, full), quantised(colour.g, full), quantised(colour.r, full)};
            // The product is formed before rounding, so there is one rounding step and not two. At
            // opacity 0.5 the weight is 0.45 * 255 = 114.75, which becomes 115.
            const uint64_t a = quantised(double(colour.a) * opacity, full);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 13; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        const uint64_t old = uint64_t(sample(before, x, y, c));
                        // At opacity 0.5 red is 204 with weight 115; over an old value of 100 this
                        // gives (204 * 115 + 100 * 140) >> 8 = 146. At opacity 1 the colour is
                        // stored as it is, not multiplied by its alpha.
                        const uint64_t want = opacity >= 1 ? bgr[c] : (bgr[c] * a + old * (full - a)) >> shift;
                        ASSERT_EQ(int(want), sample(target, x, y, c)) << opacity << " type " << type;
                    }
                    const uint64_t old = uint64_t(sample(before, x, y, 3));
                    // At opacity 1 the old alpha is dropped and the colour's own is written, 229
                    // in 8 bits for 0.9. So a fully opaque layer can lower the target's alpha,
                    // which blending cannot do.
                    const uint64_t want = opacity >= 1 ? quantised(colour.a, full) : full - (full - old) * (full - a) / full;
                    ASSERT_EQ(int(want), sample(target, x, y, 3)) << opacity << " type " << type;
                }
        }
}

TEST(BGLayerDrawing, AFreshFlatLayerMakesEveryPixelTransparentBlack)
{
    // The patterned target ends up as zeroes, which a blend with a transparent colour could not
    // achieve. The new layer therefore starts at an opacity that replaces samples.
    const std::shared_ptr<BGLayer> layer = BGLayer::create(BGLayer::KIND_FLAT_COLOUR, nullptr);
    for (int type : {BGRA8, BGRA16}) {
        ZGeneralPixelMap target = patterned_target(6, 5, type);
        layer->render(target, nullptr, ZDoubleRect(ZDoublePoint(0, 0), 6, 5));
        ZGeneralPixelMap cleared(6, 5, type);
        cleared.clear();
        EXPECT_EQ(0, max_difference(cleared, target));
    }
    // A grey target has no four channels: nothing is drawn.
    ZGeneralPixelMap grey(3, 3, ZGeneralPixelMap::Alpha8);
    grey.fill(7);
    layer->render(grey, nullptr, ZDoubleRect(ZDoublePoint(0, 0), 3, 3));
    EXPECT_EQ(7, grey.row(1)[1]);
}

// ---- pictures -----------------------------------------------------------------------------

// A smooth opaque picture, top row first as image files hold it.
cv::Mat smooth_picture(int width, int height, int seed)
{
    // The channels vary slowly and stay between 30 and 210, so two bilinear samplers can differ by
    // no more than a few levels and nothing is clipped. Green rises with y alone, which makes a
    // vertical flip show up; the seed shifts just the blue wave.
    cv::Mat picture(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.at<cv::Vec4b>(y, x) =
                cv::Vec4b(uint8_t(40 + 150 * (0.5 + 0.5 * std::sin(0.21 * x + seed))),
                          uint8_t(30 + 180.0 * y / height), uint8_t(60 + 120 * (0.5 + 0.5 * std::cos(0.17 * (x + y)))), 255);
    return picture;
}

// imwrite picks the format from the extension in the name. Writing a name again replaces the
// earlier file, which the test for reading again relies on.
std::string write_picture(const QTemporaryDir& dir, const std::string& name, const cv::Mat& picture)
{
    const std::string path = QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    cv::Mat written = picture;
    // JPEG has no alpha channel, so it is dropped first. The Mat assignment shares pixels, but the
    // three-channel result needs a buffer of its own, so the caller's picture keeps its four
    // channels.
    if (name.find(".jpg") != std::string::npos)
        cv::cvtColor(picture, written, cv::COLOR_BGRA2BGR);
    EXPECT_TRUE(cv::imwrite(path, written, {cv::IMWRITE_JPEG_QUALITY, 95}));
    return path;
}

// The picture as decoded by OpenCV, with four channels, rows in the order the pixel maps
// keep them (the bottom row of the picture first).
cv::Mat decoded_rows(const std::string& path)
{
    // Reading the file back, rather than using the picture that was written, puts JPEG's losses
    // into the reference too. What remains to compare is the placement.
    cv::Mat read = cv::imread(path, cv::IMREAD_UNCHANGED);
    // A decoded JPEG has three channels; the conversion adds an alpha of 255, matching an opaque
    // picture.
    if (read.channels() == 3)
        cv::cvtColor(read, read, cv::COLOR_BGR2BGRA);
    cv::Mat flipped;
    cv::flip(read, flipped, 0);
    return flipped;
}

// A plane affine map used to chain placement steps in reading order: a.then(b) applies a first and
// b to its result.
struct Affine {
    double a, b, c, d, tx, ty;  // (x, y) -> (a x + b y + tx, c x + d y + ty)
    Affine then(const Affine& o) const
    {
        // This is the matrix product with o on the left; swapping the factors would turn about the
        // wrong point, since the shift to the picture's middle has to come before the rotation.
        return {o.a * a + o.b * c, o.a * b + o.b * d, o.c * a + o.d * c, o.c * b + o.d * d,
                o.a * tx + o.b * ty + o.tx, o.c * tx + o.d * ty + o.ty};
    }
    cv::Point2d map(double x, double y) const { return {a * x + b * y + tx, c * x + d * y + ty}; }
    Affine inverse() const
    {
        // Needs a nonzero determinant. The maps built here are a rotation with scales greater than
        // 0, so that holds as long as the layer, the region and the map have a height.
        const double det = a * d - b * c;
        // The shift is undone after the linear part is inverted, so tx and ty go through the
        // inverse matrix with their signs turned.
        const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * tx + ib * ty), -(ic * tx + id * ty)};
    }
};

// Picture pixels to map pixels: the placement (picture centre to the layer's centre, turned
// and scaled to the layer's height) and then the view of `region` on a width x height map.
Affine picture_to_map(int pw, int ph, ZDoublePoint centre, double height, double rotation, const ZDoubleRect& region,
                      int width, int map_height)
{
    // The layer's height alone sets the scale and the width follows: 54 over a picture 36 pixels
    // high gives 1.5. Picture rows and map rows both run from the bottom up, so no flip appears
    // here.
    const double s = height / ph, co = std::cos(rotation), si = std::sin(rotation);
    const Affine to_middle{1, 0, 0, 1, -pw / 2.0, -ph / 2.0};
    const Affine place{s * co, -s * si, s * si, s * co, centre.x, centre.y};
    // One scale serves both axes, so the region and the map must have the same proportions. A 32 x
    // 24 region on a 64 x 48 map gives k = 2, and its centre (20, 17) lands on the map's centre
    // (32, 24).
    const double k = map_height / region.inq_height();
    const double rx = (region.left + region.right) / 2, ry = (region.top + region.bottom) / 2;
    const Affine view{k, 0, 0, k, width / 2.0 - k * rx, map_height / 2.0 - k * ry};
    return to_middle.then(place).then(view);
}

// The same placement drawn by OpenCV's bilinear warp, pixel centres at half-integers.
cv::Mat reference_warp(const cv::Mat& rows, const Affine& m, int width, int height)
{
    // OpenCV puts pixel centres at whole coordinates while the placement has them at halves. At a
    // plain scale of 2, index 0 goes to 0.5, then 1.0, then back to 0.5, between output pixels 0
    // and 1. Without the two shifts the drawing would be off by a fraction of a pixel.
    const Affine shifted = Affine{1, 0, 0, 1, 0.5, 0.5}.then(m).then(Affine{1, 0, 0, 1, -0.5, -0.5});
    const cv::Mat matrix = (cv::Mat_<double>(2, 3) << shifted.a, shifted.b, shifted.tx, shifted.c, shifted.d, shifted.ty);
    cv::Mat out;
    // Without the inverse-map flag warpAffine expects the matrix from source to output and inverts
    // it itself. Pixels beyond the picture are taken as 0 in the four channels, alpha included.
    cv::warpAffine(rows, out, matrix, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

// The largest difference, in 8-bit levels, over the map pixels whose centres land at
// least two picture pixels inside the picture; `count` receives how many there were.
int difference_inside(const ZGeneralPixelMap& drawn, const cv::Mat& reference, const Affine& m, int pw, int ph,
                      int* count)
{
    // Working backwards from map pixels tells where in the picture a sample comes from, which
    // decides whether it is compared.
    const Affine back = m.inverse();
    const bool wide = drawn.type == BGRA16;
    int worst = 0;
    *count = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            const cv::Point2d p = back.map(x + 0.5, y + 0.5);
            // Near the edge a bilinear sample mixes in the empty surroundings, so a band of two
            // picture pixels is left out of the comparison.
            if (p.x < 2 || p.y < 2 || p.x > pw - 2 || p.y > ph - 2)
                continue;
            ++*count;
            for (int c = 0; c < 4; ++c) {
                // 65535 / 255 = 257, so dividing by it puts 16-bit samples on the 8-bit scale and
                // one tolerance fits both depths.
                const double want = wide ? reference.at<cv::Vec<uint16_t, 4>>(y, x)[c] / 257.0
                                         : reference.at<cv::Vec4b>(y, x)[c];
                const double got = wide ? sample(drawn, x, y, c) / 257.0 : sample(drawn, x, y, c);
                // A fraction of a level counts as a whole one: 1.2 becomes 2. Subtracting 1e-9
                // first keeps an exact 2 from turning into 3 through floating-point noise.
                worst = std::max(worst, int(std::ceil(std::abs(got - want) - 1e-9)));
            }
        }
    return worst;
}

// Compares render_new with OpenCV's warp for PNG and JPEG files at both depths, with turned,
// enlarged and partly visible placements.
TEST(BGLayerDrawing, PicturesMatchAnAffineWarpOfTheSamePlacement)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        ZDoublePoint centre;
        double height, rotation;
        ZDoubleRect region;
        int width, map_height;
    } cases[] = {
        {"plain.png", {30, 25}, 54, 0.3, ZDoubleRect(ZDoublePoint(0, 0), 60, 50), 60, 50},
        {"zoomed.png", {20, 18}, 40, -1.1, ZDoubleRect(ZDoublePoint(4, 5), 32, 24), 64, 48},
        {"photo.jpg", {30, 25}, 54, 0.3, ZDoubleRect(ZDoublePoint(0, 0), 60, 50), 60, 50},
        {"turned.jpg", {-10, 40}, 80, 2.5, ZDoubleRect(ZDoublePoint(-60, -10), 100, 100), 70, 70},
    };
    for (const auto& c : cases)
        for (int depth : {1, 2}) {
            const std::string path = write_picture(dir, c.name, smooth_picture(48, 36, 3));
            BGImageLayer layer(nullptr);
            layer.set_path(ZUString(path.c_str()));
            layer.set_centre(c.centre);
            layer.set_height(c.height);
            layer.set_rotation(c.rotation);
            // Drawing also loads the picture, which is why its width and height are asked for
            // afterwards.
            const auto drawn = layer.render_new(c.width, c.map_height, depth, nullptr, c.region);
            ASSERT_NE(nullptr, drawn) << c.name;
            EXPECT_EQ(depth == 2 ? BGRA16 : BGRA8, drawn->type);
            EXPECT_EQ(48, layer.inq_picture_width());
            EXPECT_EQ(36, layer.inq_picture_height());

            cv::Mat rows = decoded_rows(path);
            // 255 * 257 = 65535, so full 8-bit white becomes full 16-bit white. The widening comes
            // before the warp so that the reference interpolates at 16-bit precision too.
            if (depth == 2)
                rows.convertTo(rows, CV_16UC4, 257.0);
            const Affine m = picture_to_map(48, 36, c.centre, c.height, c.rotation, c.region, c.width, c.map_height);
            int count = 0;
            EXPECT_LE(difference_inside(*drawn, reference_warp(rows, m, c.width, c.map_height), m, 48, 36, &count), 2)
                << c.name << " depth " << depth;
            // Guards against a test that passes because no pixel was compared, as would happen if
            // the placement missed the map.
            EXPECT_GT(count, 100) << c.name;

            // Outside the placed picture the map stays cleared.
            const Affine back = m.inverse();
            for (int y = 0; y < drawn->height; ++y)
                for (int x = 0; x < drawn->width; ++x) {
                    const cv::Point2d p = back.map(x + 0.5, y + 0.5);
                    // The limits are the 48 x 36 picture widened by two pixels on each side, so
                    // they have to change along with the picture size. Pixels in the band between
                    // the two checks are not tested.
                    if (p.x < -2 || p.y < -2 || p.x > 50 || p.y > 38)
                        for (int ch = 0; ch < 4; ++ch)
                            ASSERT_EQ(0, sample(*drawn, x, y, ch)) << c.name;
                }
        }
}

// Splits drawing into two steps, the picture alone and then compositing, and expects render to
// give exactly the same.
TEST(BGLayerDrawing, PictureLayerDrawsOverTheTargetAtItsOpacity)
{
    QTemporaryDir dir;
    const std::string path = write_picture(dir, "over.png", smooth_picture(20, 20, 1));
    BGImageLayer layer(nullptr);
    layer.set_path(ZUString(path.c_str()));
    layer.set_centre({10, 10});
    layer.set_height(20);
    layer.set_opacity(0.5);
    const ZDoubleRect region(ZDoublePoint(0, 0), 20, 20);
    // The opacity is already 0.5 at this point, yet the picture has to come back at full weight;
    // otherwise the composite below would apply the opacity twice. A gradient's render_new differs
    // in this and includes the opacity.
    const auto alone = layer.render_new(20, 20, 1, nullptr, region);
    ASSERT_NE(nullptr, alone);
    ZGeneralPixelMap expected = patterned_target(20, 20, BGRA8);
    ZGeneralPixelMap target(expected);
    expected.composite(*alone, 0.5);
    layer.render(target, nullptr, region);
    EXPECT_EQ(0, max_difference(expected, target));
}

// Each failure has to look the same from outside: a null map, an unchanged target, no covering and
// no placement.
TEST(BGLayerDrawing, PictureLayersWithoutAPictureDrawNothing)
{
    QTemporaryDir dir;
    const std::string text = QDir(dir.path()).filePath("notes.txt").toStdString();
    FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("not a picture", f);
    std::fclose(f);
    // The directory carries a picture's extension, so a check of the extension alone would let it
    // through.
    const std::string folder = QDir(dir.path()).filePath("folder.png").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string good = write_picture(dir, "good.png", smooth_picture(10, 10, 2));
    const struct {
        const char* what;
        std::string path;
        double height;
    } cases[] = {
        {"empty path", "", 20},
        {"unsupported extension", text, 20},
        {"missing file", QDir(dir.path()).filePath("gone.png").toStdString(), 20},
        {"a folder", folder, 20},
        {"height 0", good, 0},
    };
    const ZDoubleRect region(ZDoublePoint(0, 0), 20, 20);
    for (const auto& c : cases) {
        BGImageLayer layer(nullptr);
        layer.set_path(ZUString(c.path.c_str()));
        layer.set_centre({10, 10});
        layer.set_height(c.height);
        EXPECT_EQ(nullptr, layer.render_new(20, 20, 1, nullptr, region)) << c.what;
        const ZGeneralPixelMap before = patterned_target(20, 20, BGRA8);
        ZGeneralPixelMap target(before);
        layer.render(target, nullptr, region);
        EXPECT_EQ(0, max_difference(before, target)) << c.what;
        // These 2 x 2 units lie at the middle of where the picture would be, so the position is no
        // reason for the answer.
        EXPECT_FALSE(layer.covers(ZDoubleRect(ZDoublePoint(9, 9), 2, 2))) << c.what;
        ZSimilarity placement;
        EXPECT_FALSE(layer.inq_placement(placement)) << c.what;
    }
}

// Rewrites one file under the same name to see from the colour whether a drawing used the kept
// picture or read the file again.
TEST(BGLayerDrawing, PictureIsReadAgainForAnotherDepthOrPath)
{
    QTemporaryDir dir;
    // Scalars are in BGRA order, so red shows as 255 in channel 2 and blue as the full value in
    // channel 0.
    const cv::Mat red(8, 8, CV_8UC4, cv::Scalar(0, 0, 255, 255)), blue(8, 8, CV_8UC4, cv::Scalar(255, 0, 0, 255));
    const std::string path = write_picture(dir, "swap.png", red);
    BGImageLayer layer(nullptr);
    layer.set_path(ZUString(path.c_str()));
    layer.set_centre({4, 4});
    layer.set_height(8);
    const ZDoubleRect region(ZDoublePoint(0, 0), 8, 8);
    auto first = layer.render_new(8, 8, 1, nullptr, region);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(255, sample(*first, 4, 4, 2));
    // The cached picture serves the same depth and profile, and is shared by a clone.
    write_picture(dir, "swap.png", blue);
    // The file is blue by now, but the depth and profile are those of the first drawing, so the
    // red picture is still used. Changes on disk go unnoticed until the depth, the profile or the
    // path is set anew.
    const std::shared_ptr<ZPixelMapPyramid> cached = layer.inq_mip_map(nullptr, 1);
    EXPECT_EQ(cached, std::dynamic_pointer_cast<BGImageLayer>(layer.clone())->inq_mip_map(nullptr, 1));
    EXPECT_EQ(255, sample(*layer.render_new(8, 8, 1, nullptr, region), 4, 4, 2));
    // Another depth reads the file again.
    auto wide = layer.render_new(8, 8, 2, nullptr, region);
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(0, sample(*wide, 4, 4, 2));
    EXPECT_EQ(65535, sample(*wide, 4, 4, 0));
    // So does setting the path, even to the same one.
    write_picture(dir, "swap.png", red);
    layer.set_path(ZUString(path.c_str()));
    EXPECT_EQ(65535, sample(*layer.render_new(8, 8, 2, nullptr, region), 4, 4, 2));
}

// Asks covers about rectangles at and around the picture's edges, and about the things that rule
// covering out: opacity, translucent pixels and a picture not yet loaded.
TEST(BGLayerDrawing, OpaquePicturesCoverRegionsInsideThem)
{
    QTemporaryDir dir;
    const std::string opaque = write_picture(dir, "opaque.png", smooth_picture(40, 20, 4));
    cv::Mat holed = smooth_picture(40, 20, 4);
    // Row 3 from the top is stored row 16. At a scale of 40 / 20 = 2 the pixel spans x 70 to 72
    // and y 62 to 64, which is inside the region this case asks about.
    holed.at<cv::Vec4b>(3, 5)[3] = 100;
    const std::string with_hole = write_picture(dir, "holed.png", holed);
    const std::string jpeg = write_picture(dir, "opaque.jpg", smooth_picture(40, 20, 4));
    // Picture 40 x 20 placed at (100, 50) with height 40: it spans (60, 30) to (140, 70).
    const struct {
        const char* what;
        std::string path;
        double opacity;
        bool drawn;  // drawn before the question
        ZDoubleRect region;
        bool covers;
    } cases[] = {
        {"inside", opaque, 1.0, true, ZDoubleRect(ZDoublePoint(70, 35), 60, 30), true},
        {"the whole picture", opaque, 1.0, true, ZDoubleRect(ZDoublePoint(60, 30), 80, 40), true},
        {"half a pixel over, rounded back", opaque, 1.0, true, ZDoubleRect(ZDoublePoint(59.5, 30), 80, 40), true},
        {"one pixel over", opaque, 1.0, true, ZDoubleRect(ZDoublePoint(59, 30), 80, 40), false},
        {"JPEG pictures are opaque", jpeg, 1.0, true, ZDoubleRect(ZDoublePoint(70, 35), 60, 30), true},
        {"not before it is loaded", opaque, 1.0, false, ZDoubleRect(ZDoublePoint(70, 35), 60, 30), false},
        {"a picture with a translucent pixel", with_hole, 1.0, true, ZDoubleRect(ZDoublePoint(70, 35), 60, 30), false},
        {"opacity 0.998", opaque, 0.998, true, ZDoubleRect(ZDoublePoint(70, 35), 60, 30), false},
        {"opacity 0.9985", opaque, 0.9985, true, ZDoubleRect(ZDoublePoint(70, 35), 60, 30), true},
    };
    for (const auto& c : cases) {
        BGImageLayer layer(nullptr);
        layer.set_path(ZUString(c.path.c_str()));
        layer.set_centre({100, 50});
        layer.set_height(40);
        layer.set_opacity(c.opacity);
        // render_new is what loads the picture. covers does not load it by itself, so without this
        // step the same region gets the answer false.
        if (c.drawn)
            ASSERT_NE(nullptr, layer.render_new(16, 16, 1, nullptr, c.region)) << c.what;
        EXPECT_EQ(c.covers, layer.covers(c.region)) << c.what;
    }
}

// Follows the outline through its two stages, before and after the picture's proportions are
// known.
TEST(BGLayerDrawing, BoundsPolygonFollowsThePlacement)
{
    QTemporaryDir dir;
    BGImageLayer layer(nullptr);
    layer.set_centre({10, 20});
    layer.set_height(6);
    // Before the picture is known it is a square of the height.
    EXPECT_EQ(1.0, layer.inq_aspect());
    ZDoubleRect box = layer.inq_bounds_polygon().inq_bounding_rect();
    EXPECT_DOUBLE_EQ(7, box.left);
    EXPECT_DOUBLE_EQ(13, box.right);
    EXPECT_DOUBLE_EQ(17, box.top);
    EXPECT_DOUBLE_EQ(23, box.bottom);

    layer.set_path(ZUString(write_picture(dir, "wide.png", smooth_picture(30, 10, 0)).c_str()));
    // Loading the picture is enough to learn its proportions; nothing has to be drawn. 30 x 10
    // gives 3, so a height of 6 now means a width of 18.
    ASSERT_NE(nullptr, layer.inq_mip_map(nullptr, 1));
    EXPECT_EQ(3.0, layer.inq_aspect());
    layer.set_rotation(M_PI / 2);
    const ZQuad quad = layer.inq_bounds_polygon();
    // (-9, -3) turned a quarter: (3, -9), then moved to the centre.
    EXPECT_NEAR(13, quad.corners[0].x, 1e-9);
    EXPECT_NEAR(11, quad.corners[0].y, 1e-9);
    // After the quarter turn the half sizes 9 and 3 change places: the box is 10 - 3 to 10 + 3
    // across and 20 - 9 to 20 + 9 down.
    box = quad.inq_bounding_rect();
    EXPECT_NEAR(7, box.left, 1e-9);
    EXPECT_NEAR(13, box.right, 1e-9);
    EXPECT_NEAR(11, box.top, 1e-9);
    EXPECT_NEAR(29, box.bottom, 1e-9);
}

// ---- original images ---------------------------------------------------------------------------

TEST(BGLayerDrawing, CutOutLayerDrawsNothingWithoutTheMask)
{
    // No subject mask is set on this background, though both images are. The layer made with 1 as
    // its second argument then has nothing to cut with and must leave the target alone.
    QZBackground background;
    auto picture = std::make_shared<ZGeneralPixelMap>(patterned_target(12, 10, BGRA8));
    background.set_unmixed_foreground(picture);
    background.set_unmixed_background(picture);
    BGOriginalImageLayer cut_out(&background, 1, 12, 10);
    const ZGeneralPixelMap before = patterned_target(12, 10, BGRA8);
    ZGeneralPixelMap target(before);
    cut_out.render(target, nullptr, ZDoubleRect(ZDoublePoint(0, 0), 12, 10));
    EXPECT_EQ(0, max_difference(before, target));
    EXPECT_FALSE(cut_out.covers(ZDoubleRect(ZDoublePoint(0, 0), 12, 10)));

    // The plain original covers what lies inside it, and draws it at full weight.
    BGOriginalImageLayer plain(&background, 0, 12, 10);
    // An opacity of 0.3 would keep other layers from covering. This one has to cover all the same
    // and draw at full weight, so the setting must have no effect on it.
    plain.set_opacity(0.3);
    EXPECT_TRUE(plain.covers(ZDoubleRect(ZDoublePoint(1, 1), 10, 8)));
    EXPECT_FALSE(plain.covers(ZDoubleRect(ZDoublePoint(-1, 1), 10, 8)));
    // With full alpha the expected result is the picture itself, whatever the target held before.
    ZGeneralPixelMap opaque_picture(*picture);
    opaque_picture.fill_alpha_max();
    // The image is replaced after the layer was made, and the drawing must show the new one. The
    // layer therefore has to fetch it from the background when it draws.
    background.set_unmixed_background(std::make_shared<ZGeneralPixelMap>(opaque_picture));
    plain.render(target, nullptr, ZDoubleRect(ZDoublePoint(0, 0), 12, 10));
    EXPECT_EQ(0, max_difference(opaque_picture, target));
}

// ---- colour profiles -----------------------------------------------------------------------------

std::shared_ptr<ZICC> gamma_22_profile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    // These are the primaries of sRGB, and the white point is close to its own. What sets this
    // profile apart is its plain power curve of 2.2, so converted colours shift mainly in the dark
    // tones.
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves three channels and is therefore freed once. The profile holds its own
    // copies by then.
    cmsFreeToneCurve(gamma);
    return std::make_shared<ZICC>(profile_test::saved_profile(profile));
}

// Gives the default profile as an explicit one. Drawing with it should leave colours nearly as
// they were, which checks the conversion path apart from a visible change.
std::shared_ptr<ZICC> srgb_profile()
{
    return std::make_shared<ZICC>(profile_test::saved_profile(cmsCreate_sRGBProfile()));
}

// Little CMS's own transform from its built-in sRGB (the default profile) to `to`.
struct Reference {
    // The same format is used on both sides, so the buffers can be converted in place. The
    // adaptation state belongs to Little CMS's default context and stays set after this object is
    // gone.
    Reference(const ZICC& to, cmsUInt32Number format)
    {
        cmsSetAdaptationState(0);
        from_profile = cmsCreate_sRGBProfile();
        to_profile = cmsOpenProfileFromMem(to.inq_bytes().data, cmsUInt32Number(to.inq_bytes().size));
        transform = cmsCreateTransform(from_profile, format, to_profile, format, INTENT_PERCEPTUAL, 0);
    }
    // The object owns the transform and both profiles, so it must not be copied: a second
    // destructor would release the same handles again.
    ~Reference()
    {
        cmsDeleteTransform(transform);
        cmsCloseProfile(from_profile);
        cmsCloseProfile(to_profile);
    }
    cmsHPROFILE from_profile, to_profile;
    cmsHTRANSFORM transform;
};

// Checks flat colours against a 16-bit transform of the same colour, for a profile with a
// different curve and for one equal to the default.
TEST(BGLayerDrawing, FlatColoursAreConvertedToTheTargetsProfile)
{
    const ZFloatColour colour(0.7, 0.45, 0.2, 1.0);
    for (const auto& profile : {gamma_22_profile(), srgb_profile()})
        for (int type : {BGRA8, BGRA16}) {
            BGFlatColorLayer layer(nullptr);
            layer.set_colour(colour);
            ZGeneralPixelMap target(3, 2, type);
            target.clear();
            layer.render(target, profile, ZDoubleRect(ZDoublePoint(0, 0), 3, 2));

            Reference reference(*profile, TYPE_RGB_16);
            uint16_t words[3];
            const double rgb[3] = {colour.r, colour.g, colour.b};
            // Rounds halves down in the same way as quantised, but always on the 16-bit scale,
            // even for an 8-bit target. The step down to 8 bits comes after the transform.
            for (int c = 0; c < 3; ++c)
                words[c] = uint16_t(std::ceil(rgb[c] * 65535 - 0.5));
            cmsDoTransform(reference.transform, words, words, 1);
            const int full = full_of(type);
            // The tolerance is one 8-bit level at either depth: 1 for 8-bit samples and 257 for
            // 16-bit ones.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(quantised(words[2 - c] / 65535.0, uint64_t(full)), sample(target, 1, 1, c), full / 255.0)
                    << "channel " << c;
        }
    // The gamma-2.2 profile changes dark colours most.
    BGFlatColorLayer layer(nullptr);
    layer.set_colour(ZFloatColour(0.08, 0.04, 0.02, 1.0));
    ZGeneralPixelMap plain(1, 1, BGRA8), converted(1, 1, BGRA8);
    layer.render(plain, nullptr, ZDoubleRect(ZDoublePoint(0, 0), 1, 1));
    layer.render(converted, gamma_22_profile(), ZDoubleRect(ZDoublePoint(0, 0), 1, 1));
    // For blue at 0.02, sRGB's linear part gives 0.02 / 12.92, about 0.0015, which a 2.2 curve
    // encodes as about 0.053. The sample goes from 5 to about 13, well past the limit.
    EXPECT_GT(max_difference(plain, converted), 5);
}

TEST(BGLayerDrawing, PicturesAreConvertedToTheRequestedProfile)
{
    QTemporaryDir dir;
    const std::string path = write_picture(dir, "profiled.png", smooth_picture(16, 16, 5));
    const ZDoubleRect region(ZDoublePoint(0, 0), 16, 16);
    for (const auto& profile : {gamma_22_profile(), srgb_profile()}) {
        BGImageLayer layer(nullptr);
        layer.set_path(ZUString(path.c_str()));
        layer.set_centre({8, 8});
        // A height of 16 centred at (8, 8) puts picture pixels exactly on map pixels, so
        // differences come from the colour conversion and not from resampling.
        layer.set_height(16);
        const auto drawn = layer.render_new(16, 16, 1, profile, region);
        ASSERT_NE(nullptr, drawn);
        cv::Mat rows = decoded_rows(path).clone();
        Reference reference(*profile, TYPE_BGRA_8);
        // Converting in place matters: Little CMS leaves the alpha bytes alone without its
        // copy-alpha flag, and channel 3 is compared below. The pixel count covers the whole image
        // in one run, so the rows must lie back to back, as they do in a clone.
        cmsDoTransform(reference.transform, rows.data, rows.data, cmsUInt32Number(rows.total()));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(rows.at<cv::Vec4b>(y, x)[c], sample(*drawn, x, y, c), 2) << x << "," << y;
        // Another profile is another picture.
        EXPECT_NE(layer.inq_mip_map(profile, 1), layer.inq_mip_map(nullptr, 1));
    }
}

TEST(BGLayerDrawing, PicturesAreConvertedFromTheirEmbeddedProfile)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("embedded.png").toStdString();
    ZGeneralPixelMap picture = patterned_target(12, 9, BGRA8);
    picture.fill_alpha_max();
    const std::shared_ptr<ZICC> profile = gamma_22_profile();
    ZPngImageWriter writer;
    // The profile travels inside the PNG through the writer's metadata, so it has to be set before
    // the pixels are written.
    writer.set_meta_data(std::make_shared<ZImageMetaData>(nullptr, profile, nullptr, nullptr));
    write_pixel_map(writer, ZFilePath(path.c_str()), picture);

    BGImageLayer layer(nullptr);
    layer.set_path(ZUString(path.c_str()));
    // Half of 12 x 9 with a height of 9 places the picture one to one on the map, so no
    // interpolation blurs the patterned pixels.
    layer.set_centre({6, 4.5});
    layer.set_height(9);
    // No profile asked for: the picture is brought to the default one.
    const auto drawn = layer.render_new(12, 9, 1, nullptr, ZDoubleRect(ZDoublePoint(0, 0), 12, 9));
    ASSERT_NE(nullptr, drawn);
    // Has to come before the loop below converts `picture` in place. It shows that the embedded
    // profile was applied at all; a reader that ignored it would return the samples unchanged.
    EXPECT_GT(max_difference(picture, *drawn), 4);
    cmsSetAdaptationState(0);
    // The direction is the reverse of Reference, from the embedded profile to sRGB, so the
    // transform is built by hand.
    cmsHPROFILE from = cmsOpenProfileFromMem(profile->inq_bytes().data, cmsUInt32Number(profile->inq_bytes().size));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    // Goes row by row so that nothing is assumed about padding between the rows of the map.
    for (int y = 0; y < picture.height; ++y)
        cmsDoTransform(transform, picture.row(y), picture.row(y), cmsUInt32Number(picture.width));
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    EXPECT_LE(max_difference(picture, *drawn), 2);
}

// The original image comes from memory without a profile of its own and is taken as sRGB, which is
// where Reference starts from.
TEST(BGLayerDrawing, OriginalImagesAreConvertedToTheTargetsProfile)
{
    QZBackground background;
    ZGeneralPixelMap picture = patterned_target(10, 8, BGRA8);
    picture.fill_alpha_max();
    // Holds the unconverted samples, since `picture` is turned into the reference further down and
    // can no longer show whether the background's image was altered.
    const ZGeneralPixelMap original(picture);
    background.set_unmixed_background(std::make_shared<ZGeneralPixelMap>(picture));
    BGOriginalImageLayer layer(&background, 0, 10, 8);
    const std::shared_ptr<ZICC> profile = gamma_22_profile();
    ZGeneralPixelMap target(10, 8, BGRA8);
    target.clear();
    layer.render(target, profile, ZDoubleRect(ZDoublePoint(0, 0), 10, 8));
    Reference reference(*profile, TYPE_BGRA_8);
    // Alpha stays at its maximum through the in-place transform, so the comparison below covers
    // the four channels.
    for (int y = 0; y < 8; ++y)
        cmsDoTransform(reference.transform, picture.row(y), picture.row(y), 10);
    EXPECT_LE(max_difference(picture, target), 1);
    // The background's own image is left as it was.
    EXPECT_EQ(0, max_difference(original, *background.inq_unmixed_background()));
}

} // namespace

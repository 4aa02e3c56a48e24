// Hair strand kernels: orientation cells of stripe images lie across the stripes; each
// cell's direction and anisotropy against Eigen's eigen-decomposition of its gradient
// samples; empty cells and flipped encodings through the smoothing; the interpolation; the
// alpha erosion against OpenCV's; the render stages copying when their settings are off,
// changing only hair pixels, and giving the same output in bands on 1 or 8 threads.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <opencv2/imgproc.hpp>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "FaceRetouch/Looks/HairStrandKernels.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Reads one channel at either depth. Only BGRA16 takes the 16-bit path and every other type is
// read as four 8-bit channels, so a one-channel map must not be passed. The signed 64-bit result
// lets callers subtract channels without wrapping.
int64_t get(const ZGeneralPixelMap& m, int x, int y, int c)
{
    return m.type == ZGeneralPixelMap::BGRA16 ? reinterpret_cast<const uint16_t*>(m.row(y))[4 * x + c] : m.row(y)[4 * x + c];
}

// Writes without clamping: the casts keep only the low bits, so the caller must hand in values
// from 0 to the depth's maximum.
void put(ZGeneralPixelMap& m, int x, int y, int c, int64_t v)
{
    if (m.type == ZGeneralPixelMap::BGRA16)
        reinterpret_cast<uint16_t*>(m.row(y))[4 * x + c] = uint16_t(v);
    else
        m.row(y)[4 * x + c] = uint8_t(v);
}

// Calls f once per channel, row by row, left to right, channel 0 to 3. Callers that draw from a
// seeded generator inside f depend on this order for getting the same image on each run.
template <class F>
ZGeneralPixelMap make(int w, int h, int type, F f)
{
    ZGeneralPixelMap m(w, h, type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                put(m, x, y, c, f(x, y, c));
    return m;
}

// Size and type are compared first, since memcmp on rows of different length would read past the
// shorter one. Only width x bytes_per_pixel bytes of each row count, so padding at a row's end
// cannot make equal pictures differ.
bool same(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width) * a.bytes_per_pixel) != 0)
            return false;
    return true;
}

const int types[] = {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16};

TEST(HairStrandKernels, OrientationCellsLieAcrossStripes)
{
    for (int type : types) {
        const int K = type == ZGeneralPixelMap::BGRA16 ? 65535 : 255;
        for (bool vertical : {true, false}) {
            // Stripes of period 10; the right quarter has no hair.
            const ZGeneralPixelMap image = make(80, 64, type, [&](int x, int y, int c) -> int64_t {
                if (c == 3)
                    return x < 60 ? K : 0;
                const int t = vertical ? x : y;
                // The sine stays between 0.1 K and 0.9 K, so no stripe is clipped at either end of
                // the range.
                return int64_t((0.5 + 0.4 * std::sin(t * 2 * M_PI / 10)) * K);
            });
            const auto field = compute_orientation_cells(image, 8, 4);
            ASSERT_TRUE(field);
            // One cell per 8 pixels and one more: 80 / 8 + 1 = 11 across and 64 / 8 + 1 = 9 down.
            EXPECT_EQ(field->width, 11);
            EXPECT_EQ(field->height, 9);
            int across = 0, cells = 0;
            for (int i = 0; i < field->height; ++i)
                for (int j = 0; j < field->width; ++j) {
                    const uint8_t* p = field->row(i) + 4 * j;
                    // The last windows are moved back so that 8 pixels and the right-hand
                    // neighbour of the last one still fit: cell 10 would start at 80 and starts at
                    // 71 instead.
                    const int x0 = std::min(j * 8, 80 - 9);
                    if (x0 >= 60) {
                        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << j;
                        continue;
                    }
                    if (p[2] < 2)
                        continue;  // a window on a stripe's crest has no clear direction
                    ++cells;
                    // Brightness changes along x for vertical stripes, so the direction lies in
                    // byte 0 there and in byte 1 for horizontal ones. Bytes are offsets from 128,
                    // and the absolute values accept a direction and its opposite alike.
                    const int along = vertical ? p[0] : p[1], other = vertical ? p[1] : p[0];
                    across += std::abs(along - 128) > 110 && std::abs(other - 128) < 30;
                }
            // Without a minimum the equality below would also pass with no cell counted at all. At
            // most 8 columns x 9 rows = 72 cells start on hair.
            EXPECT_GT(cells, 40) << type;
            EXPECT_EQ(across, cells) << type << " vertical " << vertical;
        }
    }
}

TEST(HairStrandKernels, CellDirectionAndAnisotropyAgreeWithEigen)
{
    std::mt19937 rng(9);
    for (int type : types) {
        const bool deep = type == ZGeneralPixelMap::BGRA16;
        const int K = deep ? 65535 : 255;
        std::uniform_int_distribution<int> any(0, K);
        // The alpha is full everywhere so that no cell is empty, while the three colour channels
        // get independent noise. The reference below uses channel 0 alone, so the two can agree
        // only if the field follows that channel.
        const ZGeneralPixelMap image = make(41, 35, type, [&](int, int, int c) { return c == 3 ? K : any(rng); });
        const auto field = compute_orientation_cells(image, 8, 4);
        ASSERT_TRUE(field);
        ZGeneralPixelMap grey(41, 35, deep ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 41; ++x) {
                if (deep)
                    reinterpret_cast<uint16_t*>(grey.row(y))[x] = uint16_t(get(image, x, y, 0));
                else
                    grey.row(y)[x] = uint8_t(get(image, x, y, 0));
            }
        // The blur works in place and has to come before the gradients are taken: g captures grey
        // by reference and reads the blurred values.
        BodySculpting::PixelMapBlur(grey).blur(1.5, -1, false);
        const auto g = [&](int x, int y) -> double {
            return deep ? reinterpret_cast<const uint16_t*>(grey.row(y))[x] : grey.row(y)[x];
        };
        // The eigenvalues are sums of squared differences, so the 16-bit scale enters them twice.
        // Dividing by 256 two times brings them to the 8-bit range that the stored byte uses.
        const double unit = deep ? 256 : 1;
        for (int i = 0; i < field->height; ++i)
            for (int j = 0; j < field->width; ++j) {
                // Here too the last windows are moved back to stay inside: column 5 starts at 32
                // instead of 40, row 4 at 26 instead of 32.
                const int x0 = std::min(j * 8, 41 - 9), y0 = std::min(i * 8, 35 - 9);
                Eigen::Matrix2d scatter = Eigen::Matrix2d::Zero();
                // Steps of 4 in a window of 8 give four gradient samples per cell, at offsets 0
                // and 4 in each direction.
                for (int y = y0; y < y0 + 8; y += 4)
                    for (int x = x0; x < x0 + 8; x += 4) {
                        const Eigen::Vector2d s(g(x, y) - g(x + 1, y), g(x, y) - g(x, y + 1));
                        scatter += s * s.transpose();
                    }
                Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(scatter);
                // Eigen sorts the eigenvalues of a self-adjoint matrix in increasing order, so
                // column 1 belongs to the largest. It has length 1, and x 128 gives it the scale
                // of the stored bytes.
                const Eigen::Vector2d v = eig.eigenvectors().col(1) * 128;  // largest last
                const double aniso = std::clamp((eig.eigenvalues()[1] - eig.eigenvalues()[0]) / unit / unit, 0.0, 255.0);
                const uint8_t* p = field->row(i) + 4 * j;
                EXPECT_NEAR(p[2], aniso, 1.0) << type << " " << i << "," << j;
                // An eigenvector's sign is arbitrary, so v and -v are both right, but the two
                // bytes must agree on the same sign. The tolerance covers rounding and the end of
                // the byte range: a component of 128 would need 256, and 255 is the most a byte
                // holds.
                const bool plus = std::abs(p[0] - (v.x() + 128)) <= 1.01 && std::abs(p[1] - (v.y() + 128)) <= 1.01;
                const bool minus = std::abs(p[0] - (128 - v.x())) <= 1.01 && std::abs(p[1] - (128 - v.y())) <= 1.01;
                EXPECT_TRUE(plus || minus) << type << " " << int(p[0]) << "," << int(p[1]) << " vs " << v.transpose();
                EXPECT_EQ(p[3], 255);
            }
    }
    // Too small for a cell window: no field.
    EXPECT_FALSE(compute_orientation_cells(ZGeneralPixelMap(9, 40, ZGeneralPixelMap::BGRA8), 8, 4));
    // Ten pixels are enough for one window and its neighbour. Only the presence of a field is
    // tested, so the map's contents do not matter.
    EXPECT_TRUE(compute_orientation_cells(ZGeneralPixelMap(10, 10, ZGeneralPixelMap::BGRA8), 8, 4));
}

// A field written by hand, with the same four bytes in each cell: direction (h0, h1) as offsets
// from 128, then 100 in the anisotropy byte and 200 in the last one.
ZGeneralPixelMap field_of(int w, int h, int h0, int h1)
{
    return make(w, h, ZGeneralPixelMap::BGRA8, [&](int, int, int c) { return c == 0 ? h0 : c == 1 ? h1 : c == 2 ? 100 : 200; });
}

TEST(HairStrandKernels, SmoothingFlipsOppositeEncodingsAndIgnoresEmptyCells)
{
    // Alternate cells hold (230, 150) and its flip (25, 105): one orientation. Smoothing
    // turns the flips back, so every cell keeps a strong direction.
    ZGeneralPixelMap field = field_of(9, 7, 230, 150);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 9; ++j)
            if ((i + j) % 2) {
                // The flip of a byte is 255 minus it: 255 - 230 = 25 and 255 - 150 = 105. As
                // offsets from 128, (102, 22) becomes (-103, -23).
                put(field, j, i, 0, 25);
                put(field, j, i, 1, 105);
            }
    const auto smooth = smooth_orientation_field(field, 2.0);
    ASSERT_TRUE(smooth);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 9; ++j) {
            // The unsmoothed direction has length hypot(102, 22), about 104. If the flips were
            // averaged as they stand, neighbours would cancel and the length would fall far below
            // 90.
            const double dx = get(*smooth, j, i, 0) - 128.0, dy = get(*smooth, j, i, 1) - 128.0;
            EXPECT_GT(std::hypot(dx, dy), 90) << i << "," << j;
            EXPECT_EQ(get(*smooth, j, i, 3), 200);
        }
    // An empty cell stays (0, 0, 0, 0) and whatever its colour channels hold changes no
    // other cell.
    ZGeneralPixelMap a = field_of(9, 7, 200, 140), b = a;
    for (int c = 0; c < 4; ++c)
        put(a, 4, 3, c, 0);
    // The same cell is marked empty by its last byte but keeps strong values in the others. If
    // those leaked into the average, the neighbours in sb would differ from those in sa.
    put(b, 4, 3, 0, 17);
    put(b, 4, 3, 1, 250);
    put(b, 4, 3, 2, 255);
    put(b, 4, 3, 3, 0);
    const auto sa = smooth_orientation_field(a, 1.5), sb = smooth_orientation_field(b, 1.5);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(get(*sa, 4, 3, c), 0);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 9; ++j)
            if (i != 3 || j != 4)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(get(*sa, j, i, c), get(*sb, j, i, c));
    // A uniform field stays one orientation, in either encoding (the first reference is
    // near (0, 0), so the smoothing may settle on the flip), the same for every cell; a
    // width below half a cell leaves the field.
    const ZGeneralPixelMap uniform = field_of(6, 5, 200, 140);
    const auto su = smooth_orientation_field(uniform, 3.0);
    // Cell (0, 0) decides which encoding the whole field is held to, so a field that settles on
    // different signs in different places fails.
    const bool flipped = get(*su, 0, 0, 0) < 128;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 6; ++j) {
            EXPECT_NEAR(get(*su, j, i, 0), flipped ? 55 : 200, 2);  // two truncating passes
            EXPECT_NEAR(get(*su, j, i, 1), flipped ? 115 : 140, 2);
            EXPECT_NEAR(get(*su, j, i, 2), 100, 2);
        }
    // The input still has its alternating flips, so this also shows that a width this small does
    // not turn them.
    EXPECT_TRUE(same(*smooth_orientation_field(field, 0.2), field));
}

TEST(HairStrandKernels, Interpolation)
{
    // Uniform direction (100, 0) stored as (228, 128): at any pixel the displacement is
    // a^2 x b x 100 / 128; a corner holding the flipped encoding is turned back.
    ZGeneralPixelMap field = field_of(5, 5, 228, 128);
    // The first pixel, one between cells, and the last of the 40 pixels that five cells of 8 span,
    // where no further cell follows to the right or below.
    for (ZIntPoint at : {ZIntPoint(0, 0), ZIntPoint(13, 6), ZIntPoint(39, 39)}) {
        const ZIntPoint d = interpolate_orientation(field, 8, 4, at.x, at.y);
        EXPECT_EQ(d.x, 8 * 8 * 4 * 100 / 128);
        EXPECT_EQ(d.y, 0);
    }
    // 28 is 128 - 100, the exact opposite of the stored direction. Mixed in without being turned,
    // this corner would pull the sum below the full displacement of 25600 / 128 = 200.
    put(field, 2, 1, 0, 28);
    const ZIntPoint d = interpolate_orientation(field, 8, 4, 13, 10);
    EXPECT_EQ(d.x, 8 * 8 * 4 * 100 / 128);
}

TEST(HairStrandKernels, AlphaErosionMatchesOpenCV)
{
    std::mt19937 rng(4);
    for (int type : types) {
        const int K = type == ZGeneralPixelMap::BGRA16 ? 65535 : 255;
        std::uniform_int_distribution<int> any(K / 4, K);
        ZGeneralPixelMap image = make(37, 29, type, [&](int, int, int) { return any(rng); });
        // The erosion works in place, so the copy must be taken first. It supplies the colours,
        // which may not change, and the alpha expected along the edge.
        const ZGeneralPixelMap before = image;
        cv::Mat alpha(29, 37, type == ZGeneralPixelMap::BGRA16 ? CV_16U : CV_8U);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 37; ++x) {
                if (type == ZGeneralPixelMap::BGRA16)
                    alpha.at<uint16_t>(y, x) = uint16_t(get(image, x, y, 3));
                else
                    alpha.at<uint8_t>(y, x) = uint8_t(get(image, x, y, 3));
            }
        cv::Mat eroded;
        // A 9 x 9 kernel of ones takes the minimum over 4 pixels on each side of the centre.
        cv::erode(alpha, eroded, cv::Mat::ones(9, 9, CV_8U));
        erode_alpha_9x9(image);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 37; ++x) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(get(image, x, y, c), get(before, x, y, c));
                // Within 4 pixels of an edge the window would leave the image, and the alpha there
                // is expected to stay as it was. OpenCV's own border handling therefore never
                // enters the comparison.
                const bool edge = x < 4 || y < 4 || x >= 33 || y >= 25;
                const int64_t want = edge ? get(before, x, y, 3)
                                          : (type == ZGeneralPixelMap::BGRA16 ? eroded.at<uint16_t>(y, x) : eroded.at<uint8_t>(y, x));
                ASSERT_EQ(get(image, x, y, 3), want) << x << "," << y;
            }
    }
}

// Input for the render stages: the picture, a blurred copy of the same size, and the smoothed
// orientation field computed from the unblurred picture.
struct Scene
{
    ZGeneralPixelMap source, blurred;
    std::shared_ptr<ZGeneralPixelMap> field;
};

// Dark and bright strands running down a hair region (alpha) on the left two thirds.
Scene scene(int type, int w, int h)
{
    const int K = type == ZGeneralPixelMap::BGRA16 ? 65535 : 255;
    Scene s;
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> noise(-K / 20, K / 20);
    s.source = make(w, h, type, [&](int x, int, int c) -> int64_t {
        // For w = 96 the hair covers columns 0 to 63.
        if (c == 3)
            return x < 2 * w / 3 ? K : 0;
        // The strands run from 0.15 to 0.85 of K over the three channels, and the noise adds at
        // most 0.05 either way, so the clamp below does not flatten them.
        const double strand = 0.45 + 0.3 * std::sin(x * 2 * M_PI / 7) + 0.05 * c;
        return std::clamp<int64_t>(int64_t(strand * K) + noise(rng), 0, K);
    });
    s.blurred = s.source;
    BodySculpting::PixelMapBlur(s.blurred).blur_int(2, false);
    // The cells are dereferenced without a test, so w and h must be large enough for a cell
    // window, at least 10 pixels each.
    s.field = smooth_orientation_field(*compute_orientation_cells(s.source, 8, 4), 1.5);
    return s;
}

TEST(HairStrandKernels, RenderStages)
{
    for (int type : types) {
        SCOPED_TRACE(type);
        const int w = 96, h = 80;
        const Scene s = scene(type, w, h);
        ASSERT_TRUE(s.field);
        const HairStrandSettings on{0.8, 0.5, 0.2, 0.35, 0.1, 12.0};
        const ZIntRect whole(0, 0, w, h);

        // Reach 0: the highlight is a copy of the source region; nothing outside is written.
        HairStrandSettings off = on;
        off.reach = 0;
        ZGeneralPixelMap shaded(w, h, type);
        // The map must start at zero, because the check below reads 0 outside the region as proof
        // that nothing was written there. The region is half open: columns 10 to 49, rows 5 to 59.
        shaded.clear();
        render_strand_highlight(s.source, s.blurred, *s.field, shaded, ZIntRect(10, 5, 50, 60), ZIntPoint(0, 0), off);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(get(shaded, x, y, c), x >= 10 && x < 50 && y >= 5 && y < 60 ? get(s.source, x, y, c) : 0);

        // The stages on: only hair pixels change, and some do.
        render_strand_highlight(s.source, s.blurred, *s.field, shaded, whole, ZIntPoint(0, 0), on);
        ZGeneralPixelMap output(w, h, type);
        // Its input is the highlight's result and not the source, so the highlight must have
        // filled the whole of shaded before this call.
        render_strand_smoothing(h, output, shaded, *s.field, ZIntPoint(0, 0), whole, on);
        int changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    if (get(s.source, x, y, 3) == 0) {
                        ASSERT_EQ(get(output, x, y, c), get(s.source, x, y, c));
                    }
                    // Counts channels, not pixels; the hair area has 64 x 80 x 4 = 20480 of them.
                    // Without a minimum, stages that merely copied their input would pass.
                    changed += get(output, x, y, c) != get(s.source, x, y, c);
                }
        EXPECT_GT(changed, 500);

        // Smoothing too short (n < 3): a copy of the highlight result.
        HairStrandSettings short_smoothing = on;
        short_smoothing.smoothing = 0.1;
        ZGeneralPixelMap copy(w, h, type);
        render_strand_smoothing(h, copy, shaded, *s.field, ZIntPoint(0, 0), whole, short_smoothing);
        EXPECT_TRUE(same(copy, shaded));

        // Bands on 1 and 8 threads give the whole picture's output.
        for (int threads : {1, 8}) {
            ZGeneralPixelMap banded_shaded(w, h, type), banded(w, h, type);
#pragma omp parallel for num_threads(threads) schedule(static)
            // Band b covers rows b x 10 to b x 10 + 9, so no two threads write the same row.
            for (int b = 0; b < 8; ++b)
                render_strand_highlight(s.source, s.blurred, *s.field, banded_shaded, ZIntRect(0, b * h / 8, w, (b + 1) * h / 8),
                                        ZIntPoint(0, 0), on);
#pragma omp parallel for num_threads(threads) schedule(static)
            // The loop above ends with OpenMP's implicit barrier, so every highlight band is
            // complete before smoothing starts. That matters because each smoothing band is given
            // the whole shaded map, not just its own rows.
            for (int b = 0; b < 8; ++b)
                render_strand_smoothing(h, banded, banded_shaded, *s.field, ZIntPoint(0, 0),
                                        ZIntRect(0, b * h / 8, w, (b + 1) * h / 8), on);
            // Comparing the highlight first shows which stage a difference comes from, since
            // smoothing would carry it on.
            EXPECT_TRUE(same(banded_shaded, shaded)) << threads;
            EXPECT_TRUE(same(banded, output)) << threads;
        }
    }
}

} // namespace

// Drawing through meshes: the display warp against OpenCV's affine warp, the
// view mapping, thread-count independence, label maps, and the transforms'
// grid resampling against their exact resampling.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/core.hpp>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

using namespace OrvixVisionLib;

namespace {

// Width and height differ, so rows and columns taken the wrong way round show up as a failure.
constexpr int W = 160;
constexpr int H = 120;

// A smooth picture (a few levels per pixel at most), channel c of pixel
// (x, y) counted from the top.
int smooth(int x, int y, int c)
{
    // The two waves add at most 60 + 50 to 128, so the value stays between 18 and 238 and fits a
    // byte without clamping. The channel number shifts both waves, so that swapped channels do not
    // compare equal.
    return static_cast<int>(128 + 60 * std::sin(x / 9.0 + c) + 50 * std::cos(y / 7.0 - c));
}

// The same picture as a bottom-up pixel map and as a top-down OpenCV matrix.
ZGeneralPixelMap source_map(int type, cv::Mat& top_down)
{
    const int channels = type == ZGeneralPixelMap::BGRA8 ? 4 : 1;
    ZGeneralPixelMap map(W, H, type);
    top_down.create(H, W, channels == 4 ? CV_8UC4 : CV_8UC1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < channels; ++c) {
                // Channel 3 of the colour map is the alpha, set fully opaque so that the
                // background cannot shine through the picture.
                const auto v = static_cast<std::uint8_t>(c == 3 ? 255 : smooth(x, y, c));
                // Row 0 of a pixel map is the bottom line: the picture's top line, y = 0, goes to
                // row 119. The tests turn y round in the same way when they read a display.
                map.row(H - 1 - y)[x * channels + c] = v;
                top_down.ptr<std::uint8_t>(y)[x * channels + c] = v;
            }
    return map;
}

// The mesh over the picture with a grid of inner vertices.
VMesh picture_mesh()
{
    VMesh mesh(VRect(W, H));
    const VPoint2DVec grid = VPoint2D::grid_vector(VRect(W, H), 7, 6);
    // The first four grid points are left out, and jittered() likewise starts at vertex 4. The two
    // loops must go on agreeing about which vertices are the fixed ones.
    for (int i = 4; i < grid.size(); ++i)
        mesh.add_point(grid[i]);
    // Updated once, after all the points are in, so that callers get a mesh ready for drawing.
    mesh.update();
    return mesh;
}

VPoint2DVec jittered(const VMesh& mesh, unsigned seed)
{
    // A fixed seed repeats the same points in every run of a build. The compiler may draw y before
    // x in the call below, so other builds may get other points; the tests compare renders of the
    // same points and do not depend on their values.
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-6, 6);
    VPoint2DVec v = mesh.inq_vertex_vector();
    // Vertices 0 to 3 stay where they are and the others move by up to 6 pixels in each direction.
    for (int i = 4; i < v.size(); ++i)
        v[i] = v[i] + VPoint2D(u(g), u(g));
    return v;
}

} // namespace

TEST(VWarpImage, MeshWarpMatchesOpenCvAffineWarp)
{
    const VTransform2DAff affine(1.05, 0.12, -0.1, 0.95, 6, -4);
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::Alpha8)}) {
        cv::Mat picture;
        ZGeneralPixelMap source = source_map(type, picture);
        ZPixelMapPyramid pyramid(source, true, false);
        ZGeneralPixelMap display(W, H, type);
        VMesh mesh = picture_mesh();
        // View and display have the same size, so the display mapping adds neither scale nor
        // margin and only the affine warp is tested.
        VWarpImage::render_mesh_warp(pyramid, display, VRect(W, H), mesh, affine.apply(mesh.inq_vertex_vector()));

        // OpenCV samples at whole coordinates, the rasteriser at pixel centres.
        const cv::Matx23d m(affine.a11, affine.a12, affine.a11 * 0.5 + affine.a12 * 0.5 + affine.x_offset - 0.5,
                            affine.a21, affine.a22, affine.a21 * 0.5 + affine.a22 * 0.5 + affine.y_offset - 0.5);
        cv::Mat expected;
        // OpenCV takes the forward matrix here and inverts it itself, as the inverse-map flag is
        // not given.
        cv::warpAffine(picture, expected, m, picture.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        const VTransform2DAff back = affine.invert_new();
        const int channels = picture.channels();
        int compared = 0;
        for (int y = 2; y < H - 2; ++y)
            for (int x = 2; x < W - 2; ++x) {
                // Pixels whose source lies within 2 of the picture's edge, or outside it, are
                // skipped: there the two renderers meet their own backgrounds and border rules,
                // which need not agree.
                const VPoint2D s = back.apply(VPoint2D(x + 0.5, y + 0.5));
                if (s.x < 2 || s.y < 2 || s.x > W - 2 || s.y > H - 2)
                    continue;
                ++compared;
                for (int c = 0; c < channels; ++c)
                    ASSERT_NEAR(display.row(H - 1 - y)[x * channels + c], expected.ptr<std::uint8_t>(y)[x * channels + c], 2)
                        << x << " " << y << " " << c;
            }
        // Guards against a comparison that passes because nearly everything was skipped: more than
        // 9600 of the 19200 pixels must have been judged.
        EXPECT_GT(compared, W * H / 2);
    }
}

TEST(VWarpImage, DisplaysAreIndependentOfThreadsAndKeepTheBackground)
{
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::Alpha8)}) {
        cv::Mat picture;
        ZGeneralPixelMap source = source_map(type, picture);
        VMesh mesh = picture_mesh();
        // Made once for each map type, outside the loops, so that both thread counts draw exactly
        // the same points.
        const VPoint2DVec warped = jittered(mesh, 3);
        // A wide display (letterboxed) and a small one (reduced levels).
        for (const auto& [dw, dh] : {std::pair{300, 200}, std::pair{61, 37}}) {
            std::vector<std::vector<std::uint8_t>> results;
            for (const int threads : {1, 8}) {
                // Pyramid and display are new for each run, so nothing made by the single-threaded
                // run can reach the one with eight threads.
                ZPixelMapPyramid pyramid(source, true, false);
                ZGeneralPixelMap display(dw, dh, type);
                // The thread count is global to the test program. It is put back after the render,
                // and the row bands are set up again to match, or later tests would run with eight
                // threads.
                const int previous = omp_get_max_threads();
                omp_set_num_threads(threads);
                ZRowBands::set_up();  // as many bands as threads
                VWarpImage::render_mesh_warp(pyramid, display, VRect(VPoint2D(W / 2.0 + 0.3, H / 2.0), W, H, 0),
                                             mesh, warped);
                omp_set_num_threads(previous);
                ZRowBands::set_up();
                // Whole rows are copied, stride included, so the comparison below covers each byte
                // of the buffer and not just the visible pixels.
                results.emplace_back(display.data, display.data + display.height * display.stride);
            }
            EXPECT_EQ(results[0], results[1]) << dw;
            if (dw == 300) {
                // Margins of (300 - 160 x 200 / 120) / 2 columns on each side.
                const std::uint8_t* left = results[0].data() + 100 * (type == ZGeneralPixelMap::BGRA8 ? 1200 : 300);
                // The scale is 200 / 120, so the picture is about 266.7 wide and each margin about
                // 16.7 columns. Column 0 of row 100 is therefore background: grey 45 and opaque in
                // colour, 0 in a one-byte map.
                if (type == ZGeneralPixelMap::BGRA8) {
                    EXPECT_EQ(left[0], 45);
                    EXPECT_EQ(left[2], 45);
                    EXPECT_EQ(left[3], 255);
                } else {
                    EXPECT_EQ(left[0], 0);
                }
            }
        }
    }
    ReportCapture capture;
    cv::Mat picture;
    ZGeneralPixelMap source = source_map(ZGeneralPixelMap::Alpha8, picture);
    ZGeneralPixelMap display(10, 10, ZGeneralPixelMap::Alpha8);
    // A pattern unlike the background, so that pixels the render leaves alone would show.
    display.fill_pixel(0x5au);
    VMesh mesh = picture_mesh();
    VPoint2DVec warped = mesh.inq_vertex_vector();
    EXPECT_TRUE(VWarpImage::render_mesh_warp(source, display, VRect(W, H), mesh, warped));
    display.fill_pixel(0x5au);
    // One coordinate that is not a number is enough to refuse the whole warp.
    warped[5].x = std::nan("");
    EXPECT_FALSE(VWarpImage::render_mesh_warp(source, display, VRect(W, H), mesh, warped));
    EXPECT_EQ(capture.last(), "VWarpImage::render_mesh_warp -- the warped points must be finite, one per mesh vertex\n");
    // A refused warp shows the photograph unwarped, not what the display held before.
    ZGeneralPixelMap plain(10, 10, ZGeneralPixelMap::Alpha8);
    ZPixelMapPyramid pyramid(source, false, false);
    // The reference for the refused warp: the same photograph and view drawn without a mesh over
    // the same background.
    VWarpImage::render_image(pyramid, plain, VRect(W, H), VWarpImage::display_background());
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(std::memcmp(display.row(y), plain.row(y), 10), 0) << "row " << y;
}

TEST(VWarpImage, DisplayIsTheBackgroundWithTheWarpDrawnOverIt)
{
    // A warp that pulls the picture's corners inwards leaves uncovered pixels inside the
    // picture's area as well as the letterbox margins: the display must equal the
    // background filled everywhere with the warp then drawn over it in one call.
    cv::Mat picture;
    ZGeneralPixelMap source = source_map(ZGeneralPixelMap::BGRA8, picture);
    const VMesh mesh = picture_mesh();
    VPoint2DVec warped = jittered(mesh, 5);
    const VPoint2D centre(W / 2.0, H / 2.0);
    // The points move towards the centre by a fifth of their distance: a corner at (0, 0) goes to
    // (16, 12). That leaves a strip inside the picture's area which no triangle covers.
    for (int i = 0; i < warped.size(); ++i)
        warped[i] = centre + (warped[i] - centre) * 0.8;
    for (const auto& [dw, dh] : {std::pair{300, 200}, std::pair{97, 140}}) {
        const VRect view(VPoint2D(W / 2.0 + 0.3, H / 2.0), W, H, 0);
        ZPixelMapPyramid pyramid(source, true, false);
        ZGeneralPixelMap display(dw, dh, ZGeneralPixelMap::BGRA8);
        // Neither background nor picture, so any pixel the render forgets to fill differs from the
        // expected map.
        display.fill_pixel(0x12345678u);
        VWarpImage::render_mesh_warp(pyramid, display, view, mesh, warped);

        ZPixelMapPyramid expected_pyramid(source, true, false);
        ZGeneralPixelMap expected(dw, dh, ZGeneralPixelMap::BGRA8);
        expected.fill_pixel(VWarpImage::display_background());
        // The mesh counts y from the top and the pixel maps from the bottom, so both point lists
        // are turned over, each by the height of its own map: H for the source, dh for the
        // display. The view mapping works with y from the top and must therefore come before the
        // second flip.
        VPoint2DVec from = mesh.inq_vertex_vector();
        from.flip_y(H);
        VPoint2DVec to = VWarpImage::map_points_to_view(warped, VRect(dw, dh), view);
        to.flip_y(dh);
        expected.warp_from_pyramid(expected_pyramid, from.to_z_int_vector(), to.to_z_int_vector(),
                                   mesh.inq_triangle_indices(), 3);
        for (int y = 0; y < dh; ++y)
            ASSERT_EQ(std::memcmp(display.row(y), expected.row(y), std::size_t(4) * dw), 0) << dw << " row " << y;
        // The middle of the picture's area's top edge is uncovered: background.
        const VRect area = VWarpImage::map_rect_to_view(VRect(W, H), VRect(dw, dh), view, false);
        // The sample is one row below the top of the picture's area. The pull moves the top edge
        // down by 12 picture pixels and the jitter takes back at most 6 x 0.8 = 4.8, so the warp
        // cannot reach this row at either display size.
        const int x = static_cast<int>(area.inq_leftmost() + area.width / 2);
        const int y = dh - 1 - static_cast<int>(area.inq_topmost() + 1);
        std::uint32_t pixel = 0;
        // Copied byte by byte into an integer, which gives the pixel in the same layout as the
        // background value without an unaligned read.
        std::memcpy(&pixel, display.row(y) + 4 * x, 4);
        EXPECT_EQ(pixel, VWarpImage::display_background()) << dw;
    }
}

// A part of a display drawn again after its source changed: inside the box every pixel
// equals a whole new render (warp, letterbox and uncovered pixels alike), outside it the
// display keeps what it held; with every thread count, for colour and one-byte maps, at
// full size and through reduced levels. The changed source is not opaque, so that a
// pixel drawn over what the display held instead of over the background shows.
TEST(VWarpImage, PartOfADisplayDrawnAgainMatchesAWholeRender)
{
    // Shared by all the cases, so the boxes differ from one type and display to the next, yet come
    // out the same in each run of a build.
    std::mt19937 g(41);
    for (const int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::Alpha8)}) {
        cv::Mat picture;
        ZGeneralPixelMap source = source_map(type, picture);
        const VMesh mesh = picture_mesh();
        VPoint2DVec warped = jittered(mesh, 7);
        const VPoint2D centre(W / 2.0, H / 2.0);
        for (int i = 0; i < warped.size(); ++i)
            warped[i] = centre + (warped[i] - centre) * 0.85;
        for (const auto& [dw, dh] : {std::pair{300, 200}, std::pair{61, 37}, std::pair{97, 140}}) {
            const VRect view(VPoint2D(W / 2.0 + 0.3, H / 2.0 - 0.2), W, H, 0);
            // The two references: before is the display drawn from the old source, after a whole
            // render from the changed one. Each pixel of a partial render must equal one or the
            // other.
            ZGeneralPixelMap before(dw, dh, type), after(dw, dh, type);
            ZGeneralPixelMap changed_source(source);
            {
                ZPixelMapPyramid pyramid(source, true, false);
                VWarpImage::render_mesh_warp(pyramid, before, view, mesh, warped);
            }
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < changed_source.width * changed_source.bytes_per_pixel; ++x)
                    changed_source.row(y)[x] = static_cast<std::uint8_t>(changed_source.row(y)[x] * 7 + 13);
            // Built only after the bytes have changed, so that its levels come from the new
            // source.
            ZPixelMapPyramid changed(changed_source, true, false);
            VWarpImage::render_mesh_warp(changed, after, view, mesh, warped);
            for (int trial = 0; trial < 6; ++trial) {
                // The corners may fall up to 10 pixels beyond the display, so boxes that hang over
                // an edge, or miss the display altogether, can occur.
                std::uniform_int_distribution<int> ux(-10, dw + 10), uy(-10, dh + 10);
                int x0 = ux(g), x1 = ux(g), y0 = uy(g), y1 = uy(g);
                if (trial == 0) {
                    // The first box covers the whole display with room to spare, so there the
                    // partial render must equal the full one everywhere.
                    x0 = -5, y0 = -5, x1 = dw + 5, y1 = dh + 5;
                }
                // Right and bottom are exclusive. The added 1 keeps the box from being empty when
                // both corners fall together: 7 and 7 give the single column 7.
                const ZIntRect box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
                for (const int threads : {1, 3, 8}) {
                    // Each run starts from a new copy of the old display; drawing into the same
                    // map again would hide pixels that this run failed to draw.
                    ZGeneralPixelMap part(before);
                    const int previous = omp_get_max_threads();
                    omp_set_num_threads(threads);
                    ZRowBands::set_up();  // as many bands as threads
                    EXPECT_TRUE(VWarpImage::render_mesh_warp_within(changed, part, view, mesh, warped, box));
                    omp_set_num_threads(previous);
                    ZRowBands::set_up();
                    const int bpp = part.bytes_per_pixel;
                    for (int y = 0; y < dh; ++y)
                        for (int x = 0; x < dw; ++x) {
                            // The box counts in the pixel map's own rows, so y is compared as it
                            // stands, without the flip used for picture coordinates.
                            const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                            const ZGeneralPixelMap& expected = inside ? after : before;
                            ASSERT_EQ(std::memcmp(part.row(y) + bpp * x, expected.row(y) + bpp * x, std::size_t(bpp)), 0)
                                << "type " << type << " display " << dw << " threads " << threads << " at " << x
                                << ", " << y << (inside ? " inside" : " outside");
                        }
                }
            }
        }
    }
    // Warped points a whole render refuses draw nothing here.
    cv::Mat picture;
    ZGeneralPixelMap source = source_map(ZGeneralPixelMap::Alpha8, picture);
    ZPixelMapPyramid pyramid(source, true, false);
    const VMesh mesh = picture_mesh();
    VPoint2DVec warped = mesh.inq_vertex_vector();
    warped[6].y = std::nan("");
    ZGeneralPixelMap display(20, 20, ZGeneralPixelMap::Alpha8);
    display.fill(0x5a);
    // Unlike a refused whole render, which falls back to the unwarped photograph, the partial one
    // answers false and leaves what the display held.
    EXPECT_FALSE(VWarpImage::render_mesh_warp_within(pyramid, display, VRect(W, H), mesh, warped, ZIntRect(0, 0, 20, 20)));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(display.row(y)[x], 0x5a);
}

TEST(VWarpImage, ViewMapping)
{
    // The view is scaled to fit the display and centred. In the first case the scale is
    // min(200/100, 100/100) = 1 and the margin (200 - 100) / 2 = 50, so x goes from 10 to 60. In
    // the second the scale is 0.5 and the vertical margin 25, so (100, 50) goes to (50, 25 + 25).
    const struct {
        const char* name;
        VRect display;
        VRect view;
        VPoint2D point;
        VPoint2D expected;
    } cases[] = {
        {"wide display centres", VRect(200, 100), VRect(100, 100), VPoint2D(10, 20), VPoint2D(60, 20)},
        {"zoomed out", VRect(100, 100), VRect(200, 100), VPoint2D(100, 50), VPoint2D(50, 50)},
        {"fractional scroll snaps", VRect(100, 100), VRect(VPoint2D(50.3, 50.6), 100, 100, 0), VPoint2D(10, 10),
         VPoint2D(10, 10)},
        {"scroll by one and a half", VRect(100, 100), VRect(VPoint2D(51.5, 50), 100, 100, 0), VPoint2D(10, 0),
         VPoint2D(9, 0)},
        {"negative offsets truncate toward zero", VRect(100, 100), VRect(VPoint2D(48.5, 50), 100, 100, 0),
         VPoint2D(10, 0), VPoint2D(11, 0)},
    };
    // The scrolled cases lose the fraction of their offset. A view centred at 51.5 begins at 1.5,
    // which is cut to 1, so 10 goes to 9. One centred at 48.5 begins at -1.5, cut to -1, so 10
    // goes to 11; rounding down would give 12.
    for (const auto& c : cases) {
        const VPoint2D got = VWarpImage::map_points_to_view(VPoint2DVec(c.point), c.display, c.view)[0];
        EXPECT_NEAR(got.x, c.expected.x, 1e-12) << c.name;
        EXPECT_NEAR(got.y, c.expected.y, 1e-12) << c.name;
    }
    // With the last argument true the mapped corner lands on whole pixels: 10.4 becomes 10.
    const VRect mapped = VWarpImage::map_rect_to_view(VRect(10.4, 10.4), VRect(100, 100), VRect(100, 100), true);
    EXPECT_EQ(mapped.inq_bottom_right(), VPoint2D(10, 10));
    VRect area(VPoint2D(-10, -10), VPoint2D(30, 40));
    // The bands count rows from the bottom and their far ends are exclusive. The area's lower edge
    // at 40 becomes row 100 - 40 = 60, and its upper edge, cut from -10 to 0, becomes 100 + 1 =
    // 101. The right edge at 30 becomes 31.
    const std::vector<ZIntRect> bands = VWarpImage::split_into_bands(area, VRect(100, 100));
    EXPECT_EQ(area.inq_bottom_right(), VPoint2D(30, 40));
    EXPECT_EQ(bands.front().top, 60);
    EXPECT_EQ(bands.back().bottom, 101);
    EXPECT_EQ(bands.front().right, 31);
}

TEST(VWarpImage, LabelWarpInventsNoLabel)
{
    VArrayInt labels(40, 60);
    // The labels have gaps between them, so a blend of two neighbours, such as 5 between 3 and 7,
    // would be caught.
    const int values[] = {0, 3, 7, 11};
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 60; ++c)
            labels.set(r * 60 + c, values[(r / 10 + c / 15) % 4]);
    const VPoint2DVec vertices = VPoint2D::grid_vector(VRect(60, 40), 5, 4);
    std::mt19937 g(12);
    std::uniform_real_distribution<double> u(-4, 4);
    VPoint2DVec warped = vertices;
    for (int i = 4; i < warped.size(); ++i)
        warped[i] = warped[i] + VPoint2D(u(g), u(g));
    const VArrayInt out = VWarpImage::non_linear_warp(labels, vertices, warped, VRect(60, 40));
    ASSERT_EQ(out.inq_no_elements(), 2400);
    int changed = 0;
    for (int i = 0; i < 2400; ++i) {
        // Since 0 is itself one of the labels, a pixel that turns into 0 passes here as well.
        EXPECT_TRUE(out.inq(i) == 0 || out.inq(i) == 3 || out.inq(i) == 7 || out.inq(i) == 11) << out.inq(i);
        changed += out.inq(i) != labels.inq(i);
    }
    // An output equal to the input would also pass the label check, so some pixels must really
    // have moved.
    EXPECT_GT(changed, 20);
    ReportCapture capture;
    // An array of two layers is refused with an empty result and a report.
    EXPECT_TRUE(VWarpImage::non_linear_warp(VArrayInt(2, 2, 2), vertices, warped, VRect(60, 40)).is_empty());
    EXPECT_EQ(capture.last(), "VWarpImage::non_linear_warp -- input image should have only one layer\n");
}

TEST(VWarpImage, GridResamplingMatchesExactResampling)
{
    VImage picture(60, 80, 1);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            picture.set(y, x, 0, static_cast<int>(128 + 60 * std::sin(x / 15.0) + 50 * std::cos(y / 12.0)));
    const VTransform2DAff affine(0.98, 0.15, -0.12, 1.02, 3, -2);
    const VRect output(80, 60);
    const VArray grid = affine.apply(picture, output, 20, 20, VPoint2DVec());
    // The cast to the base type selects the overload that resamples exactly; the call above goes
    // through the grid.
    const VArray exact = affine.apply(static_cast<const VArrayBase&>(VArray(picture)), output);
    ASSERT_EQ(grid.inq_no_rows(), 60);
    ASSERT_EQ(exact.inq_no_cols(), 80);
    const VTransform2DAff back = affine.invert_new();
    int compared = 0;
    for (int y = 3; y < 57; ++y)
        for (int x = 3; x < 77; ++x) {
            // Here a pixel stands for its whole coordinates, with no half added as in the OpenCV
            // comparison above. Points that come from within 3 of the picture's edge are left out,
            // as the two methods may treat the edge differently.
            const VPoint2D s = back.apply(VPoint2D(x, y));
            if (s.x < 3 || s.y < 3 || s.x > 77 || s.y > 57)
                continue;
            ++compared;
            ASSERT_NEAR(grid(y, x), exact(y, x), 2) << x << " " << y;
        }
    // At most 54 x 74 = 3996 pixels can take part, so more than half of them must have been
    // compared.
    EXPECT_GT(compared, 2000);

    // Through a mesh and its mapped vertices, the same.
    VMesh mesh(static_cast<const VArrayBase&>(picture));
    // The grid points are taken from index 4 on, leaving out the first four as picture_mesh()
    // does.
    mesh.add_points(VPoint2D::grid_vector(VRect(80, 60), 5, 5).inq(4, 24));
    const VImage through_mesh = affine.apply(picture, mesh, output);
    ASSERT_EQ(through_mesh.inq_no_rows(), 60);
    // A spot check at the middle of the picture, with the same tolerance as the comparison over
    // the whole grid.
    EXPECT_NEAR(through_mesh.inq(30, 40, 0), exact(30, 40), 2);
}

namespace {

// A rows x cols image of the smooth picture, layers as given, with an offset
// per image so that base and insert differ everywhere.
VImage smooth_image(int rows, int cols, int layers, int shift)
{
    // The values of smooth() are halved and so run from 9 to 119. The shift moves the waves by
    // different amounts in x and y.
    VImage image(rows, cols, layers);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int l = 0; l < layers; ++l)
                *image.inq_ptr(y, x, l) = static_cast<unsigned char>(smooth(x + shift, y + 2 * shift, l) / 2);
    return image;
}

} // namespace

TEST(VWarpImage, InsertionIntoQuadsMatchesOpenCvPerspectiveWarp)
{
    const VImage base = smooth_image(90, 120, 3, 0);
    // A quad equal to the base's rectangle with an insert of the same size
    // gives the insert back.
    const VImage same = smooth_image(90, 120, 3, 40);
    // With the quad equal to the base's rectangle the mapping is the identity, so the result must
    // match the insert to the last bit, without a tolerance. A rectangle in place of the quad must
    // do the same.
    EXPECT_EQ(VWarpImage::insert_quad_into_image(base, VQuad(base), same), same);
    EXPECT_EQ(VWarpImage::insert_quad_into_image(base, VRect(base), same), same);

    // A convex quad: pixels well inside take OpenCV's perspective warp of the
    // insert, pixels well outside keep the base; the polygon test decides.
    const VImage insert = smooth_image(40, 50, 3, 17);
    // The corners go round in the same order as those of the insert in from below: top left, top
    // right, bottom right, bottom left. The homography pairs them by position, so both lists must
    // keep that order.
    const VQuad quad(VPoint2D(20.3, 12.8), VPoint2D(95.5, 20.1), VPoint2D(88.2, 80.4), VPoint2D(15.7, 70.9));
    const VImage result = VWarpImage::insert_quad_into_image(base, quad, insert);
    const cv::Point2f from[4] = {{0, 0}, {50, 0}, {50, 40}, {0, 40}};
    std::vector<cv::Point2f> corners;
    const VPoint2DVec quad_points = quad.inq_points();
    // OpenCV's perspective functions want single precision, so the corners are narrowed here; the
    // tolerance of 1 level leaves room for it.
    for (const VPoint2D& p : quad_points.inq_points())
        corners.emplace_back(float(p.x), float(p.y));
    const cv::Mat homography = cv::getPerspectiveTransform(from, corners.data());
    const std::vector<cv::Mat> layers = insert.inq_layer_mats();
    int inside = 0, outside = 0;
    for (int l = 0; l < 3; ++l) {
        cv::Mat warped;
        cv::warpPerspective(layers[l], warped, homography, cv::Size(120, 90), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                // The last argument asks for the signed distance, positive inside the quad. Pixels
                // within 1 of the edge are not judged, as either image may win there.
                const double d = cv::pointPolygonTest(corners, cv::Point2f(float(x), float(y)), true);
                if (d > 1.0) {
                    EXPECT_NEAR(result.inq(y, x, l), warped.at<unsigned char>(y, x), 1) << x << ", " << y;
                    // Counted for the first layer only, so that the totals are numbers of pixels
                    // and not three times that.
                    inside += l == 0;
                } else if (d < -1.0) {
                    EXPECT_EQ(result.inq(y, x, l), base.inq(y, x, l)) << x << ", " << y;
                    outside += l == 0;
                }
            }
    }
    EXPECT_GT(inside, 2500);
    EXPECT_GT(outside, 4000);
}

TEST(VWarpImage, InsertionChecksLayersAndTheDirectFormStaysInside)
{
    const VImage grey = smooth_image(30, 30, 1, 0);
    const VImage colour = smooth_image(30, 30, 3, 9);
    const VQuad quad(VPoint2D(5, 5), VPoint2D(25, 5), VPoint2D(25, 25), VPoint2D(5, 25));
    {
        ReportCapture capture;
        // The checked form refuses images with different numbers of layers: it gives the base back
        // unchanged and reports why.
        EXPECT_EQ(VWarpImage::insert_quad_into_image(grey, quad, colour), grey);
        EXPECT_EQ(capture.last(), "VWarpImage::insert_quad_into_image -- the images have different numbers of channels\n");
    }
    // The direct form copies what both have: a three-layer insert into a grey
    // base writes layer 0 only; a grey insert into a colour base leaves
    // layers 1 and 2 alone.
    const VImage into_grey = VWarpImage::insert_quad_into_image_direct(grey, quad, colour);
    ASSERT_EQ(into_grey.inq_no_layers(), 1);
    const VImage into_colour = VWarpImage::insert_quad_into_image_direct(colour, quad, grey);
    // The quad is the insert's rectangle scaled by 2/3 and moved by 5: pixel
    // (15, 15) samples the insert at (15, 15).
    EXPECT_EQ(into_grey.inq(15, 15), colour.inq(15, 15, 0));
    // Row 2, column 2 lies outside the quad, which starts at 5, so the base shows through.
    EXPECT_EQ(into_grey.inq(2, 2), grey.inq(2, 2));
    EXPECT_EQ(into_colour.inq(15, 15, 0), grey.inq(15, 15));
    for (int l = 1; l < 3; ++l)
        EXPECT_EQ(into_colour.inq(15, 15, l), colour.inq(15, 15, l));
    // A quad without area pastes nothing.
    const VQuad flat(VPoint2D(0, 0), VPoint2D(10, 0), VPoint2D(20, 0), VPoint2D(30, 0));
    ReportCapture capture;
    EXPECT_EQ(VWarpImage::insert_quad_into_image(colour, flat, colour), colour);
}

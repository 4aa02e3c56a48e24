// Outlines traced from compressed byte masks: the small worked cases (one
// pixel, a ring, two blobs, an offset region of interest) and random masks
// whose outer outlines must cover the same pixels as OpenCV's outer
// contours without approximation.

#include <gtest/gtest.h>

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Segmentation/VMaskContours.h"

#include <opencv2/imgproc.hpp>

#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// A mask over a 100 x 100 image whose ROI has its top-left at (left, top)
// and holds the rows of text ('#' non-zero).
VCharCompressedArray mask_of(const std::vector<const char*>& text, int left = 0, int top = 0)
{
    // The width comes from the first row, so the other rows must be at least as long or the loop
    // below would index past their end.
    const int rows = static_cast<int>(text.size());
    const int cols = static_cast<int>(std::char_traits<char>::length(text[0]));
    VImage data(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            data.set(r, c, text[static_cast<std::size_t>(r)][c] == '#' ? 255 : 0);
    // The lower right corner is exclusive: two columns and one row placed at (10, 20) give a
    // region ending at (12, 21).
    const VRect roi(VPoint2D(left, top), VPoint2D(left + cols, top + rows));
    return VCharCompressedArray(data, roi, VRect(100, 100));
}

// Returns (x, y) pairs, column first, in image coordinates, so a mask placed at an offset yields
// shifted points.
std::vector<std::pair<int, int>> points_of(const VContour& c)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < c.size(); ++i)
        out.emplace_back(static_cast<int>(c.inq_point(i).x), static_cast<int>(c.inq_point(i).y));
    return out;
}

using Points = std::vector<std::pair<int, int>>;

} // namespace

TEST(VMaskContours, WorkedCases)
{
    // The entry holes[i] lists the hole outlines of outers[i], so both lists have one entry per
    // area and an area without holes still needs an empty one.
    struct Case {
        const char* name;
        std::vector<const char*> text;
        int left, top;
        std::vector<Points> outers;
        std::vector<std::vector<Points>> holes;
    };
    // Outer outlines start at the area's first pixel in raster order and run clockwise as seen on
    // screen, and a lone pixel is an outline of one point. The comparison is exact, so another
    // starting point or direction would fail. In the ring, the hole at (1, 1) is expected as the
    // single point (1, 0), a set pixel that borders it.
    const std::vector<Case> cases = {
        {"single pixel", {"...", ".#.", "..."}, 0, 0, {{{1, 1}}}, {{}}},
        {"ring",
         {"###", "#.#", "###"},
         0,
         0,
         {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}},
         {{{{1, 0}}}}},
        {"two blobs in raster order",
         {"....##", "##..##", "##...."},
         0,
         0,
         {{{4, 0}, {5, 0}, {5, 1}, {4, 1}}, {{0, 1}, {1, 1}, {1, 2}, {0, 2}}},
         {{}, {}}},
        {"offset region of interest", {"##"}, 10, 20, {{{10, 20}, {11, 20}}}, {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VContourVec outer;
        std::vector<VContourVec> holes;
        const VContourVec all = trace_mask_contours(mask_of(c.text, c.left, c.top), &outer, &holes);
        // The sizes are asserted, not just expected, because the loops below use them to index
        // both lists and must not run past the shorter one.
        ASSERT_EQ(outer.size(), static_cast<int>(c.outers.size()));
        ASSERT_EQ(holes.size(), c.holes.size());
        int hole_count = 0;
        for (std::size_t i = 0; i < c.outers.size(); ++i) {
            EXPECT_TRUE(outer[static_cast<int>(i)].is_closed());
            EXPECT_EQ(points_of(outer[static_cast<int>(i)]), c.outers[i]);
            ASSERT_EQ(holes[i].size(), static_cast<int>(c.holes[i].size()));
            for (std::size_t j = 0; j < c.holes[i].size(); ++j)
                EXPECT_EQ(points_of(holes[i][static_cast<int>(j)]), c.holes[i][j]);
            hole_count += holes[i].size();
        }
        // Outer outlines first, then the holes of each in turn.
        ASSERT_EQ(all.size(), outer.size() + hole_count);
        for (int i = 0; i < outer.size(); ++i)
            EXPECT_EQ(all[i], outer[i]);
        // The index k goes on where the outer outlines stop and is not reset between areas, so it
        // checks the order of the holes across the whole list.
        int k = outer.size();
        for (const VContourVec& list : holes)
            for (int j = 0; j < list.size(); ++j)
                EXPECT_EQ(all[k++], list[j]);
    }
}

TEST(VMaskContours, EmptyMaskHasNoOutlines)
{
    // Both outputs start out filled, so finding them empty afterwards shows that the call replaces
    // old contents and does not append to them.
    VContourVec outer(VContour(VRect(2, 2)));
    std::vector<VContourVec> holes(3);
    EXPECT_TRUE(trace_mask_contours(VCharCompressedArray(VRect(50, 40)), &outer, &holes).empty());
    EXPECT_TRUE(outer.empty());
    EXPECT_TRUE(holes.empty());
    // Here the region does hold pixels, but all are zero; the result must be as empty as for a
    // mask built from an image size alone.
    EXPECT_TRUE(trace_mask_contours(mask_of({"....", "...."})).empty());
}

// A hole found after a later area started belongs to the area around it.
TEST(VMaskContours, HoleBelongsToItsSurroundingArea)
{
    // The small blob is met in row 1, before the hole in row 3. Crediting a hole to the area
    // started last would put it in holes[1] and not in holes[0].
    const VCharCompressedArray mask = mask_of({
        "#####.....",
        "#####..##.",
        "#####..##.",
        "##.##.....",
        "#####.....",
    });
    VContourVec outer;
    std::vector<VContourVec> holes;
    trace_mask_contours(mask, &outer, &holes);
    ASSERT_EQ(outer.size(), 2);
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_EQ(holes[0].size(), 1);
    EXPECT_EQ(holes[1].size(), 0);
}

TEST(VMaskContours, OuterOutlinesCoverOpenCvExternalContours)
{
    // The fixed seed makes a failing trial repeatable, and the trial number is traced below.
    // Adding or reordering draws changes the pictures of all later trials.
    std::mt19937 rng(2718);
    for (int trial = 0; trial < 150; ++trial) {
        const int rows = 8 + static_cast<int>(rng() % 30), cols = 8 + static_cast<int>(rng() % 30);
        cv::Mat image = cv::Mat::zeros(rows, cols, CV_8UC1);
        // Blobs of random disks and rectangles plus salt, so that areas touch
        // diagonally, hold holes and reach the border.
        const int shapes = 1 + static_cast<int>(rng() % 6);
        for (int s = 0; s < shapes; ++s) {
            const cv::Point centre(static_cast<int>(rng() % cols), static_cast<int>(rng() % rows));
            if (rng() % 2)
                cv::circle(image, centre, 1 + static_cast<int>(rng() % 6), 255, cv::FILLED);
            else
                cv::rectangle(image, centre,
                              centre + cv::Point(static_cast<int>(rng() % 8), static_cast<int>(rng() % 8)), 255,
                              cv::FILLED);
        }
        // The exclusive or flips a pixel between 0 and 255, so the salt adds dots on the
        // background and punches holes into the shapes. A pixel drawn twice flips back.
        for (int s = 0; s < rows * cols / 15; ++s)
            image.at<unsigned char>(static_cast<int>(rng() % rows), static_cast<int>(rng() % cols)) ^= 255;

        VImage data(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                data.set(r, c, image.at<unsigned char>(r, c));
        // The offset (3, 5) checks that outlines come back in image coordinates; the reference
        // points get the same shift below.
        const VRect roi(VPoint2D(3, 5), VPoint2D(3 + cols, 5 + rows));
        VContourVec outer;
        trace_mask_contours(VCharCompressedArray(data, roi, VRect(200, 200)), &outer, nullptr);

        // The outer outlines of all areas, also of areas inside holes of
        // others: the top level of OpenCV's two-level hierarchy.
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        // RETR_CCOMP puts outer boundaries on the top level and hole boundaries below them, and an
        // area inside a hole is on the top level again. Entry 3 of the hierarchy is the parent,
        // negative for the top level. RETR_EXTERNAL would leave out the nested areas.
        cv::findContours(image.clone(), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
        std::vector<std::vector<cv::Point>> reference;
        for (std::size_t i = 0; i < contours.size(); ++i)
            if (hierarchy[i][3] < 0)
                reference.push_back(contours[i]);
        // Sets compare only which pixels are covered, since the two tracers may start elsewhere,
        // order areas differently or pass a thin pixel twice. The number of outlines is therefore
        // compared separately.
        std::set<std::pair<int, int>> expected, got;
        for (const auto& contour : reference)
            for (const cv::Point& p : contour)
                expected.emplace(p.x + 3, p.y + 5);
        for (int i = 0; i < outer.size(); ++i)
            for (int j = 0; j < outer[i].size(); ++j)
                got.emplace(static_cast<int>(outer[i].inq_point(j).x), static_cast<int>(outer[i].inq_point(j).y));
        SCOPED_TRACE(trial);
        EXPECT_EQ(outer.size(), static_cast<int>(reference.size()));
        EXPECT_EQ(got, expected);
    }
}

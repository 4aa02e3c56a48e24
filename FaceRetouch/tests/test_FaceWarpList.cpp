// The face warp records: points against barycentric mapping done here, images warped
// through an affine mesh against cv::warpAffine, and face regions drawn at the target's
// scale.

#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A grid of (n + 1) x (n + 1) points over [x0, x0 + size] x [y0, y0 + size], two
// triangles a cell.
struct Grid {
    // Points are stored as x, y pairs and triangles as point numbers, three to a triangle, so
    // point v has its x at 2 * v and its y at 2 * v + 1.
    ZVector points;
    ZIntVector triangles;
};

// Points run row by row, so column i of row j is point j * (n + 1) + i. With n = 4 that makes 25
// points and 32 triangles.
Grid grid(double x0, double y0, double size, int n)
{
    std::vector<double> p;
    std::vector<int32_t> t;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            p.push_back(x0 + size * i / n);
            p.push_back(y0 + size * j / n);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            // Splits the cell along the diagonal from its top right to its bottom left point, both
            // halves wound the same way. With n = 4 the first cell gives (0, 1, 5) and (1, 6, 5).
            t.insert(t.end(), {a, a + 1, a + n + 1, a + 1, a + n + 2, a + n + 1});
        }
    return {ZVector(p), ZIntVector(t)};
}

// Applies the matrix forwards, from source to target position, to each x, y pair.
ZVector affine(const ZVector& points, const cv::Matx23d& m)
{
    ZVector out = points;
    for (int i = 0; i + 1 < out.inq_count(); i += 2) {
        const double x = points[i];
        const double y = points[i + 1];
        out[i] = m(0, 0) * x + m(0, 1) * y + m(0, 2);
        out[i + 1] = m(1, 0) * x + m(1, 1) * y + m(1, 2);
    }
    return out;
}

// A smooth colour pattern, 8-bit BGRA.
std::shared_ptr<ZGeneralPixelMap> pattern(int w, int h)
{
    auto map = std::make_shared<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = map->row(y);
        for (int x = 0; x < w; ++x) {
            // The wave runs from 0.5 to 254.5, so the cast to a byte cannot overflow. Each channel
            // varies along a different direction, so a shift in x or in y shows up.
            row[4 * x] = uint8_t(127.5 + 127 * std::sin(x / 9.0));
            row[4 * x + 1] = uint8_t(127.5 + 127 * std::cos(y / 11.0));
            row[4 * x + 2] = uint8_t(127.5 + 127 * std::sin((x + y) / 14.0));
            row[4 * x + 3] = 255;
        }
    }
    return map;
}

// Linear ramps, 8-bit BGRA: sampled anywhere, bilinear and area sampling agree.
std::shared_ptr<ZGeneralPixelMap> ramps(int w, int h)
{
    auto map = std::make_shared<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = map->row(y);
        for (int x = 0; x < w; ++x) {
            // At a width of 200 this rises by 1.25 a pixel and ends at 248. The division drops the
            // fraction, so the ramp is linear only to within one level.
            row[4 * x] = uint8_t(x * 250 / w);
            row[4 * x + 1] = uint8_t(y * 250 / h);
            row[4 * x + 2] = uint8_t((x + y) * 125 / w);
            row[4 * x + 3] = 255;
        }
    }
    return map;
}

cv::Mat as_mat(const ZGeneralPixelMap& map)
{
    // Wraps the map's own memory without copying, using its stride as the row step, so the map
    // must outlive the Mat. The const_cast is there because the constructor takes a non-const
    // pointer; callers only read through the result.
    return cv::Mat(map.height, map.width, CV_8UC4, const_cast<uint8_t*>(map.row(0)), size_t(map.stride));
}

// The barycentric image of a point under one triangle pair, or false when the point lies
// outside the source triangle.
bool barycentric(double px, double py, const double (&s)[6], const double (&d)[6], double& qx, double& qy)
{
    // Twice the signed area of the source triangle. Zero means its corners lie on one line, where
    // the weights below would divide by zero.
    const double det = (s[2] - s[0]) * (s[5] - s[1]) - (s[4] - s[0]) * (s[3] - s[1]);
    if (det == 0)
        return false;
    // Weights of the second and third corner by Cramer's rule. For corners (0, 0), (4, 0), (0, 4)
    // and the point (1, 1), det is 16 and b and c are both 0.25, which leaves 0.5 for a.
    const double b = ((px - s[0]) * (s[5] - s[1]) - (s[4] - s[0]) * (py - s[1])) / det;
    const double c = ((s[2] - s[0]) * (py - s[1]) - (px - s[0]) * (s[3] - s[1])) / det;
    const double a = 1 - b - c;
    // A zero weight counts as inside, so a point on a shared edge belongs to both triangles.
    // Either gives the same image, as only the two shared corners have weight there.
    if (a < 0 || b < 0 || c < 0)
        return false;
    qx = a * d[0] + b * d[2] + c * d[4];
    qy = a * d[1] + b * d[3] + c * d[5];
    return true;
}

} // namespace

TEST(FaceWarpList, EmptyListReturnsTheInputAndAnEqualCopy)
{
    FaceWarpList list;
    const auto image = pattern(8, 8);
    // Compares the pointers: with no records the very same image object comes back.
    EXPECT_EQ(image, apply_face_warps(list, image, ZIntPoint(3, 4)));
    // Three values, so the last has no partner and must still come through.
    const ZVector points(std::vector<double>{1, 2, 3});
    const ZVector mapped = map_through_face_warps(list, points);
    ASSERT_EQ(3, mapped.inq_count());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(points[i], mapped[i]);
}

TEST(FaceWarpList, PointsAgainstBarycentricMapping)
{
    // A fixed seed, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-4, 4);
    const Grid g = grid(10, 20, 100, 4);
    FaceWarpList list;
    std::vector<ZVector> targets;
    ZVector source = g.points;
    // The second record starts from the first one's target points, so a point moved by the first
    // is located in the second's source mesh where it has landed.
    for (int r = 0; r < 2; ++r) {
        ZVector target = source;
        // Inner points move; the border stays, so the mesh does not fold.
        for (int j = 1; j < 4; ++j)
            for (int i = 1; i < 4; ++i) {
                // The 5 is the number of points in a row of this grid. For j = 1 and i = 1 this is
                // point 6, with its x at index 12. Cells are 25 wide and each round moves a
                // coordinate by at most 4.
                const int k = 2 * (j * 5 + i);
                target[k] += jitter(random);
                target[k + 1] += jitter(random);
            }
        list.append(source, target, g.triangles);
        targets.push_back(target);
        source = target;
    }

    // The mesh spans 10 to 110 in x and 20 to 120 in y, so this range also yields points outside
    // it.
    std::uniform_real_distribution<double> place(0, 130);
    std::vector<double> values;
    for (int k = 0; k < 200; ++k)
        values.push_back(place(random));
    values.push_back(55.5); // an odd last value
    const ZVector points(values);
    const ZVector mapped = map_through_face_warps(list, points);
    ASSERT_EQ(points.inq_count(), mapped.inq_count());
    EXPECT_EQ(55.5, mapped[points.inq_count() - 1]);

    for (int i = 0; i + 1 < points.inq_count(); i += 2) {
        double x = points[i];
        double y = points[i + 1];
        // The reference result: records are applied in list order, each taking the position left
        // by the one before. A point in no triangle of a record passes on unchanged.
        for (const FaceWarpRecord& rec : list.inq_records()) {
            for (int t = 0; t + 2 < rec.triangles.count; t += 3) {
                double s[6];
                double d[6];
                for (int c = 0; c < 3; ++c) {
                    s[2 * c] = rec.source_points[2 * rec.triangles[t + c]];
                    s[2 * c + 1] = rec.source_points[2 * rec.triangles[t + c] + 1];
                    d[2 * c] = rec.target_points[2 * rec.triangles[t + c]];
                    d[2 * c + 1] = rec.target_points[2 * rec.triangles[t + c] + 1];
                }
                double qx = 0;
                double qy = 0;
                if (barycentric(x, y, s, d, qx, qy)) {
                    x = qx;
                    y = qy;
                    // One triangle a record: without the break, the moved point would be tested
                    // against the remaining triangles of the same record and could be mapped
                    // twice.
                    break;
                }
            }
        }
        // Room for rounding in double precision only. Positions rounded to the 1/256 steps of the
        // fixed points further down would miss this.
        EXPECT_NEAR(x, mapped[i], 1e-6) << i;
        EXPECT_NEAR(y, mapped[i + 1], 1e-6) << i;
    }

    // A point outside every triangle keeps its position.
    const ZVector outside = map_through_face_warps(list, ZVector(std::vector<double>{-50, 300}));
    EXPECT_EQ(-50, outside[0]);
    EXPECT_EQ(300, outside[1]);
}

TEST(FaceWarpList, AffineMeshAgainstWarpAffine)
{
    const int size = 240;
    // An image position plus this offset is a photograph position. The negative y checks that the
    // sign is handled too.
    const ZIntPoint offset(30, -20);
    const auto image = pattern(size, size);
    // The mesh in photograph coordinates: the image lies at the offset.
    const Grid g = grid(offset.x + 40, offset.y + 40, 160, 8);
    const double a = 0.12;
    // A rotation about the mesh's centre with a slight enlargement, in image coordinates.
    const double cx = 120;
    const double cy = 120;
    const double k = 1.05;
    const cv::Matx23d image_m(k * std::cos(a), -k * std::sin(a), 0, k * std::sin(a), k * std::cos(a), 0);
    cv::Matx23d m = image_m;
    // Chooses the shift so that the centre maps onto itself; image_m alone would turn the image
    // about its top left corner.
    m(0, 2) = cx - (image_m(0, 0) * cx + image_m(0, 1) * cy);
    m(1, 2) = cy - (image_m(1, 0) * cx + image_m(1, 1) * cy);
    // The same transform on photograph coordinates.
    cv::Matx23d photo_m = m;
    // Takes the offset off, applies m, and puts the offset back. Multiplied out, only the shift
    // changes, by the offset minus the offset's own image under the linear part.
    photo_m(0, 2) += offset.x - (m(0, 0) * offset.x + m(0, 1) * offset.y);
    photo_m(1, 2) += offset.y - (m(1, 0) * offset.x + m(1, 1) * offset.y);

    FaceWarpList list;
    list.append(g.points, affine(g.points, photo_m), g.triangles);
    const std::shared_ptr<ZGeneralPixelMap> warped = apply_face_warps(list, image, offset);
    // A real warp has to return a new image; otherwise the comparison further down would set the
    // input against itself.
    ASSERT_NE(image, warped);

    cv::Mat expected;
    // Without WARP_INVERSE_MAP the matrix is read as source to target, the same direction as the
    // mesh's points.
    cv::warpAffine(as_mat(*image), expected, cv::Mat(m), cv::Size(size, size), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // Inside the target mesh, away from its edges.
    cv::Mat inside = cv::Mat::zeros(size, size, CV_8U);
    // The mesh's outer corners in image coordinates, 40 and 200 on each axis, carried through m to
    // where the warped mesh lies.
    std::vector<cv::Point> corners;
    for (const auto& [x, y] : {std::pair{40.0, 40.0}, {200.0, 40.0}, {200.0, 200.0}, {40.0, 200.0}})
        corners.emplace_back(int(std::lround(m(0, 0) * x + m(0, 1) * y + m(0, 2))),
                             int(std::lround(m(1, 0) * x + m(1, 1) * y + m(1, 2))));
    cv::fillConvexPoly(inside, corners, cv::Scalar(255));
    // Takes 3 pixels off each side, as the mesh's border is where the warp meets unwarped pixels
    // while warpAffine moves the whole image.
    cv::erode(inside, inside, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    // Guards the check itself: with an empty mask the largest difference would be zero and the
    // test would pass without comparing anything. The mask covers about 28,000 pixels before the
    // erosion.
    ASSERT_GT(cv::countNonZero(inside), 10000);
    cv::Mat diff;
    cv::absdiff(expected, as_mat(*warped), diff);
    // Channel by channel, only inside pixels.
    std::vector<cv::Mat> channels;
    // minMaxLoc takes a mask only with a single channel, so the difference is split first. Alpha
    // is 255 throughout the input and is left out of the loop.
    cv::split(diff, channels);
    for (int c = 0; c < 3; ++c) {
        double most = 0;
        cv::minMaxLoc(channels[size_t(c)], nullptr, &most, nullptr, nullptr, inside);
        EXPECT_LE(most, 2.0) << c;
    }
    // Rows away from the mesh keep the input's pixels.
    EXPECT_EQ(0, cv::norm(as_mat(*image).row(2), as_mat(*warped).row(2), cv::NORM_INF));
}

TEST(FaceWarpList, RecordsChainFromTheInputImage)
{
    // Two identity records: the result equals the input everywhere.
    const auto image = pattern(64, 64);
    // The mesh spans 8 to 56 of a 64 pixel image, so the comparison covers pixels inside it,
    // outside it and on its border.
    const Grid g = grid(8, 8, 48, 2);
    FaceWarpList list;
    list.append(g.points, g.points, g.triangles);
    list.append(g.points, g.points, g.triangles);
    const auto warped = apply_face_warps(list, image, ZIntPoint(0, 0));
    // NORM_INF is the largest difference of any pixel in any channel; one level is allowed for
    // rounding.
    EXPECT_LE(cv::norm(as_mat(*image), as_mat(*warped), cv::NORM_INF), 1.0);
}

TEST(FaceWarpList, FaceRegionAtTheTargetScale)
{
    const auto source = ramps(200, 200);
    const Grid g = grid(0, 0, 200, 4);
    // Left, top, right and bottom: 160 by 160 source pixels drawn into an 80 by 80 target, so at
    // half size.
    const ZIntRect region(20, 40, 180, 200);
    ZGeneralPixelMap target(80, 80, ZGeneralPixelMap::BGRA8);
    // A flat grey, so that pixels the warp fails to draw stand out against the ramps.
    target.fill_pixel(0x80808080u);
    // Source and target points are the same, so only the crop and the scaling are tested.
    warp_face_region(target, source, region, g.points, g.points, g.triangles);
    // target(q) = source(q * 2 + (20, 40))
    const cv::Matx23d m(0.5, 0, -10, 0, 0.5, -20);
    cv::Mat expected;
    cv::warpAffine(as_mat(*source), expected, cv::Mat(m), cv::Size(80, 80), cv::INTER_AREA);
    // Leaves out 4 pixels on every side, where sampling at the edge of the region may differ
    // between the two methods.
    const cv::Rect inside(4, 4, 72, 72);
    cv::Mat diff;
    cv::absdiff(expected(inside), as_mat(target)(inside), diff);
    std::vector<cv::Mat> channels;
    cv::split(diff, channels);
    for (int c = 0; c < 3; ++c) {
        double most = 0;
        cv::minMaxLoc(channels[size_t(c)], nullptr, &most);
        EXPECT_LE(most, 2.0) << c;
    }

    // A region of no height draws nothing: the target stays as it was.
    ZGeneralPixelMap kept(10, 10, ZGeneralPixelMap::BGRA8);
    kept.fill_pixel(0x11223344u);
    // Top and bottom are both 5, so the region has a width but no height to scale by.
    warp_face_region(kept, source, ZIntRect(5, 5, 50, 5), g.points, g.points, g.triangles);
    // The low byte of the fill value is the first byte in memory, the blue one, and must still be
    // there.
    EXPECT_EQ(0x44, kept.row(3)[0]);
}

TEST(FaceWarpList, FarAndUndefinedPointsAreHeldInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fixed points count 1/256 of a pixel: 1.5 becomes 384 and -2.25 becomes -576.
    const ZIntVector fixed = face_warp_fixed_points(ZVector(std::vector<double>{1.5, -2.25, 1e12, -1e12, nan}));
    ASSERT_EQ(5, fixed.count);
    EXPECT_EQ(384, fixed[0]);
    EXPECT_EQ(-576, fixed[1]);
    // Values are held to 2^22 pixels either way, which times 256 is 2^30 and so still fits a
    // 32-bit integer.
    EXPECT_EQ((1 << 22) * 256, fixed[2]);
    EXPECT_EQ(-(1 << 22) * 256, fixed[3]);
    // NaN fails every ordered comparison and has no defined conversion to an integer, so it needs
    // a result of its own: zero.
    EXPECT_EQ(0, fixed[4]);

    // A mesh thrown far away warps without harm.
    const auto image = pattern(32, 32);
    const Grid g = grid(0, 0, 32, 1);
    ZVector far = g.points;
    // Indices 2 and 3 are the x and y of point 1, a corner of both triangles in this one-cell
    // grid, so neither triangle keeps a normal target.
    far[2] = 1e15;
    far[3] = nan;
    FaceWarpList list;
    list.append(g.points, far, g.triangles);
    const auto warped = apply_face_warps(list, image, ZIntPoint(0, 0));
    // Only the return of an image of the right width is checked; the pixels of such a mesh have no
    // expected value here.
    ASSERT_TRUE(warped);
    EXPECT_EQ(32, warped->width);
}

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"
#include "MlsTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <QSignalSpy>

#include <cmath>
#include <numbers>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int width = 100;
constexpr int height = 120;
// The face: a regular 16-gon of radius 20 whose leftmost corner lies one
// pixel from the left image edge, so that its widened outline crosses it.
const VPoint2D face_centre(21, 60);
constexpr double face_radius = 20;
constexpr int face_corners = 16;

// The regular polygon about the face centre with the given corner radius.
// Widening a regular polygon along its corners' normals gives the same
// polygon with a larger radius.
VPoint2DVec face_polygon(double radius)
{
    VPoint2DVec p;
    for (int k = 0; k < face_corners; ++k) {
        const double a = 2 * std::numbers::pi * k / face_corners;
        p.append_point(VPoint2D(face_centre.x + radius * std::cos(a), face_centre.y + radius * std::sin(a)));
    }
    return p;
}

// The image corners, then every pixel position row by row.
VPoint2DVec image_grid()
{
    VPoint2DVec p;
    for (const VPoint2D& c : {VPoint2D(0, 0), VPoint2D(width - 1, 0), VPoint2D(width - 1, height - 1),
                              VPoint2D(0, height - 1)})
        p.append_point(c);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.append_point(VPoint2D(x, y));
    return p;
}

// Signed distance to the polygon's outline, positive inside.
double inside_distance(const VPoint2DVec& polygon, const VPoint2D& p)
{
    std::vector<cv::Point2f> c;
    for (int i = 0; i < polygon.size(); ++i)
        c.emplace_back(static_cast<float>(polygon[i].x), static_cast<float>(polygon[i].y));
    return cv::pointPolygonTest(c, cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)), true);
}

bool on_border(const VPoint2D& p)
{
    return p.x == 0 || p.x == width - 1 || p.y == 0 || p.y == height - 1;
}

VPoint2DVec first_points(const VPoint2DVec& list, int n)
{
    VPoint2DVec p;
    for (int i = 0; i < n; ++i)
        p.append_point(list[i]);
    return p;
}

int first_equal(const VPoint2DVec& list, const VPoint2D& p)
{
    for (int v = 0; v < list.size(); ++v)
        if (list[v] == p)
            return v;
    return -1;
}

} // namespace

// The flags, the band and the offsets of a face near the image edge, against
// a sequential walk written here over a mesh with coinciding vertices: a face
// point given twice, a face point and a band point each present twice among
// the vertices. The band's outline and the moving-least-squares warp come
// from their definitions, not from the warper.
TEST(ImageWarperFace, OffsetsEqualASequentialReferenceOnCoincidingPoints)
{
    VMesh mesh;
    ImageWarperFace face(&mesh);
    VPoint2DVec original = face_polygon(face_radius);
    original.append_point(original[3]);
    face.set_original_face_points(original);

    const VPoint2DVec grid = image_grid();
    const VArrayInt flags = face.update_face_mesh_points(grid);
    ASSERT_EQ(flags.inq_no_elements(), grid.size());

    const VPoint2DVec inner = face_polygon(face_radius + 1.5);
    const VPoint2DVec outer = face_polygon(face_radius + 4.5);
    VPoint2DVec band;
    VPoint2DVec vertices;
    int border_inside = 0;
    for (int i = 0; i < grid.size(); ++i) {
        const VPoint2D& p = grid[i];
        const double d_inner = inside_distance(inner, p);
        const double d_outer = inside_distance(outer, p);
        // No pixel lies on an outline, where the two inside tests could differ.
        ASSERT_GT(std::fabs(d_inner), 1e-3);
        ASSERT_GT(std::fabs(d_outer), 1e-3);
        const bool free = i >= 4 && !on_border(p);
        EXPECT_EQ(flags.inq(i), free && d_inner > 0 ? 0 : 1) << p.x << ", " << p.y;
        border_inside += on_border(p) && d_inner > 0;
        if (free && d_outer > 0)
            band.append_point(p);
        if (flags.inq(i) == 1)
            vertices.append_point(p);
    }
    EXPECT_GT(border_inside, 0);

    // The mesh the image meshes would build, with coinciding vertices added.
    vertices.append(original);
    vertices.append_point(original[0]);
    int band_vertex = -1;
    for (int k = 0; k < band.size() && band_vertex < 0; ++k)
        band_vertex = first_equal(vertices, band[k]);
    ASSERT_GE(band_vertex, 0);
    vertices.append_point(vertices[band_vertex]);
    mesh.inq_vertex_vector() = vertices;

    VPoint2DVec warped;
    for (int k = 0; k < original.size(); ++k)
        warped.append_point(original[k] + VPoint2D(3 + 0.1 * std::sin(k), -2 + 0.1 * std::cos(k)));
    warped[original.size() - 1] = warped[original.size() - 1] + VPoint2D(1, 1);

    QSignalSpy changed(&face, &ImageWarperFace::warped_qz_mesh_points_changed);
    face.set_warped_face_points(warped);
    EXPECT_EQ(changed.count(), 1);

    // Steps written out one entry at a time.
    const VPoint2DVec band_warped =
        affine_mls_reference(outer.inq_concatenated(original), outer.inq_concatenated(warped), band);
    VPoint2DVec positions = vertices;
    for (int i = 0; i < original.size(); ++i)
        if (const int v = first_equal(vertices, original[i]); v >= 0)
            positions[v] = warped[i];
    const VPoint2DVec after_faces = positions;
    for (int k = 0; k < band.size(); ++k)
        if (const int v = first_equal(after_faces, band[k]); v >= 0)
            positions[v] = band_warped[k];

    const VPoint2DVec& offsets = face.inq_mesh_offsets();
    ASSERT_EQ(offsets.size(), vertices.size());
    int moved_by_band = 0;
    for (int i = 0; i < vertices.size(); ++i) {
        const VPoint2D got = vertices[i] + offsets[i];
        EXPECT_NEAR(got.x, positions[i].x, 1e-9) << i;
        EXPECT_NEAR(got.y, positions[i].y, 1e-9) << i;
        moved_by_band += first_equal(original, vertices[i]) < 0 && offsets[i].inq_dist(VPoint2D(0, 0)) > 0.01;
    }
    EXPECT_GT(moved_by_band, 10);
    // The face vertex given twice goes to the later warped point, exactly;
    // the border pixel inside the widened face keeps still.
    const int repeated = first_equal(vertices, original[3]);
    EXPECT_EQ(vertices[repeated] + offsets[repeated], warped[original.size() - 1]);
    const int edge = first_equal(vertices, VPoint2D(0, 60));
    ASSERT_GE(edge, 0);
    EXPECT_EQ(offsets[edge], VPoint2D(0, 0));
}

// The first four points (the image corners) and points on the border keep
// flag 1 even inside the face; the border is found from the points' own
// largest x and y.
TEST(ImageWarperFace, CornersAndBorderPointsStayInTheMesh)
{
    struct Case {
        VPoint2D p;
        int flag;
    };
    const Case cases[] = {
        {face_centre, 1},
        {face_centre + VPoint2D(1, 0), 1},
        {face_centre + VPoint2D(0, 1), 1},
        {face_centre + VPoint2D(1, 1), 1},
        {face_centre + VPoint2D(2, 2), 0},
        {VPoint2D(0, 60), 1},
        {VPoint2D(1, 60), 0},
        {VPoint2D(21, 50.5), 0},
        {VPoint2D(80.7, 50), 1},
        // The largest y is 81.5: y = 81 is the border, inside the face.
        {VPoint2D(30, 81.5), 1},
        {VPoint2D(21, 81), 1},
        {VPoint2D(21, 80), 0},
    };
    VPoint2DVec points;
    for (const Case& c : cases)
        points.append_point(c.p);
    VMesh mesh;
    ImageWarperFace face(&mesh);
    face.set_original_face_points(face_polygon(face_radius));
    const VArrayInt flags = face.update_face_mesh_points(points);
    for (int i = 0; i < points.size(); ++i)
        EXPECT_EQ(flags.inq(i), cases[i].flag) << i;
}

// Without face points, or with warped points of another count, every offset
// is zero; without face points every flag is 1.
TEST(ImageWarperFace, ZeroOffsetsWithoutMatchingFacePoints)
{
    struct Case {
        const char* name;
        int originals;
        int warped;
    };
    const Case cases[] = {{"no face points", 0, 16}, {"one warped point missing", 16, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VPoint2DVec polygon = face_polygon(face_radius);
        VMesh mesh;
        mesh.inq_vertex_vector() = polygon;
        ImageWarperFace face(&mesh);
        face.set_original_face_points(first_points(polygon, c.originals));
        const VPoint2DVec grid = image_grid();
        const VArrayInt flags = face.update_face_mesh_points(grid);
        if (c.originals == 0)
            EXPECT_EQ(flags.inq_sum(), grid.size());
        face.set_warped_face_points(first_points(face_polygon(face_radius + 3), c.warped));
        const VPoint2DVec& offsets = face.inq_mesh_offsets();
        ASSERT_EQ(offsets.size(), polygon.size());
        for (int i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(offsets[i], VPoint2D(0, 0));
    }
}

// An equal warped list neither recomputes (the mesh moved meanwhile) nor
// emits.
TEST(ImageWarperFace, EqualWarpedPointsChangeNothing)
{
    const VPoint2DVec polygon = face_polygon(face_radius);
    VMesh mesh;
    mesh.inq_vertex_vector() = polygon;
    ImageWarperFace face(&mesh);
    face.set_original_face_points(polygon);
    face.update_face_mesh_points(image_grid());
    QSignalSpy changed(&face, &ImageWarperFace::warped_qz_mesh_points_changed);
    // Off the pixel grid, so that no moved face vertex meets a band point.
    const VPoint2DVec warped = face_polygon(face_radius + 2.5);
    face.set_warped_face_points(warped);
    const VPoint2DVec first = face.inq_mesh_offsets();
    EXPECT_EQ(first[0], warped[0] - polygon[0]);

    mesh.inq_vertex_vector() = face_polygon(face_radius + 1);
    face.set_warped_face_points(warped);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(face.inq_mesh_offsets() == first);
}

// The outline indices' first half gives contour 0, the second half contour 1;
// an odd last index is not used, and an index naming no face point adds
// nothing.
TEST(ImageWarperFace, OutlineContoursSplitTheIndicesInHalves)
{
    struct Case {
        std::vector<int> indices;
        std::vector<int> first;
        std::vector<int> second;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, {0, 1}, {2, 3}},
        {{7, 8, 9, 1}, {7, 8}, {9, 1}},
        {{}, {}, {}},
        {{6}, {}, {}},
        {{0, 42, 3, -1}, {0}, {3}},
    };
    VPoint2DVec points;
    for (int k = 0; k < 10; ++k)
        points.append_point(VPoint2D(k, 2 * k + 1));
    VMesh mesh;
    ImageWarperFace face(&mesh);
    face.set_original_face_points(points);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indices.size());
        face.set_face_outline_indices(VArrayInt(c.indices));
        const VContourVec contours = face.inq_face_outline_contours();
        ASSERT_EQ(contours.size(), 2);
        const std::vector<int>* expected[2] = {&c.first, &c.second};
        for (int h = 0; h < 2; ++h) {
            EXPECT_FALSE(contours[h].is_closed());
            ASSERT_EQ(contours[h].size(), static_cast<int>(expected[h]->size()));
            for (int k = 0; k < contours[h].size(); ++k)
                EXPECT_EQ(contours[h].inq_points()[k], points[(*expected[h])[static_cast<std::size_t>(k)]]);
        }
    }
}

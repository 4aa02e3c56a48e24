// The eye and iris finder end to end through the least editor: tree files written for
// a synthetic face, the face turned by each quarter turn (and enlarged past the analysis
// limit), corners and irises found where they were drawn and written into the engine's
// iris regions in photograph coordinates; requests that cannot succeed leave the editor
// as it was.

#include <gtest/gtest.h>

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/AutoMarkupImageRef.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeIrisFinder.h"
#include "Vision/OrvixFaceLib/tests/EyeFinderTestData.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"

#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

using OrvixFaceLib::AutoMarkupImage;
using OrvixFaceLib::EyeCornerPoints;
using OrvixFaceLib::EyeFindResult;
using OrvixFaceLib::EyeIrisFinder;
using OrvixVisionLib::VEllipse;
using OrvixVisionLib::VPoint2D;
using eye_test_data::Face;

namespace {

// The picture as a BGRA8 map, stored bottom-up.
std::shared_ptr<ZGeneralPixelMap> to_map(const cv::Mat& picture)
{
    auto map = std::make_shared<ZGeneralPixelMap>(picture.cols, picture.rows, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < picture.rows; ++y) {
        // Picture row 0 is the top and map row 0 the bottom, so the rows are written in reverse:
        // in a picture of 100 rows, row 0 goes to map row 99.
        uint8_t* row = map->row(picture.rows - 1 - y);
        const cv::Vec3b* in = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < picture.cols; ++x) {
            row[4 * x] = in[x][0];
            row[4 * x + 1] = in[x][1];
            row[4 * x + 2] = in[x][2];
            // The picture has three channels only, so every pixel is made opaque here.
            row[4 * x + 3] = 255;
        }
    }
    return map;
}

// A picture point turned with the picture (cv::rotate codes; -1 keeps it).
cv::Point2d turn_point(cv::Point2d p, int code, cv::Size size)
{
    // `size` is the picture's size before the turn. The 1 is subtracted because points are pixel
    // indices: in a picture 100 wide and 60 high, (10, 5) turned clockwise lands at (60 - 1 - 5,
    // 10) = (54, 10).
    switch (code) {
    case cv::ROTATE_90_CLOCKWISE:
        return {size.height - 1 - p.y, p.x};
    case cv::ROTATE_180:
        return {size.width - 1 - p.x, size.height - 1 - p.y};
    case cv::ROTATE_90_COUNTERCLOCKWISE:
        return {p.y, size.width - 1 - p.x};
    default:
        return p;
    }
}

// A top-down picture point in the stored (bottom-up) frame of a map of that height.
ZDoublePoint stored(cv::Point2d p, int height)
{
    return ZDoublePoint(p.x, height - 1 - p.y);
}

// A photograph and where its features were drawn. The points are top-down and already turned and
// enlarged, and `height` is that of the turned picture, so the two can be passed to stored()
// together. Index 0 is the left eye, 1 the right.
struct Scene {
    std::shared_ptr<ZGeneralPixelMap> photo;
    cv::Point2d outer[2], inner[2], iris[2];
    int height = 0;
};

Scene make_scene(int code, double zoom = 1.0, bool left_iris = true, bool right_iris = true, bool eyes = true,
                 int min_width = 0)
{
    const Face face;
    cv::Mat picture = eye_test_data::draw_face(zoom, left_iris, right_iris, eyes, min_width);
    // Taken before the rotation, because turn_point() needs the unturned size and a quarter turn
    // swaps width and height.
    const cv::Size size = picture.size();
    // ROTATE_90_CLOCKWISE is code 0, so only a negative code means no turn.
    if (code >= 0)
        cv::rotate(picture, picture, code);
    Scene s;
    s.photo = to_map(picture);
    s.height = picture.rows;
    // The zoom comes first: `size` is that of the enlarged picture, so the point must be enlarged
    // before it is turned within it.
    auto place = [&](cv::Point2d p) { return turn_point(p * zoom, code, size); };
    for (int e = 0; e < 2; ++e) {
        s.outer[e] = place(face.outer[e]);
        s.inner[e] = place(face.inner[e]);
        s.iris[e] = place(face.iris[e]);
    }
    return s;
}

// The least editor the finder can work on: an engine holding the photograph, and the eye corners
// as markup points in the stored frame. The engine has to be created before it can take the image.
// Without `with_all_corners` the right eye's inner corner is left out.
std::unique_ptr<QZFaceEditor> make_editor(const Scene& s, bool with_all_corners = true)
{
    auto editor = std::make_unique<QZFaceEditor>(nullptr, 1);
    editor->create_engine(true, true);
    editor->inq_engine()->set_source_image(s.photo);
    MarkupData* markup = editor->inq_markup_data();
    markup->add_point(MarkupPoint("##00426", stored(s.outer[0], s.height)));
    markup->add_point(MarkupPoint("##00423", stored(s.inner[0], s.height)));
    markup->add_point(MarkupPoint("##00438", stored(s.outer[1], s.height)));
    if (with_all_corners)
        markup->add_point(MarkupPoint("##00424", stored(s.inner[1], s.height)));
    return editor;
}

// A region with recognisable values, put in place before a search to show whether the search wrote
// to it. marker(5) is centred at (5, -5), and its ratio of 0.77 differs from the 0.4 a successful
// search gives in these tests.
B3EllipseRegion marker(double x)
{
    B3EllipseRegion r;
    r.centre_x = x;
    r.centre_y = -x;
    r.inner_ratio = 0.77;
    return r;
}

bool same_region(const B3EllipseRegion& a, const B3EllipseRegion& b)
{
    // The leading eleven doubles are compared bit for bit, so even a tiny change counts. `valid`
    // is compared by itself, which keeps any padding bytes out of the comparison.
    return std::memcmp(&a, &b, sizeof(double) * 11) == 0 && a.valid == b.valid;
}

class EyeFinderEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Kept for the life of the process: the finder loads once per process.
        static QTemporaryDir folder;
        // The tree files must be in the folder before the finder is initialised from it.
        eye_test_data::write_face_trees(folder.path().toStdString(), eye_test_data::FACE_CORNER_OFFSET);
        EyeIrisFinder::instance().initialise(folder.path().toStdString(), false);
    }
};

} // namespace

TEST_F(EyeFinderEndToEnd, CornersAndIrisesLandWhereTheyWereDrawnAtEveryQuarterTurn)
{
    ASSERT_EQ(EyeIrisFinder::instance().inq_state(), OrvixFaceLib::ready);
    struct Case {
        int code;
        double zoom;
        int min_width;
    };
    // The last photograph is wider than the analysis limit: it is searched at half size.
    for (const Case c : {Case{-1, 1.0, 0}, Case{cv::ROTATE_90_COUNTERCLOCKWISE, 1.0, 0}, Case{cv::ROTATE_180, 1.0, 0},
                         Case{cv::ROTATE_90_CLOCKWISE, 1.0, 0}, Case{-1, 2.0, 8400}}) {
        SCOPED_TRACE(testing::Message() << "turn " << c.code << " zoom " << c.zoom);
        const Scene s = make_scene(c.code, c.zoom, true, true, true, c.min_width);
        const auto image = std::make_shared<AutoMarkupImage>(s.photo);
        EXPECT_EQ(image->inq_scale(), c.min_width > 8000 ? 0.5 : 1.0);

        // The finder's own answer: corners of both eyes, mapped back to the photograph.
        EyeCornerPoints corners;
        for (int e = 0; e < 2; ++e) {
            const ZDoublePoint o = stored(s.outer[e], s.height), i = stored(s.inner[e], s.height);
            // The corners go in as photograph coordinates in the stored frame, also when the
            // search runs on a reduced image.
            corners.outer[e] = VPoint2D(o.x, o.y);
            corners.inner[e] = VPoint2D(i.x, i.y);
        }
        EyeFindResult result;
        ASSERT_TRUE(EyeIrisFinder::instance().find_eyes(*image, corners, result));
        const int h = image->inq_analysis_image() ? static_cast<int>(s.height * image->inq_scale()) : 0;
        // Two pixels of the analysis image, measured in the photograph: 2 at full scale, 4 at half
        // scale.
        const double tolerance = 2.0 / image->inq_scale();
        auto expect_near = [&](int index, cv::Point2d drawn) {
            const VPoint2D p = EyeIrisFinder::from_finder_frame(result.points[static_cast<std::size_t>(index)], h,
                                                                image->inq_scale());
            const ZDoublePoint want = stored(drawn, s.height);
            EXPECT_LE(std::hypot(p.x - want.x, p.y - want.y), tolerance)
                << "point " << index << " at " << p.x << "," << p.y << " drawn " << want.x << "," << want.y;
        };
        // Result points 34 and 30 are the outer and inner corner of the left eye, 40 and 44 the
        // inner and outer corner of the right.
        expect_near(34, s.outer[0]);
        expect_near(30, s.inner[0]);
        expect_near(40, s.inner[1]);
        expect_near(44, s.outer[1]);

        // Through the editor: both iris regions in photograph coordinates.
        auto editor = make_editor(s);
        // This call is given no corners: they come from the editor's markup points, which
        // make_editor() placed at the drawn positions.
        ASSERT_TRUE(AutoMarkupImageRef(image).find_eyes(*editor));
        for (int e = 0; e < 2; ++e) {
            const B3EllipseRegion& r = *editor->inq_engine()->inq_region(e);
            const ZDoublePoint want = stored(s.iris[e], s.height);
            EXPECT_EQ(r.valid, 1);
            EXPECT_LE(std::hypot(r.centre_x - want.x, r.centre_y - want.y), tolerance)
                << "iris " << e << " at " << r.centre_x << "," << r.centre_y << " drawn " << want.x << "," << want.y;
            const double radius = Face::IRIS_RADIUS * c.zoom;
            // Lengths are compared instead of components, so the check holds whichever way the
            // axes point after a turn.
            EXPECT_NEAR(std::hypot(r.axis1_x, r.axis1_y), radius, 0.25 * radius);
            EXPECT_NEAR(std::hypot(r.axis2_x, r.axis2_y), radius, 0.25 * radius);
            EXPECT_NEAR(r.inner_ratio, 0.4, 1e-9);
            EXPECT_NEAR(r.det, r.axis1_x * r.axis2_y - r.axis1_y * r.axis2_x, 1e-9);
        }
    }
}

TEST_F(EyeFinderEndToEnd, ARightEyeWithoutIrisKeepsItsRegion)
{
    const Scene s = make_scene(-1, 1.0, true, false);
    auto editor = make_editor(s);
    *editor->inq_engine()->inq_region(1) = marker(5);
    const auto image = std::make_shared<AutoMarkupImage>(s.photo);
    // A missing right iris does not fail the request: the left region is still written. A missing
    // left iris does fail it, as the next test shows.
    ASSERT_TRUE(AutoMarkupImageRef(image).find_eyes(*editor));
    EXPECT_EQ(editor->inq_engine()->inq_region(0)->valid, 1);
    EXPECT_TRUE(same_region(*editor->inq_engine()->inq_region(1), marker(5)));
}

TEST_F(EyeFinderEndToEnd, FailedRequestsLeaveTheEditorUntouched)
{
    struct Case {
        const char* name;
        Scene scene;
        bool all_corners;
    };
    // The second case has a right iris that could be found, yet region 1 must stay as it was too:
    // a failed request writes neither region.
    const Case cases[] = {
        {"no eyes drawn", make_scene(-1, 1.0, true, true, false), true},
        {"no left iris", make_scene(-1, 1.0, false, true), true},
        {"a corner missing", make_scene(-1), false},
    };
    for (const Case& c : cases) {
        auto editor = make_editor(c.scene, c.all_corners);
        *editor->inq_engine()->inq_region(0) = marker(3);
        *editor->inq_engine()->inq_region(1) = marker(4);
        const auto image = std::make_shared<AutoMarkupImage>(c.scene.photo);
        EXPECT_FALSE(AutoMarkupImageRef(image).find_eyes(*editor)) << c.name;
        EXPECT_TRUE(same_region(*editor->inq_engine()->inq_region(0), marker(3))) << c.name;
        EXPECT_TRUE(same_region(*editor->inq_engine()->inq_region(1), marker(4))) << c.name;
    }
}

TEST(SetIrisFromEllipse, PupilRatiosAndTheFrameConversion)
{
    QZFaceEditor editor(nullptr, 1);
    editor.create_engine(true, true);
    struct Case {
        double width, height, r0, r1, ratio;
    };
    // The ratio is the pupil radius over the longer side, with the radius chosen to match: 10 x 8
    // gives 3 / 10 = 0.3 and 8 x 10 gives 2 / 10 = 0.2. An ellipse of no size, where that division
    // is impossible, gives 0.25 and is still accepted.
    for (const Case c : {Case{0, 0, 3, 2, 0.25}, Case{10, 8, 3, 2, 0.3}, Case{8, 10, 3, 2, 0.2}}) {
        const double radii[2] = {c.r0, c.r1};
        ASSERT_TRUE(set_iris_from_ellipse(editor, 1, VEllipse(VPoint2D(40, 30), c.width, c.height, 0), radii, 100, 0.5));
        const B3EllipseRegion& r = *editor.inq_engine()->inq_region(1);
        EXPECT_DOUBLE_EQ(r.inner_ratio, c.ratio);
        EXPECT_DOUBLE_EQ(r.inner_ratio_sq, c.ratio * c.ratio);
        // With an analysis height of 100 and a scale of 0.5, the centre (40, 30) becomes 40 / 0.5
        // = 80 and (100 - 30) / 0.5 = 140. The flip here is height - y, without the 1 that
        // stored() subtracts.
        EXPECT_DOUBLE_EQ(r.centre_x, 80);
        EXPECT_DOUBLE_EQ(r.centre_y, 140);
        EXPECT_NEAR(r.axis1_x, c.width, 1e-12);
        // The vertical flip reverses the second axis, hence the minus sign.
        EXPECT_NEAR(r.axis2_y, -c.height, 1e-12);
        EXPECT_EQ(r.valid, 1);
    }
    const double radii[2] = {1, 1};
    // Only 0 and 1 name an eye, so index 2 is refused.
    EXPECT_FALSE(set_iris_from_ellipse(editor, 2, VEllipse(), radii, 10, 1));
}

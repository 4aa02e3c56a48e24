// The iris regions of a found face: rough regions from the markup for the visible eyes,
// the profile iris search on a drawn eye, and the eye and iris finder end to end (tree
// files written for a synthetic face, the face turned by each quarter turn and enlarged
// past the analysis limit) with its irises written into the engine's regions in
// photograph coordinates, stored with the face and kept by the face-editor project;
// requests that cannot succeed leave the editor as it was.

#include <gtest/gtest.h>

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/FaceEditor/AutoMarkupImageRef.h"
#include "FaceRetouch/FaceEditor/EyeIrisInitialisation.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/Files/QZSuperProjectReader.h"
#include "FaceRetouch/Files/QZSuperProjectWriter.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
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
        uint8_t* row = map->row(picture.rows - 1 - y);
        const cv::Vec3b* in = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < picture.cols; ++x) {
            row[4 * x] = in[x][0];
            row[4 * x + 1] = in[x][1];
            row[4 * x + 2] = in[x][2];
            row[4 * x + 3] = 255;
        }
    }
    return map;
}

// A picture point turned with the picture (cv::rotate codes; -1 keeps it).
cv::Point2d turn_point(cv::Point2d p, int code, cv::Size size)
{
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
    const cv::Size size = picture.size();
    if (code >= 0)
        cv::rotate(picture, picture, code);
    Scene s;
    s.photo = to_map(picture);
    s.height = picture.rows;
    auto place = [&](cv::Point2d p) { return turn_point(p * zoom, code, size); };
    for (int e = 0; e < 2; ++e) {
        s.outer[e] = place(face.outer[e]);
        s.inner[e] = place(face.inner[e]);
        s.iris[e] = place(face.iris[e]);
    }
    return s;
}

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
    return std::memcmp(&a, &b, sizeof(double) * 11) == 0 && a.valid == b.valid;
}

class EyeFinderEndToEnd : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Kept for the life of the process: the finder loads once per process.
        static QTemporaryDir folder;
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
            corners.outer[e] = VPoint2D(o.x, o.y);
            corners.inner[e] = VPoint2D(i.x, i.y);
        }
        EyeFindResult result;
        ASSERT_TRUE(EyeIrisFinder::instance().find_eyes(*image, corners, result));
        const int h = image->inq_analysis_image() ? static_cast<int>(s.height * image->inq_scale()) : 0;
        const double tolerance = 2.0 / image->inq_scale();
        auto expect_near = [&](int index, cv::Point2d drawn) {
            const VPoint2D p = EyeIrisFinder::from_finder_frame(result.points[static_cast<std::size_t>(index)], h,
                                                                image->inq_scale());
            const ZDoublePoint want = stored(drawn, s.height);
            EXPECT_LE(std::hypot(p.x - want.x, p.y - want.y), tolerance)
                << "point " << index << " at " << p.x << "," << p.y << " drawn " << want.x << "," << want.y;
        };
        expect_near(34, s.outer[0]);
        expect_near(30, s.inner[0]);
        expect_near(40, s.inner[1]);
        expect_near(44, s.outer[1]);

        // Through the editor: both iris regions in photograph coordinates.
        auto editor = make_editor(s);
        ASSERT_TRUE(run_eye_finder(AutoMarkupImageRef(image), *editor));
        for (int e = 0; e < 2; ++e) {
            const B3EllipseRegion& r = *editor->inq_engine()->inq_region(e);
            const ZDoublePoint want = stored(s.iris[e], s.height);
            EXPECT_EQ(r.valid, 1);
            EXPECT_LE(std::hypot(r.centre_x - want.x, r.centre_y - want.y), tolerance)
                << "iris " << e << " at " << r.centre_x << "," << r.centre_y << " drawn " << want.x << "," << want.y;
            const double radius = Face::IRIS_RADIUS * c.zoom;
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
    ASSERT_TRUE(run_eye_finder(AutoMarkupImageRef(image), *editor));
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
        EXPECT_FALSE(run_eye_finder(AutoMarkupImageRef(image), *editor)) << c.name;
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
    for (const Case c : {Case{0, 0, 3, 2, 0.25}, Case{10, 8, 3, 2, 0.3}, Case{8, 10, 3, 2, 0.2}}) {
        const double radii[2] = {c.r0, c.r1};
        ASSERT_TRUE(set_iris_from_ellipse(editor, 1, VEllipse(VPoint2D(40, 30), c.width, c.height, 0), radii, 100, 0.5));
        const B3EllipseRegion& r = *editor.inq_engine()->inq_region(1);
        EXPECT_DOUBLE_EQ(r.inner_ratio, c.ratio);
        EXPECT_DOUBLE_EQ(r.inner_ratio_sq, c.ratio * c.ratio);
        EXPECT_DOUBLE_EQ(r.centre_x, 80);
        EXPECT_DOUBLE_EQ(r.centre_y, 140);
        EXPECT_NEAR(r.axis1_x, c.width, 1e-12);
        EXPECT_NEAR(r.axis2_y, -c.height, 1e-12);
        EXPECT_EQ(r.valid, 1);
    }
    const double radii[2] = {1, 1};
    EXPECT_FALSE(set_iris_from_ellipse(editor, 2, VEllipse(), radii, 10, 1));
}

// On an editor whose canvas reaches beyond the photograph the iris lands on the canvas at
// the photograph's point less the origin, and the face keeps the photograph's point.
TEST(SetIrisFromEllipse, TheCentreGoesOntoTheEditingCanvas)
{
    for (const ZIntRect& work : {ZIntRect(), ZIntRect(-40, -30, 200, 160), ZIntRect(0, -7, 230, 160)}) {
        SCOPED_TRACE(testing::Message() << work.left << ", " << work.top);
        FaceEditorDocument document(
            std::make_shared<PhotoImage>(std::make_shared<ZGeneralPixelMap>(200, 160, ZGeneralPixelMap::BGRA8)));
        document.set_work_rect(work);
        QZFaceEditor editor(&document, 1);
        editor.create_engine(true, true);
        FaceEditState* face = editor.add_face();
        const ZIntPoint origin = editor.inq_origin();
        ASSERT_EQ(origin, work.is_empty() ? ZIntPoint() : work.inq_top_left());
        const double radii[2] = {3, 2};
        ASSERT_TRUE(set_iris_from_ellipse(editor, 0, VEllipse(VPoint2D(40, 30), 10, 8, 0), radii, 100, 0.5));
        const B3EllipseRegion& r = *editor.inq_engine()->inq_region(0);
        EXPECT_DOUBLE_EQ(r.centre_x, 80 - origin.x);
        EXPECT_DOUBLE_EQ(r.centre_y, 140 - origin.y);
        // The axes (half the sides, at scale 0.5) do not move.
        EXPECT_NEAR(r.axis1_x, 10, 1e-12);
        EXPECT_NEAR(r.axis2_y, -8, 1e-12);
        editor.store_regions();
        EXPECT_DOUBLE_EQ(face->inq_region(0).centre_x, 80);
        EXPECT_DOUBLE_EQ(face->inq_region(0).centre_y, 140);
    }
}

// ---- rough regions, the profile search and the whole initialisation on a face --------------

namespace {

// Eye lids (upper, lower; corners first and last) as the engine's point tables list them.
const char* const LIDS[2][2][5] = {
    {{"##00426", "##00429", "##00427", "##00430", "##00423"}, {"##00426", "##00428", "##00425", "##00431", "##00423"}},
    {{"##00424", "##00433", "##00434", "##00437", "##00438"}, {"##00424", "##00432", "##00435", "##00436", "##00438"}}};

// A face of the adult female kind whose markup places each eye as the test says and whose
// scale points ("##00489", "##00345") are 25 s apart.
class FaceIrisInit : public FaceEditorFixture::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        face = add_face_of_kind(1, 2);
        ASSERT_NE(nullptr, editor->inq_markup_data());
    }

    // The point at (x, y) of the photograph: the markup is on the editing canvas.
    void place(const char* name, double x, double y)
    {
        MarkupPoint* p = editor->find_markup_point(name);
        ASSERT_NE(nullptr, p) << name;
        const ZIntPoint& origin = editor->inq_origin();
        p->set_position(ZDoublePoint(x - origin.x, y - origin.y));
    }

    // A new editor whose canvas is the work rectangle with the photograph, on the same
    // document, with a new current face.
    void extend_canvas(const ZIntRect& work)
    {
        editor.reset();
        document->delete_all_faces();
        document->set_work_rect(work);
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        editor->create_engine(true, true);
        face = add_face_of_kind(1, 2);
    }

    void set_scale_unit(double s)
    {
        place("##00489", 500, 700);
        place("##00345", 500, 700 - 25 * s);
        ASSERT_NEAR(s, engine().inq_face_model().inq_scale_unit(), 1e-9);
    }

    // Eye `eye` with its corners at x0 and x0 + 9 on the line y and the six other lid
    // points at x0 + 2 .. x0 + 7 (the ten lid entries then run 0, 2, 3, 4, 9, 0, 5, 6, 7, 9
    // from x0, whose mean is 4.5).
    void place_line_eye(int eye, double x0, double y)
    {
        place(LIDS[eye][0][0], x0, y);
        place(LIDS[eye][0][4], x0 + 9, y);
        const int inner[6] = {2, 3, 4, 5, 6, 7};
        int k = 0;
        for (int lid = 0; lid < 2; ++lid)
            for (int i = 1; i < 4; ++i)
                place(LIDS[eye][lid][i], x0 + inner[k++], y);
    }

    // Eye `eye` as an almond of width w and half height h about (cx, cy): the lids' middle
    // points h above and below.
    void place_almond_eye(int eye, double cx, double cy, double w, double h)
    {
        const double dx[5] = {-0.5, -0.25, 0, 0.25, 0.5};
        const double dy[5] = {0, 0.75, 1, 0.75, 0};
        for (int lid = 0; lid < 2; ++lid)
            for (int i = 0; i < 5; ++i)
                place(LIDS[eye][lid][i], cx + dx[i] * w, cy + (lid == 0 ? 1 : -1) * dy[i] * h);
    }

    Beautifier3& engine() { return *editor->inq_engine(); }
    B3EllipseRegion& slot(int i) { return *engine().inq_region(i); }

    FaceEditState* face = nullptr;
};

// A region marker: recognisable values, valid or not.
B3EllipseRegion marked(double x, uint8_t valid)
{
    B3EllipseRegion r = marker(x);
    r.valid = valid;
    return r;
}

// What a rough region of an eye centred at c with unit s holds.
void expect_rough(const B3EllipseRegion& r, ZDoublePoint c, double s, bool narrow)
{
    EXPECT_DOUBLE_EQ(c.x, r.centre_x);
    EXPECT_DOUBLE_EQ(c.y, r.centre_y);
    EXPECT_DOUBLE_EQ(narrow ? 0.3 * s : s, r.axis1_x);
    EXPECT_EQ(0.0, r.axis1_y);
    EXPECT_EQ(0.0, r.axis2_x);
    EXPECT_DOUBLE_EQ(s, r.axis2_y);
    EXPECT_EQ(0.5, r.inner_ratio);
    EXPECT_EQ(0.25, r.inner_ratio_sq);
    EXPECT_DOUBLE_EQ(r.axis1_x * r.axis2_y, r.det);
    EXPECT_EQ(0, r.valid);
}

} // namespace

TEST_F(FaceIrisInit, TheEyeCentreIsTheMeanOfTheTenLidEntries)
{
    place_line_eye(0, 0, 0);
    place_line_eye(1, 300, 40);
    const ZDoublePoint c0 = estimate_eye_centre(engine(), 0);
    const ZDoublePoint c1 = estimate_eye_centre(engine(), 1);
    EXPECT_DOUBLE_EQ(4.5, c0.x);
    EXPECT_DOUBLE_EQ(0.0, c0.y);
    EXPECT_DOUBLE_EQ(304.5, c1.x);
    EXPECT_DOUBLE_EQ(40.0, c1.y);
}

TEST_F(FaceIrisInit, RoughRegionsForTheVisibleEyesOnly)
{
    enum Expect { KEPT, FULL, NARROW };
    const struct {
        const char* what;
        int pose;
        uint8_t valid[2];
        Expect expect[2];
    } cases[] = {
        {"frontal", 0, {0, 0}, {FULL, FULL}},
        {"frontal, both found already", 0, {1, 1}, {KEPT, KEPT}},
        {"frontal, eye 0 found already", 0, {1, 0}, {KEPT, FULL}},
        {"profile 1: only the eye of slot 1", 1, {0, 0}, {KEPT, NARROW}},
        {"profile 2: only the eye of slot 0", 2, {0, 0}, {NARROW, KEPT}},
        {"profile 2 with its eye found", 2, {1, 0}, {KEPT, KEPT}},
        {"another pose counts as frontal", 5, {0, 0}, {FULL, FULL}},
    };
    const double s = 12;
    set_scale_unit(s);
    place_line_eye(0, 300, 400);
    place_line_eye(1, 600, 410);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        face->set_profile_side(c.pose);
        ASSERT_EQ(c.pose, editor->inq_profile_side());
        for (int e = 0; e < 2; ++e)
            slot(e) = marked(7 + e, c.valid[e]);
        quick_init_irises(*editor);
        for (int e = 0; e < 2; ++e) {
            SCOPED_TRACE(e);
            if (c.expect[e] == KEPT)
                EXPECT_TRUE(same_region(slot(e), marked(7 + e, c.valid[e])));
            else
                expect_rough(slot(e), estimate_eye_centre(engine(), e), s, c.expect[e] == NARROW);
        }
    }
}

TEST_F(FaceIrisInit, AFaceWithoutItsScalePointsGetsAPupilRatioOfAHalf)
{
    place_line_eye(0, 300, 400);
    place("##00345", 500, 700);
    place("##00489", 500, 700);
    ASSERT_EQ(0.0, engine().inq_face_model().inq_scale_unit());
    slot(0).clear();
    init_iris_region(engine(), 0, false);
    EXPECT_EQ(0.5, slot(0).inner_ratio);
    EXPECT_EQ(0.25, slot(0).inner_ratio_sq);
    EXPECT_EQ(0, slot(0).valid);
}

TEST_F(FaceIrisInit, WithoutTheEyeFinderTheRoughIrisesStayAndNothingIsStored)
{
    if (EyeIrisFinder::instance().inq_state() != OrvixFaceLib::not_started)
        GTEST_SKIP() << "the eye finder was loaded earlier in this process";
    set_scale_unit(10);
    place_line_eye(0, 300, 400);
    place_line_eye(1, 600, 400);
    const ZVector points_before = engine().inq_face_model().inq_markup_positions();
    const auto image = std::make_shared<AutoMarkupImage>(photo);
    EXPECT_FALSE(find_eyes(AutoMarkupImageRef(image), *editor));
    for (int e = 0; e < 2; ++e) {
        expect_rough(slot(e), estimate_eye_centre(engine(), e), 10, false);
        // The face holds no region and the markup was not regularised.
        EXPECT_EQ(0, face->inq_region(e).valid);
        EXPECT_EQ(0.0, face->inq_region(e).axis2_y);
    }
    const ZVector points_after = engine().inq_face_model().inq_markup_positions();
    ASSERT_EQ(points_before.inq_count(), points_after.inq_count());
    for (int i = 0; i < points_before.inq_count(); ++i)
        ASSERT_EQ(points_before[i], points_after[i]) << i;
}

// Also with the editing canvas reaching beyond the photograph: the search runs on the
// photograph, the region lands on the canvas and the face keeps the photograph's point.
TEST_F(FaceIrisInit, AProfileFaceHasItsVisibleIrisSearchedAndStored)
{
    // A profile that shows eye 1: a white eye with a dark iris of radius s left of its
    // middle. Points and map rows share the stored frame.
    const double s = 14;
    const double cx = 420, cy = 380, iris_x = 405;
    photo->fill_pixel(0xFF806040u);
    for (int y = 0; y < photo->height; ++y)
        for (int x = 0; x < photo->width; ++x) {
            const double dx = (x - cx) / 60.0, dy = (y - cy) / 28.0;
            if (dx * dx + dy * dy > 1)
                continue;
            const double r = std::hypot(x - iris_x, y - cy);
            const uint8_t v = r < 0.4 * s ? 10 : r < s ? 60 : 235;
            uint8_t* p = photo->row(y) + 4 * x;
            p[0] = p[1] = p[2] = v;
        }
    for (const ZIntRect& work : {ZIntRect(), ZIntRect(-40, -30, 1000, 800)}) {
        SCOPED_TRACE(testing::Message() << "work rectangle from " << work.left << ", " << work.top);
        if (!work.is_empty())
            extend_canvas(work);
        const ZIntPoint origin = editor->inq_origin();
        set_scale_unit(s);
        place_line_eye(0, 100, 100);
        place_almond_eye(1, cx, cy, 120, 28);
        face->set_profile_side(1);
        slot(0) = marked(3, 0);
        slot(1).clear();

        const auto image = std::make_shared<AutoMarkupImage>(photo);
        ASSERT_TRUE(find_eyes(AutoMarkupImageRef(image), *editor));
        // The hidden eye keeps its region; the visible one is a finding, narrowed.
        EXPECT_TRUE(same_region(slot(0), marked(3, 0)));
        const B3EllipseRegion& r = slot(1);
        EXPECT_EQ(1, r.valid);
        EXPECT_LE(std::hypot(r.centre_x + origin.x - iris_x, r.centre_y + origin.y - cy), 3.0)
            << r.centre_x << "," << r.centre_y;
        EXPECT_NEAR(0.3 * r.axis2_y, r.axis1_x, 1e-9);
        EXPECT_NEAR(s, r.axis2_y, 0.15 * s);
        EXPECT_DOUBLE_EQ(r.axis1_x * r.axis2_y, r.det);
        // Stored with the face on the photograph.
        B3EllipseRegion on_photo = r;
        on_photo.centre_x += origin.x;
        on_photo.centre_y += origin.y;
        EXPECT_TRUE(same_region(face->inq_region(1), on_photo));
        B3EllipseRegion hidden = marked(3, 0);
        hidden.centre_x += origin.x;
        hidden.centre_y += origin.y;
        EXPECT_TRUE(same_region(face->inq_region(0), hidden));

        // A later initialisation keeps the finding.
        quick_init_irises(*editor);
        EXPECT_TRUE(same_region(slot(1), r));
    }
}

TEST_F(FaceIrisInit, AProfileWithoutAPhotographKeepsTheRoughIrisAndStoresIt)
{
    set_scale_unit(10);
    place_line_eye(0, 300, 400);
    place_line_eye(1, 600, 400);
    face->set_profile_side(2);
    slot(0).clear();
    slot(1) = marked(4, 0);
    EXPECT_TRUE(find_eyes(AutoMarkupImageRef(nullptr), *editor));
    expect_rough(slot(0), estimate_eye_centre(engine(), 0), 10, true);
    EXPECT_TRUE(same_region(face->inq_region(0), slot(0)));
    EXPECT_TRUE(same_region(slot(1), marked(4, 0)));
}

namespace {

// The editor's face on the drawn scene of the finder's test trees, with the finder loaded.
class FaceIrisInitWithFinder : public FaceIrisInit
{
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir folder;
        eye_test_data::write_face_trees(folder.path().toStdString(), eye_test_data::FACE_CORNER_OFFSET);
        EyeIrisFinder::instance().initialise(folder.path().toStdString(), false);
    }

    void SetUp() override
    {
        ASSERT_EQ(EyeIrisFinder::instance().inq_state(), OrvixFaceLib::ready);
        ASSERT_TRUE(data.written);
        scene = make_scene(-1);
        photo = scene.photo;
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(photo));
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        editor->create_engine(true, true);
        face = add_face_of_kind(1, 2);
        place_corners();
    }

    // The four eye corners where the scene drew them.
    void place_corners()
    {
        for (int e = 0; e < 2; ++e) {
            const ZDoublePoint o = stored(scene.outer[e], scene.height), i = stored(scene.inner[e], scene.height);
            place(e == 0 ? "##00426" : "##00438", o.x, o.y);
            place(e == 0 ? "##00423" : "##00424", i.x, i.y);
        }
    }

    Scene scene;
};

} // namespace

// The editing canvas reaching beyond the photograph: the finder searches the photograph
// from the corners carried there, and the face keeps the irises where they were drawn.
TEST_F(FaceIrisInitWithFinder, AFrontalFitOnAnExtendedCanvasFindsTheDrawnIrises)
{
    extend_canvas(ZIntRect(-40, -30, photo->width, photo->height));
    ASSERT_EQ(editor->inq_origin(), ZIntPoint(-40, -30));
    place_corners();
    const auto image = std::make_shared<AutoMarkupImage>(photo);
    ASSERT_TRUE(find_eyes(AutoMarkupImageRef(image), *editor));
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        const B3EllipseRegion& r = face->inq_region(e);
        const ZDoublePoint want = stored(scene.iris[e], scene.height);
        EXPECT_EQ(1, r.valid);
        EXPECT_LE(std::hypot(r.centre_x - want.x, r.centre_y - want.y), 2.0);
        EXPECT_LE(std::hypot(slot(e).centre_x - 40 - want.x, slot(e).centre_y - 30 - want.y), 2.0);
    }
}

TEST_F(FaceIrisInitWithFinder, AFrontalFitFillsBothIrisesWhichTheProjectKeeps)
{
    const auto image = std::make_shared<AutoMarkupImage>(photo);
    ASSERT_TRUE(find_eyes(AutoMarkupImageRef(image), *editor));
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        const B3EllipseRegion& r = face->inq_region(e);
        const ZDoublePoint want = stored(scene.iris[e], scene.height);
        EXPECT_EQ(1, r.valid);
        EXPECT_LE(std::hypot(r.centre_x - want.x, r.centre_y - want.y), 2.0);
        EXPECT_NEAR(Face::IRIS_RADIUS, std::hypot(r.axis2_x, r.axis2_y), 0.25 * Face::IRIS_RADIUS);
        EXPECT_TRUE(same_region(r, slot(e)));
    }

    // The face-editor project written and read back into a new document.
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        QZSuperProjectWriter writer(document.get(), false);
        writer.write(out);
        ASSERT_EQ(0, out.inq_error_state());
    }
    const B3EllipseRegion written[2] = {face->inq_region(0), face->inq_region(1)};
    FaceEditorDocument read;
    ZRMemory in(&bytes);
    QZSuperProjectReader reader(&read);
    ASSERT_EQ(0, reader.read(in, true));
    ASSERT_EQ(1, read.inq_face_count());
    const FaceEditState* second = read.inq_face(0);
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        const B3EllipseRegion& r = second->inq_region(e);
        EXPECT_EQ(1, r.valid);
        // Kept in quarter pixels and hundredths.
        EXPECT_NEAR(written[e].centre_x, r.centre_x, 0.125);
        EXPECT_NEAR(written[e].centre_y, r.centre_y, 0.125);
        EXPECT_NEAR(written[e].axis1_x, r.axis1_x, 0.125);
        EXPECT_NEAR(written[e].axis1_y, r.axis1_y, 0.125);
        EXPECT_NEAR(written[e].axis2_x, r.axis2_x, 0.125);
        EXPECT_NEAR(written[e].axis2_y, r.axis2_y, 0.125);
        EXPECT_NEAR(written[e].inner_ratio, r.inner_ratio, 0.005);
    }
}

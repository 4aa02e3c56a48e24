// The finder's main pass: its sanity check as a table of reports, the result's ellipses
// turned back by the quarter turn, and whole searches on a synthetic face with tree
// files written for it.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EyeFinder.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"
#include "Vision/OrvixFaceLib/tests/EyeFinderTestData.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QTemporaryDir>

#include <cmath>

using namespace OrvixFaceLib;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VTransform2DSim;

namespace {

// Tries the finder's steps one by one and then together: check_eyes() judges corner positions,
// assemble_result() maps the found eyes back into the region, and find_eyes() runs the whole pass
// on a drawn face. The first two work on observations made by this helper, which puts both corners
// at one height and sets no iris. The whole pass needs a finder whose trees are loaded. Captured
// reports tell failures that are announced from those that stay silent.
EyeObservation eye(double left, double right, double y = 0)
{
    EyeObservation o;
    o.corners_valid = true;
    o.left_corner = {left, y};
    o.right_corner = {right, y};
    return o;
}

// The switches are set before load_models() because the compact and skip-detection choices decide
// which files it reads. ASSERT needs a void function, so a failed load is only recorded with
// EXPECT and the caller still gets the finder.
std::unique_ptr<EyeFinder> loaded_finder(const QTemporaryDir& dir, int corner_offset)
{
    eye_test_data::write_face_trees(dir.path().toStdString(), corner_offset);
    auto finder = std::make_unique<EyeFinder>();
    finder->set_compact(true);
    finder->set_skip_detection(true);
    finder->set_fast_evaluation(true);
    EXPECT_TRUE(finder->load_models(dir.path().toStdString(), false)) << finder->inq_load_failure();
    return finder;
}

} // namespace

TEST(EyeFinderCheck, EachFailureReportsItsMessage)
{
    struct Case {
        const char* name;
        std::vector<EyeObservation> observations;
        VPoint2D left_outer, right_outer;
        const char* message;
    };
    // Each failing case must give exactly one report, so the check stops at its first failure. The
    // far corner case also has widths 10 and 15, the pair refused as dissimilar further down, yet
    // it reports just the corners. Widths 10 and 12 pass as similar; centres at 5 and 21 are too
    // close, centres at 5 and 56 are not.
    const Case cases[] = {
        {"far corner", {eye(20, 30), eye(50, 65)}, VPoint2D(0, 0), VPoint2D(65, 0),
         "   *****eye corners not near originals\n"},
        {"small", {eye(0, 3.9), eye(50, 60)}, VPoint2D(0, 0), VPoint2D(60, 0), "   *****eye widths too small\n"},
        {"no second eye", {eye(0, 10)}, VPoint2D(0, 0), VPoint2D(60, 0), "   *****eye widths too small\n"},
        {"dissimilar", {eye(0, 10), eye(50, 65)}, VPoint2D(0, 0), VPoint2D(65, 0),
         "   *****eye widths not similar\n"},
        {"close", {eye(0, 10), eye(15, 27)}, VPoint2D(0, 0), VPoint2D(27, 0), "   *****eye centres too close\n"},
        {"sensible", {eye(0, 10), eye(50, 62)}, VPoint2D(0, 0), VPoint2D(62, 0), nullptr},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        const bool ok = EyeFinder::check_eyes(c.observations, VTransform2DSim(), c.left_outer, c.right_outer);
        EXPECT_EQ(ok, c.message == nullptr) << c.name;
        if (c.message) {
            ASSERT_EQ(capture.count(), 1) << c.name;
            // The table's text is trimmed, so its indent and line break play no part in the
            // comparison.
            EXPECT_TRUE(capture.last().contains(QString(c.message).trimmed())) << c.name;
        } else {
            EXPECT_EQ(capture.count(), 0);
        }
    }
}

TEST(EyeFinderResult, EllipsesAreTurnedBackByTheQuarterTurnOnce)
{
    EyeObservation o = eye(10, 30, 50);
    o.iris_valid = true;
    // Centre (20, 50) with the semi-axis vectors (8, 0) and (0, 4), hence the full width 16 and
    // height 8 below.
    o.iris_ellipse = {20, 50, 8, 0, 0, 4};
    o.pupil_ratio = 0.5;
    // Working image made by a clockwise quarter turn of a region 60 rows high.
    const VTransform2DSim forward(M_PI / 2, 1.0, 59, 0);
    // The forward turn takes (x, y) to (59 - y, x), so the iris centre (20, 50) comes back at (50,
    // 39).
    const EyeFindResult r = EyeFinder::assemble_result({o, eye(70, 90, 50)}, forward.inq_inverse());
    const VPoint2D centre = forward.inq_inverse().apply(VPoint2D(20, 50));
    EXPECT_NEAR(r.iris[0].centre.x, centre.x, 1e-9);
    EXPECT_NEAR(r.iris[0].width, 16, 1e-9);
    EXPECT_NEAR(r.iris[0].height, 8, 1e-9);
    // The long axis, horizontal in the working image, is vertical in the region.
    const VPoint2D end = r.iris[0].inq_point_from_normalised(VPoint2D(0.5, 0));
    // Normalised (0.5, 0) is the end of the width axis, 8 from the centre. The absolute value
    // allows the axis to point up or down; a second turn would lay it flat again.
    EXPECT_NEAR(std::abs(end.x - centre.x), 0, 1e-6);
    EXPECT_NEAR(std::abs(end.y - centre.y), 8, 1e-6);
    // The pupil is the iris times the ratio: 16 x 0.5 = 8.
    EXPECT_NEAR(r.pupil[0].width, 8, 1e-9);
    // The second eye came without an iris, which shows as width 0.
    EXPECT_EQ(r.iris[1].width, 0);
    EXPECT_TRUE(r.points[34].valid);
    EXPECT_TRUE(r.points[44].valid);
    EXPECT_FALSE(r.points[33].valid);
}

TEST(EyeFinderResult, UsableNeedsBothOuterPointsAndALeftIris)
{
    EyeFindResult r;
    EXPECT_FALSE(r.is_usable());
    r.points[30] = VPoint2D(1, 1);
    r.points[44] = VPoint2D(2, 2);
    // Points 30 and 44 alone are not enough; the result becomes usable once iris[0] has a size.
    EXPECT_FALSE(r.is_usable());
    r.iris[0] = OrvixVisionLib::VEllipse(VPoint2D(1, 1), 2, 2, 0);
    EXPECT_TRUE(r.is_usable());
    r.scale(2);
    EXPECT_EQ(r.iris[0].width, 4);
    EXPECT_EQ(r.iris[0].centre.x, 2);
    r.translate(VPoint2D(1, -1));
    // Scaling took the centre from (1, 1) to (2, 2), and the shift by -1 brings y back to 1.
    EXPECT_EQ(r.iris[0].centre.y, 1);
}

TEST(EyeFinderMainPass, FindsTheDrawnEyes)
{
    QTemporaryDir dir;
    auto finder = loaded_finder(dir, eye_test_data::FACE_CORNER_OFFSET);
    const eye_test_data::Face face;
    const VImage image(eye_test_data::draw_face(), true);
    auto p = [](cv::Point2d q) { return VPoint2D(q.x, q.y); };
    const EyeFindResult r = finder->find_eyes(image, p(face.outer[0]), p(face.outer[1]), p(face.inner[0]),
                                              p(face.inner[1]), false);
    ASSERT_TRUE(r.is_usable());
    EXPECT_NEAR(r.points[34].x, 100, 2);
    EXPECT_NEAR(r.points[30].x, 160, 2);
    EXPECT_NEAR(r.points[44].x, 300, 2);
    EXPECT_NEAR(r.iris[1].centre.x, 270, 2);
    EXPECT_NEAR(r.iris[1].centre.y, 140, 2);
    // Without inner corners the eyes are seeded at 15 % and 85 % of the way.
    const EyeFindResult seeded = finder->find_eyes(image, p(face.outer[0]), p(face.outer[1]), VPoint2D(), VPoint2D(),
                                                   false);
    // With outer corners at 100 and 300 the seeds lie at 130 and 270.
    EXPECT_TRUE(seeded.points[34].valid);
}

TEST(EyeFinderMainPass, ImplausibleEyesAreReportedAndGiveTheEmptyResult)
{
    QTemporaryDir dir;
    // With corner offset 0 the trees yield corners so close together that the width check refuses
    // them.
    auto finder = loaded_finder(dir, 0);
    const eye_test_data::Face face;
    const VImage image(eye_test_data::draw_face(), true);
    auto p = [](cv::Point2d q) { return VPoint2D(q.x, q.y); };
    ReportCapture capture;
    const EyeFindResult r = finder->find_eyes(image, p(face.outer[0]), p(face.outer[1]), p(face.inner[0]),
                                              p(face.inner[1]), false);
    EXPECT_FALSE(r.points[34].valid);
    EXPECT_EQ(r.iris[0].width, 0);
    const QStringList messages = capture.inq_messages();
    // The order matters: the check gives its reason first, then the search reports that it drops
    // the eyes.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains("eye widths too small")) << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains("Eye positions not sensible"));
}

TEST(EyeFinderMainPass, DegenerateCornersGiveTheEmptyResultAtOnce)
{
    QTemporaryDir dir;
    auto finder = loaded_finder(dir, eye_test_data::FACE_CORNER_OFFSET);
    const VImage image(eye_test_data::draw_face(), true);
    struct Case {
        VPoint2D left, right;
    };
    // The cases are a zero span, a NaN coordinate, a point never set, and both corners left of the
    // picture.
    for (const Case c : {Case{VPoint2D(100, 140), VPoint2D(100, 140)}, Case{VPoint2D(NAN, 140), VPoint2D(300, 140)},
                         Case{VPoint2D(), VPoint2D(300, 140)}, Case{VPoint2D(-900, 140), VPoint2D(-700, 140)}}) {
        // A new capture for each case, so the count covers this search alone.
        ReportCapture capture;
        const EyeFindResult r = finder->find_eyes(image, c.left, c.right, VPoint2D(), VPoint2D(), false);
        EXPECT_FALSE(r.is_usable());
        EXPECT_EQ(capture.count(), 0);
    }
    // A finder without trees must also answer with an unusable result.
    EyeFinder unloaded;
    EXPECT_FALSE(unloaded.find_eyes(image, VPoint2D(100, 140), VPoint2D(300, 140), VPoint2D(), VPoint2D(), false)
                     .is_usable());
}

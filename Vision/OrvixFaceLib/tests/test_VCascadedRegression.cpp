/*
 * Exercises loading, fitting and session use of the cascaded regression face finder on small model
 * files written for each test. The helpers put cascade records and, where needed, a shape model
 * into a temporary folder. A finder is then built on that folder, init() has to return 0, and the
 * session made from it fills a VFaceResultList. Later tests place their own scorer in the session,
 * so that the quality of each fit is chosen by the test and the keep-or-drop rules can be checked
 * exactly. The detector counts y downwards while session results count it upwards, so comparisons
 * between the two turn y first.
 */
#include "CascadeModelWriter.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegression.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionFFSession.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFitScorerBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionSession.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"
#include "Vision/OrvixFaceLib/Landmarks/VFeaturesResultBase.h"
#include "Utility/Geometry/ZDoubleRect.h"

#include "Utility/tests/RealPhotographTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;
using cascade_writer::shifting;

namespace {

// Goes through toStdString(), which gives UTF-8. The temporary string lives until the VString
// constructor has returned, so the pointer passed in is valid for the whole call.
VString vpath(const QString& path)
{
    return VString(path.toStdString().c_str());
}

// 49 points spread over the middle of the unit square.
VPoint2DVec face_grid(int n = 49)
{
    // Seven points to a row, so x runs from 0.25 to 0.75 and averages 0.5 over full rows. The row
    // term divides by 7, not 6, so the last row of 49 points sits at 0.25 + 0.5 * 6 / 7, about
    // 0.68. Point 22 is column 1 of row 3: x = 0.333, y = 0.25 + 0.214 + 0.005 = 0.469. A smaller
    // n gives the first n points of the same grid.
    VPoint2DVec points(n);
    for (int i = 0; i < n; ++i)
        points[i] = VPoint2D(0.25 + 0.5 * (i % 7) / 6.0, 0.25 + 0.5 * (i / 7) / 7.0 + 0.005 * (i % 3));
    return points;
}

// A data folder with the still-photograph model file of the given records
// and, when asked, a 51-point shape model whose first 49 points are the
// cascade's mean shape.
struct DataFolder {
    // Deletes the folder and the files in it when the DataFolder goes out of scope.
    QTemporaryDir dir;

    QString model_path() const { return dir.filePath("cr/cr_refine_mp_jr_mr_er.bin.bin"); }

    // Writes the records back to back in the order given. The order matters to the tests, which
    // expect refiners to come out in file order. A trailing_kind of 0 or more is added as a bare
    // integer after the last record, with no record body behind it; the default of -1 adds
    // nothing.
    void write_models(const std::vector<std::shared_ptr<VCascadedRegressionModelFrontal>>& models, int trailing_kind = -1)
    {
        QDir(dir.path()).mkpath("cr");
        VFile file(vpath(model_path()), VFile::binary_write);
        for (const auto& m : models)
            cascade_writer::write_record(file, *m);
        if (trailing_kind >= 0)
            file.write(trailing_kind);
    }

    // The ASSERT macros return only from this helper, not from the test that called it, so a
    // failed write is recorded while the test itself goes on.
    void write_shape_model()
    {
        QDir(dir.path()).mkpath("cr");
        // The two points added after the 49 of the grid bring the count to 51. They are also
        // inside the unit square, so a shape placed in a face box can keep all of its points
        // within that box.
        VPoint2DVec mean = face_grid();
        mean.push_back(VPoint2D(0.4, 0.2));
        mean.push_back(VPoint2D(0.6, 0.2));
        // One column of 102 values holds 51 points with x and y interleaved: point 49, at (0.4,
        // 0.2), fills entries 98 and 99.
        VArray m(102, 1);
        for (int i = 0; i < 51; ++i) {
            m(2 * i) = mean[i].x;
            m(2 * i + 1) = mean[i].y;
        }
        VFaceShapeModelLinear model;
        // The matrix of zeros has the same 102 rows as the mean, one for each coordinate.
        ASSERT_TRUE(model.set_model(m, VArray::zeros_array(102, 102, 1), VArray(), VArray(), 1,
                                    VFaceShapeModelLinear::kind_51));
        ASSERT_TRUE(model.save(vpath(dir.filePath("cr/sm51.bin")), true));
    }

    ZUString folder() const { return ZUString(dir.path().toStdString().c_str()); }
};

class FixedInitialiser : public VFFInitBase
{
public:
    // Returns an empty result because the test using this class checks only that the object was
    // installed and prepared, and runs no fit through it.
    VFeaturesResultBase init_from_face_rect(const VImage&, const VRect&) override { return {}; }
    void prepare() override { prepared = true; }
    bool prepared = false;
};

// Removes an installed point network creator when a test ends.
struct CreatorGuard {
    // The creator belongs to the class and not to one finder, so it would otherwise stay in force
    // for the tests that follow, among them those that expect no cascade_initialiser.
    ~CreatorGuard() { VCascadedRegression::install_point_predictor_creator({}); }
};

} // namespace

// Follows the state of a finder through a failed init(): 1 before the call, 2 after it, with
// init() returning the same 2. Such a finder still answers create_session(), but with a null
// session, so callers have to test the pointer.
TEST(VCascadedRegression, EmptyFolderFailsWithItsText)
{
    QTemporaryDir dir;
    ReportCapture capture;
    const auto finder = create_face_finder(ZUString(dir.path().toStdString().c_str()));
    EXPECT_EQ(finder->inq_state(), 1);
    EXPECT_EQ(finder->init(), 2);
    EXPECT_EQ(finder->inq_state(), 2);
    const std::string text = VString(finder->inq_error_string()).to_std_string();
    EXPECT_NE(text.find("VCascadedRegression::init() - error: VCascadedRegression::init file "), std::string::npos);
    EXPECT_NE(text.find("not found"), std::string::npos);
    EXPECT_FALSE(finder->create_session(std::make_shared<VImage>(10, 10, 1)));
}

// The mode picks the file below the data folder: 0 the still-photograph model, 1 the tracking one,
// and a mode without a file, such as 2, an empty name.
TEST(VCascadedRegression, ModelFileNames)
{
    struct Case {
        const char* folder;
        int mode;
        const char* path;
    };
    // A separator is added only when the folder lacks one. A trailing backslash counts as a
    // separator too, so the third path mixes both kinds instead of gaining a second one.
    const Case cases[] = {{"/data", 0, "/data/cr/cr_refine_mp_jr_mr_er.bin.bin"},
                          {"/data/", 1, "/data/track/cr_updater.bin"},
                          {"C:\\data\\", 1, "C:\\data\\track/cr_updater.bin"},
                          {"/data", 2, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(VCascadedRegression(VString(c.folder), c.mode).inq_model_file_name().to_std_string(),
                  std::string(c.path));
}

// Each block writes another mix of records and checks where init() puts them. The point counts
// tell the records apart: 49 for a full face, 10 for the ten-point cascade, and fewer than 49 for
// the refiners.
TEST(VCascadedRegression, RecordsSortIntoMainModelAndRefiners)
{
    auto frontal = shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.0, 0.0);
    auto second = shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.01, 0.0);
    auto nose = shifting<VCascadedRegressionModelRefiner>(face_grid(3), 0.0, 0.0);
    // The type has to be set before write_models() runs, because the finder can learn it only from
    // the file. The values 6 and 2 are deliberately not in rising order, so the checks below also
    // show that refiners keep file order and are not sorted by type.
    nose->refiner_type = 6;
    auto mouth = shifting<VCascadedRegressionModelRefiner>(face_grid(18), 0.0, 0.0);
    mouth->refiner_type = 2;
    auto ten = shifting<VCascadedRegressionModelFrontal>(face_grid(10), 0.0, 0.0);
    ReportCapture capture;
    {
        DataFolder data;
        data.write_models({frontal, nose, mouth});
        VCascadedRegression finder(data.folder());
        EXPECT_EQ(finder.init(), 0);
        ASSERT_TRUE(finder.model);
        EXPECT_EQ(finder.model->inq_type_name(), VString("frontal"));
        ASSERT_EQ(finder.refiners.size(), 2u);
        EXPECT_EQ(finder.refiners[0]->refiner_type, 6);
        EXPECT_EQ(finder.refiners[1]->refiner_type, 2);
        // No point network installed: fits start from the mean shape.
        EXPECT_FALSE(finder.cascade_initialiser);
    }
    {
        // The later main model is kept; an unknown kind ends the file.
        DataFolder data;
        // The 7 lands after both complete records. Loading must stop there and still succeed with
        // what was read before it.
        data.write_models({frontal, second}, 7);
        VCascadedRegression finder(data.folder());
        EXPECT_EQ(finder.init(), 0);
        const auto* kept = dynamic_cast<const VCascadedRegressionModelFrontal*>(finder.model.get());
        ASSERT_TRUE(kept);
        // 98 outputs are one x and one y for each of the 49 points.
        EXPECT_NEAR(kept->regressors[0]->inq_no_outputs(), 98, 0);
    }
    {
        // Only a ten-point cascade: it becomes the main model, never an
        // initialiser that cannot start from a face rectangle.
        DataFolder data;
        data.write_models({ten});
        VCascadedRegression finder(data.folder());
        EXPECT_EQ(finder.init(), 0);
        ASSERT_TRUE(finder.model);
        EXPECT_TRUE(finder.model->is_ten_point_model());
        EXPECT_FALSE(finder.cascade_initialiser);
    }
    {
        // Only refiners: no main model.
        DataFolder data;
        data.write_models({nose});
        VCascadedRegression finder(data.folder());
        // Refiners alone cannot make a finder ready: init() fails with 2 and leaves a text to say
        // why.
        EXPECT_EQ(finder.init(), 2);
        EXPECT_FALSE(VString(finder.inq_error_string()).is_empty());
    }
}

// Covers both outcomes of an installed creator: one that returns a network, which the finder must
// keep and prepare, and one that throws, which must not make init() fail.
TEST(VCascadedRegression, PointNetworkFromTheInstalledCreator)
{
    CreatorGuard guard;
    DataFolder data;
    data.write_models({shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.0, 0.0)});
    auto network = std::make_shared<FixedInitialiser>();
    VString asked_folder;
    // The lambda refers to locals of this test, so it may stay installed only while they live. The
    // second install further down replaces it before the test ends. The tracking flag is false
    // because the finder is built with its default mode.
    VCascadedRegression::install_point_predictor_creator([&](const VString& folder, bool tracking) {
        asked_folder = folder;
        EXPECT_FALSE(tracking);
        return network;
    });
    VCascadedRegression finder(data.folder());
    EXPECT_EQ(finder.init(), 0);
    EXPECT_EQ(finder.cascade_initialiser, network);
    EXPECT_TRUE(network->prepared);
    // DataFolder::folder() has no trailing slash, so the one seen here was added by the finder
    // before it called the creator.
    EXPECT_EQ(asked_folder.to_std_string().back(), '/');

    // A network whose files are missing: ready all the same, no initialiser.
    VCascadedRegression::install_point_predictor_creator(
        [](const VString&, bool) -> std::shared_ptr<VFFInitBase> { throw std::runtime_error("no network file"); });
    // The exception thrown by the second creator must be caught within init(): the main model is
    // enough for state 0, and cascade_initialiser stays null.
    ReportCapture capture;
    VCascadedRegression other(data.folder());
    EXPECT_EQ(other.init(), 0);
    EXPECT_FALSE(other.cascade_initialiser);
}

// Damages a valid file in 60 ways, loads each result and, where loading succeeds, runs a fit. A
// damaged file may load or be refused, but it must end in state 0 or 2 and must not throw.
TEST(VCascadedRegression, DamagedModelFilesNeverCrash)
{
    DataFolder data;
    data.write_models({shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.01, 0.0),
                       shifting<VCascadedRegressionModelRefiner>(face_grid(18), 0.0, 0.0)});
    std::ifstream in(data.model_path().toStdString(), std::ios::binary);
    // Keeps the undamaged bytes so that each trial starts from them and damage does not add up.
    // The content must not be empty, since its size is the divisor for the random positions below.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    auto image = std::make_shared<VImage>(120, 120, 1);
    // The fixed seed makes each run damage the same places, so a failing trial can be repeated.
    std::mt19937 rng(6);
    ReportCapture capture;
    for (int trial = 0; trial < 60; ++trial) {
        std::string damaged = bytes;
        // Even trials cut the file to between 0 and size - 1 bytes, so it is always shorter and
        // may be empty. Odd trials keep the length and flip a single bit of one byte.
        if (trial % 2 == 0)
            damaged.resize(rng() % bytes.size());
        else
            damaged[rng() % bytes.size()] ^= static_cast<char>(1 << (rng() % 8));
        {
            // The inner block closes the stream, and so flushes it, before the finder opens the
            // same file.
            std::ofstream out(data.model_path().toStdString(), std::ios::binary | std::ios::trunc);
            out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        }
        VCascadedRegression finder(data.folder());
        const int state = finder.init();
        EXPECT_TRUE(state == 0 || state == 2);
        if (state == 0) {
            VFaceDetection d;
            d.rect = VRect(VPoint2D(60, 60), 50, 50, 0.0);
            // A finder that reports itself ready must still give a full shape of 49 points,
            // whatever the damage did to the numbers in its model.
            EXPECT_EQ(finder.fit_single_face(*image, d).size(), 49);
        }
    }
}

// Runs the whole path on a photograph: detection, cascade fit and extension to 51 points by the
// shape model. The test is skipped, with the reason given, when the photograph cannot be had.
TEST(VCascadedRegression, AstronautEndToEnd)
{
    std::string reason;
    const QString path = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    const cv::Mat bgr = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty());
    auto image = std::make_shared<const VImage>(bgr, true);
    DataFolder data;
    data.write_models({shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.0, 0.0)});
    data.write_shape_model();

    ReportCapture capture;
    const auto finder = create_face_finder(data.folder());
    ASSERT_EQ(finder->init(), 0);
    const auto session = finder->create_session(image);
    ASSERT_TRUE(session);
    VFaceResultList list;
    ASSERT_TRUE(session->find_and_fit_faces(list));
    ASSERT_GE(list.inq_no_faces(), 1);
    EXPECT_EQ(list.state, 0);

    VMultiViewFaceDetector detector;
    // A second, independent detection supplies the expected box and yaw class. The comparison
    // relies on the first detection here being the face stored first in the list.
    const std::vector<VFaceDetection> faces = detector.find_faces(*image, -0.25, 0.0, true);
    ASSERT_GE(faces.size(), 1u);
    const VRect& box = faces[0].rect;
    const VFaceResult* face = list.inq_face(0);
    ASSERT_TRUE(face);
    const int rows = image->inq_no_rows();
    for (int i = 0; i < 51; ++i) {
        ASSERT_TRUE(face->point_valid[static_cast<std::size_t>(i)]) << i;
        // Back to the detector's convention (y downwards).
        const VPoint2D p(face->points[static_cast<std::size_t>(i)].x, rows - face->points[static_cast<std::size_t>(i)].y);
        EXPECT_TRUE(box.inq_contains_point(p)) << i << " at " << p.x << ", " << p.y;
    }
    EXPECT_EQ(face->yaw_class, faces[0].yaw_class);
}

// Runs without a scorer of its own and expects the earlier of two overlapping detections to stay,
// so here the order of the detections decides.
TEST(VCascadedRegression, OverlappingDetectionsGiveOneFace)
{
    DataFolder data;
    data.write_models({shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.0, 0.0)});
    data.write_shape_model();
    ReportCapture capture;
    const auto finder = create_face_finder(data.folder());
    ASSERT_EQ(finder->init(), 0);
    auto image = std::make_shared<const VImage>(200, 300, 1);
    // The cast reaches fit_and_store_faces(), which lets the test hand in its own detections and
    // leave the detector out.
    const auto session = std::dynamic_pointer_cast<VCascadedRegressionFFSession>(finder->create_session(image));
    ASSERT_TRUE(session);
    // The boxes are 40 by 40 on one line, so only x decides how far they overlap. The yaw class
    // carries the centre's x as a label, by which the kept detections are recognised afterwards.
    const auto at = [](double x) {
        VFaceDetection d;
        d.rect = VRect(VPoint2D(x, 100), 40, 40, 0.0);
        d.yaw_class = static_cast<int>(x);
        return d;
    };
    struct Case {
        std::vector<double> centres;
        std::vector<int> kept;
    };
    // An overlap of 0.7 of the mean area drops the second; 0.1 keeps both;
    // A-B-C overlapping by 0.5 in turn, A and C apart, keeps A and C.
    const Case cases[] = {{{50, 62}, {50}}, {{50, 86}, {50, 86}}, {{50, 70, 90}, {50, 90}}};
    for (const Case& c : cases) {
        std::vector<VFaceDetection> detections;
        for (double x : c.centres)
            detections.push_back(at(x));
        VFaceResultList list;
        session->fit_and_store_faces(detections, list);
        ASSERT_EQ(list.inq_no_faces(), static_cast<int>(c.kept.size()));
        for (std::size_t k = 0; k < c.kept.size(); ++k)
            EXPECT_EQ(list.inq_face(static_cast<int>(k))->yaw_class, c.kept[k]);
    }
}

// Takes the session's operations in turn, with points passed in and read back in the upward y
// convention. The order of the calls matters, since a fit can use up the face that an earlier
// lookup left in the session.
TEST(VCascadedRegression, AstronautSessionOperationsTurnY)
{
    std::string reason;
    const QString path = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    const cv::Mat bgr = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty());
    auto image = std::make_shared<const VImage>(bgr, true);
    const int rows = image->inq_no_rows();
    DataFolder data;
    data.write_models({shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.0, 0.0)});
    data.write_shape_model();
    ReportCapture capture;
    const auto finder = create_face_finder(data.folder());
    ASSERT_EQ(finder->init(), 0);
    const auto session = finder->create_session(image);
    ASSERT_TRUE(session);
    VMultiViewFaceDetector detector;
    const std::vector<VFaceDetection> faces = detector.find_faces(*image, -0.25, 0.0, true);
    ASSERT_GE(faces.size(), 1u);
    const VRect& face = faces[0].rect;
    // The face's centre given with y upwards.
    const VPoint2D centre_up(face.centre.x, rows - face.centre.y);

    VFaceResultList list;
    // Two placeholder faces go in first, so that the count of 1 after find_face_at() shows the
    // list was replaced and not added to.
    list.append(new VFaceResult(ZIntRect()));
    list.append(new VFaceResult(ZIntRect()));
    ASSERT_TRUE(session->find_face_at(list, centre_up));
    ASSERT_EQ(list.inq_no_faces(), 1);
    ASSERT_TRUE(list.inq_face(0)->point_valid[22]);
    // Point 22 lies at about 0.47 of the unit square's height, close to the middle of the box, so
    // its y can be compared with the turned centre within a tolerance.
    EXPECT_NEAR(list.inq_face(0)->points[22].y, rows - face.centre.y, 0.6 * face.height);

    ZDoubleRect box;
    double angle = 1.0;
    // Besides filling the box, this call leaves a located face in the session, which
    // fit_landmarks_with_progress() then takes up; that method is given no face of its own.
    ASSERT_TRUE(session->find_face_from_points(centre_up, box, angle, false, false, VPoint2D()));
    EXPECT_NEAR(box.inq_centre().y, centre_up.y, 0.25 * face.height);
    EXPECT_NEAR(box.inq_centre().x, centre_up.x, 0.25 * face.width);
    EXPECT_TRUE(session->fit_landmarks_with_progress(list, false));
    // The list still held the face from find_face_at(), so a count of 1 means that the new fit
    // took its place.
    EXPECT_EQ(list.inq_no_faces(), 1);
    // The located face is used once.
    EXPECT_FALSE(session->fit_landmarks_with_progress(list, false));

    VFaceDetection empty;
    // A default-constructed detection has no usable rectangle and must be refused, even with the
    // last argument true, which the valid detection below also passes.
    EXPECT_FALSE(session->fit_landmarks(list, empty, true));
    EXPECT_TRUE(session->fit_landmarks(list, faces[0], true));
    EXPECT_EQ(list.inq_no_faces(), 1);
    EXPECT_EQ(list.state, 0);
}

namespace {

// Scores a fit by where it lies: the plain score of the detection whose
// centre is nearest the fit's mean x, the mirrored score that plus 'spread'
// (so the quality is the plain score plus spread / 2). It notes what it was
// asked with.
class PlacedScorer : public VFaceFitScorerBase
{
public:
    // Appends one entry to each of the three logs per call and does not clear them, so entry k in
    // all of them belongs to call k.
    double score(const VCascadedRegressionModelBase& model, const VPoseIndexedFeaturesStateBase* features_state,
                 const VCascadedRegressionResult& fit, bool mirrored) const override
    {
        models.push_back(&model);
        states.push_back(features_state);
        flags.push_back(mirrored);
        double x = 0.0;
        // The columns of the grid are symmetric about 0.5, so a fit that keeps the mean shape has
        // its mean x at the centre of its box. This is what lets a fit be matched to the detection
        // it came from.
        for (int i = 0; i < fit.points.size(); ++i)
            x += fit.points[i].x / fit.points.size();
        // Only distances are compared, so a score that is not a number does not disturb the
        // search. The list must hold at least one entry, because the result is dereferenced
        // without a check.
        const auto nearest = std::min_element(scores.begin(), scores.end(), [x](const auto& a, const auto& b) {
            return std::abs(a.first - x) < std::abs(b.first - x);
        });
        return nearest->second + (mirrored ? spread : 0.0);
    }
    std::vector<std::pair<double, double>> scores; // centre x, plain score
    double spread = 0.0;
    // The logs are mutable because score() is const. The pointers in them are not owned and can be
    // used only while the session keeps the objects alive.
    mutable std::vector<const VCascadedRegressionModelBase*> models;
    mutable std::vector<const VPoseIndexedFeaturesStateBase*> states;
    mutable std::vector<bool> flags;
};

// Holds a ready finder and a session on a blank image with a PlacedScorer put in. The scorer is
// shared with the session, so a test can set its scores after construction and the session will
// use them.
struct ScoredSession {
    ScoredSession()
    {
        data.write_models({shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.0, 0.0)});
        data.write_shape_model();
        finder = create_face_finder(data.folder());
        // The ASSERT macros contain a return and cannot be used in a constructor, so failures are
        // only noted here. Each test must therefore check that the session is not null before
        // using it.
        EXPECT_EQ(finder->init(), 0);
        session = std::dynamic_pointer_cast<VCascadedRegressionFFSession>(
            finder->create_session(std::make_shared<const VImage>(200, 300, 1)));
        EXPECT_TRUE(session);
        if (session)
            session->scorer = scorer;
    }
    static VFaceDetection at(double x)
    {
        VFaceDetection d;
        d.rect = VRect(VPoint2D(x, 100), 40, 40, 0.0);
        d.yaw_class = static_cast<int>(x);
        return d;
    }
    // Members are destroyed in reverse order, so the session and the finder are gone before the
    // capture ends and the folder is deleted. The scorer comes last but is already set when the
    // constructor body hands it to the session.
    DataFolder data;
    ReportCapture capture;
    std::shared_ptr<VFaceFinderBase> finder;
    std::shared_ptr<VCascadedRegressionFFSession> session;
    std::shared_ptr<PlacedScorer> scorer = std::make_shared<PlacedScorer>();
};

} // namespace

TEST(VCascadedRegression, QualityIsTheMeanOfThePlainAndMirroredScores)
{
    ScoredSession s;
    ASSERT_TRUE(s.session);
    s.scorer->scores = {{100.0, 0.2}};
    // The plain score is 0.2 and the mirrored one 0.2 + 0.4 = 0.6, so the mean is 0.4.
    s.scorer->spread = 0.4;
    double quality = -1.0;
    const auto fit = s.session->fit_detection(ScoredSession::at(100.0), &quality);
    ASSERT_TRUE(fit);
    EXPECT_DOUBLE_EQ(quality, 0.4);
    // The plain score is asked for first, then the mirrored one, exactly once each. This also
    // guarantees the two log entries read in the loop below.
    ASSERT_EQ(s.scorer->flags, (std::vector<bool> {false, true}));
    // Both calls must have been given the session's own model and the features state left by the
    // fit, not copies, so the addresses are compared.
    const auto& last = s.session->cascade_session->inq_session_state();
    ASSERT_TRUE(last && last->inq_features_state());
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(s.scorer->models[k], s.session->cascade_session->inq_model().get());
        EXPECT_EQ(s.scorer->states[k], last->inq_features_state().get());
    }
}

// fit_face keeps a fit of quality 0.01 unless forced, the detections'
// fitting keeps only qualities above 0.01; a score that is not a number
// gives no face either way but a forced one.
TEST(VCascadedRegression, QualityThresholds)
{
    const struct {
        double quality;
        bool face, stored;
    } cases[] = {
        {0.0, false, false}, {0.009, false, false}, {0.01, true, false}, {0.0100001, true, true},
        {0.5, true, true},   {std::nan(""), false, false}, {-1.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        // A new session for each case also means a new capture, so the message looked for in the
        // case that is not a number cannot come from another case.
        ScoredSession s;
        ASSERT_TRUE(s.session);
        s.scorer->scores = {{100.0, c.quality}};
        // The caller owns the face returned by fit_face(), and a null pointer means that the fit
        // was rejected.
        std::unique_ptr<VFaceResult> face(s.session->fit_face(ScoredSession::at(100.0), false));
        EXPECT_EQ(face != nullptr, c.face);
        std::unique_ptr<VFaceResult> forced(s.session->fit_face(ScoredSession::at(100.0), true));
        EXPECT_TRUE(forced);
        VFaceResultList list;
        s.session->fit_and_store_faces({ScoredSession::at(100.0)}, list);
        EXPECT_EQ(list.inq_no_faces(), c.stored ? 1 : 0);
        if (std::isnan(c.quality)) {
            EXPECT_TRUE(s.capture.inq_messages().join("\n").contains("not a finite number"));
        }
    }
}

// Among overlapping detections the best fit stays (the earlier on a tie) and
// later overlaps are measured against the one that stayed.
TEST(VCascadedRegression, OverlappingDetectionsKeepTheBestFit)
{
    struct Case {
        std::vector<std::pair<double, double>> detections; // centre x, quality
        std::vector<int> kept;
    };
    // In the fourth case 70 shares half its width with 50 and replaces it; 90 touches only the
    // edge of 50 but overlaps 70 by half, so it is dropped. In the fifth 50 wins over 70, and 90
    // is then compared with 50 and stays, although its quality is only 0.2. In the last case 62
    // wins its group with 0.008, which is still below the 0.01 limit, so that group gives no face.
    const Case cases[] = {
        {{{50, 0.3}, {62, 0.6}}, {62}},                      // the later one is better
        {{{50, 0.6}, {62, 0.6}}, {50}},                      // a tie keeps the earlier
        {{{50, 0.6}, {62, 0.3}}, {50}},
        {{{50, 0.3}, {70, 0.9}, {90, 0.2}}, {70}},           // B replaces A, then removes C
        {{{50, 0.9}, {70, 0.3}, {90, 0.2}}, {50, 90}},       // A stays, C apart from A
        {{{50, 0.005}, {62, 0.008}, {150, 0.7}}, {150}},     // the best of a group still too poor
    };
    for (const Case& c : cases) {
        // The scores are appended below, so a scorer carried over from the case before would still
        // find the old entries for the same centres.
        ScoredSession s;
        ASSERT_TRUE(s.session);
        std::vector<VFaceDetection> detections;
        for (const auto& [x, q] : c.detections) {
            detections.push_back(ScoredSession::at(x));
            // Each detection and its score share the same x, which is how the scorer finds the
            // quality meant for a fit.
            s.scorer->scores.emplace_back(x, q);
        }
        VFaceResultList list;
        s.session->fit_and_store_faces(detections, list);
        // The kept faces are expected in the order of their detections, not by quality.
        ASSERT_EQ(list.inq_no_faces(), static_cast<int>(c.kept.size()));
        for (std::size_t k = 0; k < c.kept.size(); ++k)
            EXPECT_EQ(list.inq_face(static_cast<int>(k))->yaw_class, c.kept[k]);
    }
}

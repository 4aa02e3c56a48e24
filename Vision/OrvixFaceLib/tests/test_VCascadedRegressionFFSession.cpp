/*
 * Checks how a session turns fitted landmarks into a face record. Each test hands make_face_result
 * a result with chosen points or attributes and reads the record back, so no fit has to run first.
 * The fixture supplies a 120-row image, whose height sets the vertical flip. A lip finder is
 * installed through a free function and not passed to the session, so a scope object puts it in
 * place and takes it out again.
 */
#include "Vision/OrvixFaceLib/Analysis/VLipFinderBase.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionFFSession.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// Every point gets its own x and y, so a swapped point shows; point 2 is (22, 31). Steps of one
// half are exact in binary, which allows exact comparison later.
VPoint2DVec fitted(int n)
{
    VPoint2DVec points(n);
    for (int i = 0; i < n; ++i)
        points[i] = VPoint2D(20.0 + i, 30.0 + 0.5 * i);
    return points;
}

// A lip finder that answers with a fixed number of points.
class CountingLipFinder : public VLipFinderBase
{
public:
    explicit CountingLipFinder(int n) : count(n) {}
    VPoint2DVec find_lips(const VImage&, const VPoint2DVec&, bool mouth_open) override
    {
        asked_open = mouth_open;
        VPoint2DVec answer(count);
        for (int i = 0; i < count; ++i)
            answer[i] = VPoint2D(100.0 + i, 50.0);
        return answer;
    }
    bool init(const VString&) override { return true; }
    int count;
    bool asked_open = false;
};

struct LipFinderInstalled {
    explicit LipFinderInstalled(std::shared_ptr<VLipFinderBase> f) { set_lip_finder(std::move(f)); }
    // Runs also when an ASSERT leaves the test early, so the finder does not reach the next test.
    // It clears the slot and does not restore an earlier finder.
    ~LipFinderInstalled() { set_lip_finder(nullptr); }
};

class FaceRecords : public ::testing::Test
{
protected:
    FaceRecords()
        : image(std::make_shared<const VImage>(120, 100, 1)),
          session(ZUString(dir.path().toStdString().c_str()), image, nullptr, nullptr, nullptr)
    {
    }
    // Members are built in declaration order, so dir and image must stay above session, whose
    // constructor arguments use them.
    QTemporaryDir dir;
    ReportCapture capture;
    std::shared_ptr<const VImage> image;
    VCascadedRegressionFFSession session;
};

} // namespace

TEST_F(FaceRecords, PointsTurnUpwardsAndUnsetPointsStayInvalid)
{
    VCascadedRegressionResult fit(fitted(51));
    // A point at exactly (0, 0) counts as unset, so entry 50 must come out invalid.
    fit.points[50] = VPoint2D(0.0, 0.0);
    VFaceDetection d;
    d.yaw = 0.25;
    d.yaw_class = -1;
    std::unique_ptr<VFaceResult> face(session.make_face_result(fit, d));
    ASSERT_TRUE(face);
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(face->point_valid[static_cast<std::size_t>(i)]);
        EXPECT_EQ(face->points[static_cast<std::size_t>(i)].x, 20.0 + i);
        // Image y runs down and record y runs up: point 0 at y = 30 becomes 120 - 30 = 90.
        EXPECT_EQ(face->points[static_cast<std::size_t>(i)].y, 120 - (30.0 + 0.5 * i));
    }
    EXPECT_FALSE(face->point_valid[50]);
    EXPECT_EQ(face->yaw_class, -1);
    EXPECT_FLOAT_EQ(face->detector_yaw, 0.25f);
}

TEST_F(FaceRecords, MouthOpenAboveHalfClosesTheInnerLips)
{
    struct Case {
        double a, b;
        bool closed;
    };
    // Softmax first values 0.5 (equal outputs) and about 0.73.
    for (const Case& c : {Case {0.0, 0.0, false}, Case {1.0, 0.0, true}}) {
        VCascadedRegressionResult fit(fitted(51));
        fit.attributes["pred_mouth_open"] = VArray(std::vector<double> {c.a, c.b});
        std::unique_ptr<VFaceResult> face(session.make_face_result(fit, VFaceDetection()));
        const auto& soft = face->inq_attributes()["pred_mouth_open"];
        ASSERT_EQ(soft.size(), 2u);
        EXPECT_NEAR(soft[0] + soft[1], 1.0, 1e-12);
        // Fitted x grows by one per point, so these pairs start one or two apart, and equal x
        // shows that the lips were closed.
        for (const auto& [p, q] : {std::pair {26, 27}, std::pair {45, 47}, std::pair {46, 48}}) {
            const bool same = face->points[static_cast<std::size_t>(p)].x == face->points[static_cast<std::size_t>(q)].x;
            EXPECT_EQ(same, c.closed) << p << " " << q;
        }
    }
}

TEST_F(FaceRecords, LipFinderAnswersOtherThan77PointsKeepTheFit)
{
    for (int count : {10, 77}) {
        auto finder = std::make_shared<CountingLipFinder>(count);
        LipFinderInstalled installed(finder);
        VCascadedRegressionResult fit(fitted(49));
        std::unique_ptr<VFaceResult> face(session.make_face_result(fit, VFaceDetection()));
        // The fit carries no pred_mouth_open attribute, and the finder must then be asked for an
        // open mouth.
        EXPECT_TRUE(finder->asked_open);
        if (count == 77) {
            // The 49-point layout of the answer.
            EXPECT_GE(face->points[0].x, 100.0);
        } else {
            EXPECT_EQ(face->points[0].x, 20.0);
            EXPECT_TRUE(capture.inq_messages().join("").contains("the fit is kept"));
        }
    }
}

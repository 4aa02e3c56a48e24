/*
 * Checks that refining a skeleton places one joint by weighing a pose model's candidates against a
 * photograph, and that it falls back to the bare prediction where no joint can be placed. A
 * synthetic image has a bright disc where the right elbow belongs, a stub model supplies a fixed
 * prediction and candidates spread near that disc, and a nearest-mean classifier is trained on the
 * same image. The stub aims 6 degrees off, so landing on the disc shows that the image took part
 * in the choice. The pinned flags of the skeleton passed in decide which joints may move.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonImageFeatureCostBase.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonRepresentation.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "FeatureCostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int image_width = 300;
constexpr int image_height = 360;
constexpr int right_shoulder = 6;
constexpr int right_elbow = 7;

// A figure in the photograph, joints in the standard order; the right elbow
// where it stood before placement.
const double pose[16][2] = {
    {150, 40},  {150, 80},  {150, 110}, {190, 120}, {210, 180}, {220, 240}, {110, 120}, {100, 200},
    {60, 280},  {150, 250}, {170, 260}, {175, 310}, {180, 350}, {130, 260}, {125, 310}, {120, 350},
};
// The bright blob that marks the right elbow in the photograph.
const VPoint2D blob(60, 190);
// Lies 43.0 pixels from the blob and 15.8 from the elbow of the pose, so a test can tell a placed,
// a predicted and an untouched elbow apart.
const VPoint2D predicted_elbow(95, 215);

double radians(double degrees)
{
    return degrees * 3.14159265358979323846 / 180.0;
}

VPoint2DVec pose_points()
{
    VPoint2DVec points;
    for (const auto& p : pose)
        points.append_point(VPoint2D(p[0], p[1]));
    return points;
}

// What the model predicts: every joint but forehead, chin, chest and pelvis
// moved by (4, 3), the right elbow off the blob.
VPoint2DVec predicted_points()
{
    VPoint2DVec points = pose_points();
    for (int i = 0; i < 16; ++i)
        if (i != 0 && i != 1 && i != 2 && i != 9)
            points.set(i, points[i] + VPoint2D(4, 3));
    // Has to follow the loop, which moves the elbow too, from (100, 200) to (104, 203).
    points.set(right_elbow, predicted_elbow);
    return points;
}

// A dark background with bright discs of one colour on the chin, the face
// centre, chest, right shoulder, pelvis and the blob.
VImage photograph()
{
    const VPoint2D discs[6] = {VPoint2D(150, 80), VPoint2D(150, 60), VPoint2D(150, 110),
                               VPoint2D(110, 120), VPoint2D(150, 250), blob};
    // The image is sized and indexed by row and then column, while points are (x, y); hence
    // VPoint2D(c, r) in the distance below.
    VImage image(image_height, image_width, 3);
    for (int r = 0; r < image_height; ++r)
        for (int c = 0; c < image_width; ++c) {
            bool bright = false;
            for (const VPoint2D& d : discs)
                bright = bright || VPoint2D(c, r).inq_dist(d) <= 12.0;
            const int base[3] = {bright ? 220 : 30, bright ? 200 : 40, bright ? 180 : 50};
            for (int l = 0; l < 3; ++l)
                image.set(r, c, l, static_cast<unsigned char>(base[l]));
        }
    return image;
}

// A model that predicts predicted_points() and draws the selected joint at
// the forearm's length from the right shoulder, in directions spread by 6
// degrees about one 6 degrees from the blob's; every candidate is equally
// probable to it.
class TestPositioner : public SkeletonPositionerBase
{
public:
    std::shared_ptr<SkeletonPositionerBase> clone() const override { return nullptr; }
    VString inq_name() const override { return "test"; }

    VArray predict_missing(const VArray& vector, const VArray& missing) const override
    {
        // The answer does not depend on the known entries. Entries whose missing flag is 0 pass
        // through unchanged, which is how pinned joints keep their place.
        const VArray answer = encode(predicted_points());
        VArray filled = vector;
        for (int i = 0; i < filled.inq_no_elements(); ++i)
            if (missing(i) != 0.0)
                filled(i) = answer(i);
        return filled;
    }

    VArray inq_conditional_samples(const VArray&, const VArray& known_mask, const VArray& selection_mask, int count,
                                   VArray* log_probs) const override
    {
        // The joint to sample is the first one with an entry that is selected and not yet known.
        // Each joint has two consecutive entries, so entry 14 or 15 gives joint 7, the right
        // elbow. With nothing to sample the result is an empty array.
        int joint = -1;
        for (int i = 0; i < selection_mask.inq_no_elements(); ++i)
            if (selection_mask(i) != 0.0 && known_mask(i) == 0.0) {
                joint = i / 2;
                break;
            }
        if (joint < 0)
            return VArray();
        // Seeding with the count makes equal requests return equal candidates, whatever the
        // library's own random seed is.
        std::mt19937 rng(static_cast<unsigned>(count));
        std::normal_distribution<double> spread(0.0, radians(6.0));
        const VPoint2D shoulder(pose[right_shoulder][0], pose[right_shoulder][1]);
        // The blob is (-50, 70) from the shoulder, so every candidate lies on a circle of radius
        // 86.0 pixels about it.
        const double reach = blob.inq_dist(shoulder);
        const double towards = std::atan2(blob.y - shoulder.y, blob.x - shoulder.x) + radians(6.0);
        VArray samples(2, count);
        VPoint2DVec points = predicted_points();
        for (int s = 0; s < count; ++s) {
            const double a = towards + spread(rng);
            points.set(joint, shoulder + VPoint2D(std::cos(a), std::sin(a)) * reach);
            // The representation encodes a whole pose, so the candidate is put among the predicted
            // points and only the joint's own two entries are kept, one candidate per column.
            const VArray v = encode(points);
            samples(0, s) = v(2 * joint);
            samples(1, s) = v(2 * joint + 1);
        }
        // The log probabilities are optional output; a caller that passes null gets the samples
        // alone.
        if (log_probs)
            *log_probs = VArray(1, count);
        return samples;
    }

    double inq_conditional_log_prob(const VArray&, const VArray&, const VArray&) const override { return 0.0; }

private:
    VArray encode(const VPoint2DVec& points) const
    {
        VArray vector;
        inq_representation()->inq_vector(vector, points, image_width, image_height);
        VArray entries(inq_no_model_values(), 1);
        // Entries beyond the model's values are dropped, so the column has one row per model
        // value.
        for (int i = 0; i < entries.inq_no_elements(); ++i)
            entries(i) = vector(i);
        return entries;
    }
};

Skeleton pinned_skeleton(const std::vector<int>& pinned)
{
    Skeleton skeleton = Skeleton::build_from_points(pose_points());
    // Cleared first, so that the listed joints are the only pinned ones whatever flags the builder
    // sets.
    skeleton.set_all_pinned_flags(false);
    for (int i : pinned)
        skeleton.set_pinned_flag(static_cast<unsigned>(i), true);
    return skeleton;
}

// A nearest-mean cost that learnt the right elbow from the blob and its null
// class from points around the shoulder in other directions.
std::unique_ptr<NearestMeanCost> trained_cost(const VImage& image)
{
    auto cost = std::make_unique<NearestMeanCost>(image);
    cost->descriptor = std::make_shared<PixelDescriptor>(32, 32);
    // The training pose matches the one met during refinement: predicted joints, but the shoulder
    // at its pinned place (110, 120) and the elbow on the blob.
    Skeleton truth = Skeleton::build_from_points(predicted_points());
    truth.set_vertex_position(right_shoulder, VPoint2D(pose[right_shoulder][0], pose[right_shoulder][1]));
    truth.set_vertex_position(right_elbow, blob);
    const VPoint2D shoulder = truth.inq_vertex_position(right_shoulder);
    const VPoint2D offset = blob - shoulder;
    const int no_nulls = 6;
    // One example per column: column 0 is the elbow on the blob, the other six are null examples.
    VArray features(32 * 32, 1 + no_nulls);
    VArray labels(1, 1 + no_nulls);
    // The elbow's class is its joint number less 2, so 5; its null class is 5 plus the number of
    // joint classes. Features are computed for class 5 in both cases, and only the label differs.
    auto put = [&](int col, const VPoint2D& p, int label) {
        const VArray f = cost->inq_joint_features(p, right_elbow - 2, truth);
        for (int r = 0; r < f.inq_no_elements(); ++r)
            features(r, col) = f(r);
        labels(col) = label;
    };
    put(0, blob, right_elbow - 2);
    for (int k = 0; k < no_nulls; ++k) {
        // The null directions are 360 / 7 = 51.4 degrees apart and start 51.4 degrees from the
        // blob's. With k from 0 to 5 the last is at 308.6 degrees, so none falls back on the blob.
        const double a = std::atan2(offset.y, offset.x) + radians(360.0 * (k + 1) / (no_nulls + 1));
        put(1 + k, shoulder + VPoint2D(std::cos(a), std::sin(a)) * offset.inq_norm(),
            right_elbow - 2 + SkeletonImageFeatureCostBase::no_joint_classes);
    }
    cost->train_classifier(features, labels);
    return cost;
}

void expect_at(const Skeleton& skeleton, int joint, const VPoint2D& p, double tolerance)
{
    const VPoint2D q = skeleton.inq_vertex_position(static_cast<unsigned>(joint));
    EXPECT_NEAR(q.x, p.x, tolerance) << "joint " << joint;
    EXPECT_NEAR(q.y, p.y, tolerance) << "joint " << joint;
}

} // namespace

TEST(SkeletonPositionerRefine, PlacesTheNextJointOnTheBlob)
{
    const VImage image = photograph();
    const VPoint2D old_elbow(pose[right_elbow][0], pose[right_elbow][1]);
    for (const bool exhaustive : {true, false}) {
        SCOPED_TRACE(exhaustive ? "exhaustive" : "blended");
        // Reseeded in each pass, so that both modes start from the same random state and neither
        // depends on the other.
        set_random_seed(11);
        TestPositioner positioner;
        // The positioner takes over the cost, so each pass trains a new one.
        positioner.set_feature_cost(trained_cost(image));
        // Forehead, chin and right shoulder are placed: the right elbow is
        // next in joint order 0.
        Skeleton skeleton = pinned_skeleton({0, 1, right_shoulder});
        EXPECT_TRUE(positioner.refine_next_joint(skeleton, image, exhaustive));

        const VPoint2D elbow = skeleton.inq_vertex_position(right_elbow);
        EXPECT_TRUE(elbow.valid);
        // Placing a joint moves it without pinning it.
        EXPECT_FALSE(skeleton.inq_vertex(right_elbow)->inq_pinned_flag());
        // Blended: 70 % of the way from the old position to a candidate on
        // the blob.
        const VPoint2D candidate = exhaustive ? elbow : (elbow - old_elbow * 0.3) / 0.7;
        // The centre of the model's spread is 2 * 86.0 * sin(3 degrees) = 9.0 pixels from the
        // blob, so a typical candidate picked without the image would fail this limit.
        EXPECT_LT(candidate.inq_dist(blob), 6.0) << candidate.x << ", " << candidate.y;
        // The other unpinned joints sit at the prediction; pinned ones stay.
        expect_at(skeleton, 11, predicted_points()[11], 1e-6);
        // Had the prediction overwritten the pinned shoulder, it would be at (114, 123).
        expect_at(skeleton, right_shoulder, pose_points()[right_shoulder], 1e-6);
    }
}

// Cases in which the joint is only predicted.
TEST(SkeletonPositionerRefine, OnlyPredictsWhenNoJointCanBePlaced)
{
    const VImage image = photograph();
    struct Case {
        const char* name;
        std::vector<int> pinned;
        bool with_cost;
        double fixed_probability;
        VPoint2D elbow;
        // Null where no particular report is looked for.
        const char* report;
        bool classifier_asked;
    };
    // A pinned elbow keeps its old place (100, 200); in the other rows it goes to the prediction.
    // The 14 pinned joints leave just 7 and 15 free. In the last row the fixed probability of 0.2
    // gets every candidate turned down, so the classifier is asked but nothing is placed.
    const Case cases[] = {
        {"no feature cost", {0, 1, right_shoulder}, false, -1.0, predicted_elbow, "no feature cost", false},
        {"14 joints pinned", {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}, true, -1.0, predicted_elbow,
         "14 joints are pinned", false},
        {"next joint pinned", {0, 1, right_elbow}, true, -1.0, VPoint2D(100, 200), nullptr, false},
        {"no candidate passes", {0, 1, right_shoulder}, true, 0.2, predicted_elbow, nullptr, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        set_random_seed(3);
        TestPositioner positioner;
        NearestMeanCost* cost = nullptr;
        if (k.with_cost) {
            auto owned = trained_cost(image);
            owned->fixed_probability = k.fixed_probability;
            // The plain pointer is taken before the move, since owned is empty afterwards. It
            // stays usable as long as the positioner, which lives to the end of the pass.
            cost = owned.get();
            positioner.set_feature_cost(std::move(owned));
            // Reset after training, so that only calls made during refinement are counted.
            cost->calls = 0;
        }
        Skeleton skeleton = pinned_skeleton(k.pinned);
        ReportCapture reports;
        // Falling back to the prediction still counts as success.
        EXPECT_TRUE(positioner.refine_next_joint(skeleton, image, true));
        expect_at(skeleton, right_elbow, k.elbow, 1e-6);
        // Joint 15 is unpinned in every row, so its arrival at (124, 353) shows that the
        // prediction was applied even where the elbow stayed.
        expect_at(skeleton, 15, predicted_points()[15], 1e-6);
        if (k.report) {
            EXPECT_EQ(reports.inq_messages().filter(k.report).size(), 1) << reports.last().toStdString();
        }
        if (cost) {
            EXPECT_EQ(cost->calls.load() > 0, k.classifier_asked);
        }
    }
}

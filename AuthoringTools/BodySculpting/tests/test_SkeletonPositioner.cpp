#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMVG.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMoG.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonRepresentation.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "DataFolderTestSupport.h"
#include "SkeletonTrainingSupport.h"

#include <Eigen/Dense>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A positioner whose model answers a fixed vector and counts its calls.
class FixedPositioner : public SkeletonPositionerBase
{
public:
    // There is no copy to hand out, so this class only suits code paths that do not clone the
    // positioner.
    std::shared_ptr<SkeletonPositionerBase> clone() const override { return nullptr; }
    // Both arguments are ignored, so a test can return an answer of the wrong length as easily as
    // a valid one. The counter is mutable because this method is const.
    VArray predict_missing(const VArray&, const VArray&) const override
    {
        ++calls;
        return answer;
    }
    VString inq_name() const override { return "fixed"; }

    VArray answer;
    mutable int calls = 0;
};

// The "x_y" encoding written out: each joint in the frame where the image's
// longer side is 1 and its centre is (0.5, 0.5), then W / H.
Eigen::VectorXd xy_encoding(const VPoint2DVec& points, double width, double height)
{
    // Dividing both axes by the longer side keeps the figure's proportions. For a 1100 by 1500
    // image m is 1500, so the point (530, 140) becomes ((530 - 550) / 1500 + 0.5, (140 - 750) /
    // 1500 + 0.5), about (0.4867, 0.0933), and entry 32 is about 0.7333.
    const double m = std::max(width, height);
    Eigen::VectorXd v(33);
    for (int j = 0; j < 16; ++j) {
        v(2 * j) = (points[j].x - 0.5 * width) / m + 0.5;
        v(2 * j + 1) = (points[j].y - 0.5 * height) / m + 0.5;
    }
    v(32) = width / height;
    return v;
}

// Inverts xy_encoding for joint j. The image size must be the one used for encoding, since the
// aspect ratio in entry 32 does not give the scale back.
VPoint2D xy_decoding(const Eigen::VectorXd& v, int j, double width, double height)
{
    const double m = std::max(width, height);
    return VPoint2D((v(2 * j) - 0.5) * m + 0.5 * width, (v(2 * j + 1) - 0.5) * m + 0.5 * height);
}

// Builds a single column, the shape in which the positioners are given their model vectors here.
VArray to_varray(const Eigen::VectorXd& v)
{
    VArray a(static_cast<int>(v.size()), 1);
    for (int i = 0; i < v.size(); ++i)
        a(i) = v(i);
    return a;
}

} // namespace

// An order lists 14 of the 16 joints: chest (2) and pelvis (9) are absent because tidying derives
// them from shoulders and hips. In the valid orders the given and predicted counts add up to 14.
// Unknown orders such as 3 and -1 give no indices, yet still report the counts of order 0.
TEST(SkeletonPositioner, JointOrdersAndCounts)
{
    struct Case {
        int order;
        std::vector<int> indices;
        int given;
        int predicted;
    };
    const Case cases[] = {
        {0, {0, 1, 6, 7, 8, 3, 4, 5, 13, 14, 15, 10, 11, 12}, 2, 12},
        {1, {0, 1, 6, 3, 13, 10, 7, 4, 8, 5, 14, 15, 11, 12}, 6, 8},
        {2, {0, 1, 8, 5, 15, 12, 6, 7, 3, 4, 13, 14, 10, 11}, 6, 8},
        {3, {}, 2, 12},
        {-1, {}, 2, 12},
    };
    FixedPositioner positioner;
    for (const Case& c : cases) {
        positioner.set_joint_order(c.order);
        EXPECT_EQ(positioner.inq_joint_order_indices(), c.indices) << "order " << c.order;
        EXPECT_EQ(positioner.inq_joint_order().inq_size(), static_cast<int>(c.indices.size()));
        EXPECT_EQ(positioner.inq_no_given_joints(), c.given);
        EXPECT_EQ(positioner.inq_no_predicted_joints(), c.predicted);
        EXPECT_EQ(positioner.inq_no_head_joints(), 2);
    }
    EXPECT_EQ(positioner.inq_no_model_values(), 35);
    // "x_y" has 16 * 2 coordinates plus the aspect ratio, 33 values; the default layout has 35. An
    // unknown name leaves the representation null, so callers have to check it before use.
    positioner.set_representation("x_y");
    EXPECT_EQ(positioner.inq_no_model_values(), 33);
    positioner.set_representation("no_such_layout");
    EXPECT_EQ(positioner.inq_representation(), nullptr);
}

// The right elbow (joint 7) hangs from the right shoulder (joint 6) with the
// face 100 pixels long: an unpinned elbow is held between 5 and 800 pixels
// from the shoulder along the predicted direction; a pinned one stays.
TEST(SkeletonPositioner, TidyBoundsBoneLengthsAndPlacesChestAndPelvis)
{
    struct Case {
        double predicted_distance;
        bool pinned;
        double expected_distance;
    };
    const Case cases[] = {
        {1000.0, false, 800.0}, {2.0, false, 5.0}, {300.0, false, 300.0}, {1000.0, true, 1000.0},
    };
    const VPoint2D direction(0.6, 0.8);
    for (const Case& c : cases) {
        VPoint2DVec points = pose_points();
        Skeleton skeleton = Skeleton::build_from_points(points);
        // Only the elbow's pin varies between cases. Chest and pelvis are pinned throughout to
        // show that a pin does not stop them from being recomputed.
        skeleton.set_pinned_flag(7, c.pinned);
        skeleton.set_pinned_flag(2, true);
        skeleton.set_pinned_flag(9, true);
        // The direction has length 1, so the factor is the bone length in pixels. At 1000 the
        // elbow starts at offset (600, 800) and is pulled in to (480, 640); at 2 it is pushed out
        // to (3, 4).
        points[7] = points[6] + direction * c.predicted_distance;
        FixedPositioner positioner;
        positioner.tidy_predicted_joints(points, skeleton);
        const VPoint2D offset = points[7] - points[6];
        EXPECT_NEAR(offset.inq_norm(), c.expected_distance, 1e-9) << c.predicted_distance;
        // A zero cross product puts the elbow on the predicted line, and the positive dot product
        // below rules out a flip to the opposite side of the shoulder. The length check alone
        // would accept any angle.
        EXPECT_NEAR(offset.x * direction.y - offset.y * direction.x, 0.0, 1e-9);
        EXPECT_GT(offset.x * direction.x + offset.y * direction.y, 0.0);
        // Shoulder midpoint (500, 280), hip midpoint (500, 620), even when
        // chest and pelvis are pinned.
        EXPECT_NEAR(points[2].x, 500.0, 1e-9);
        // The spine runs 340 pixels from shoulder midpoint to hip midpoint, so the chest lands at
        // 280 + 34 = 314 and the pelvis at 280 + 306 = 586.
        EXPECT_NEAR(points[2].y, 280.0 + 0.1 * 340.0, 1e-9);
        EXPECT_NEAR(points[9].y, 280.0 + 0.9 * 340.0, 1e-9);
        EXPECT_TRUE(points[2].valid && points[9].valid);
    }
}

// The point argument is both input and output: a valid one is kept as given, and an unset one is
// filled in and marked valid. For this pose the filled-in height is 600 - 75 = 525.
TEST(SkeletonPositioner, LowerSpinePoint)
{
    const Skeleton skeleton = Skeleton::build_from_points(pose_points());
    FixedPositioner positioner;
    VPoint2D given(3.0, 4.0);
    EXPECT_TRUE(positioner.inq_lower_spine_point(skeleton, given));
    EXPECT_EQ(given, VPoint2D(3.0, 4.0));
    VPoint2D unset;
    EXPECT_TRUE(positioner.inq_lower_spine_point(skeleton, unset));
    EXPECT_TRUE(unset.valid);
    EXPECT_NEAR(unset.x, 500.0, 1e-12);
    EXPECT_NEAR(unset.y, 600.0 - 300.0 / 4.0, 1e-12);
}

TEST(SkeletonPositioner, MissingMasksMarkInvalidPoints)
{
    const auto representation = SkeletonRepresentationBase::create("rotated_x_y");
    // No skeletons gives an empty array, not one with 35 rows and no columns.
    EXPECT_TRUE(SkeletonPositionerBase::inq_missing_masks({}, *representation).is_empty());
    VPoint2DVec a = pose_points();
    VPoint2DVec b = pose_points();
    a[4].valid = false;
    b[0].valid = false;
    b[15].valid = false;
    const VArray masks = SkeletonPositionerBase::inq_missing_masks({a, b}, *representation);
    ASSERT_EQ(masks.inq_no_rows(), 35);
    ASSERT_EQ(masks.inq_no_cols(), 2);
    // Joint j owns rows 2j and 2j + 1, and 1 means missing. Joint 4 therefore marks rows 8 and 9,
    // joint 15 rows 30 and 31. Rows 32 to 34 belong to no joint and stay 0 even when points are
    // invalid.
    for (int r = 0; r < 35; ++r) {
        EXPECT_EQ(masks(r, 0), r == 8 || r == 9 ? 1.0 : 0.0) << r;
        EXPECT_EQ(masks(r, 1), r <= 1 || r == 30 || r == 31 ? 1.0 : 0.0) << r;
    }
}

TEST(SkeletonPositioner, PinnedSkeletonIsLeftWithoutAskingTheModel)
{
    Skeleton skeleton = Skeleton::build_from_points(pose_points());
    const Skeleton before = skeleton;
    FixedPositioner positioner;
    // The answer has the valid length of 35, so if the model were consulted its zeros could move
    // joints and the comparison with the earlier positions would notice.
    positioner.answer = VArray::zeros_array(35, 1, 1);
    EXPECT_TRUE(positioner.position_skeleton(skeleton, 1000.0, 1400.0));
    EXPECT_EQ(positioner.calls, 0);
    EXPECT_EQ(skeleton.inq_vertex_position_vector(), before.inq_vertex_position_vector());
}

// A model that cannot predict (never trained: empty answer; wrong length)
// leaves the skeleton where it was.
TEST(SkeletonPositioner, FailedPredictionLeavesSkeleton)
{
    // 34 is one short of the 35 values of the default representation, so it tests the length check
    // and not just the check for an empty answer.
    for (const int length : {0, 34}) {
        Skeleton skeleton = Skeleton::build_from_face_points(VPoint2D(500, 100), VPoint2D(500, 200));
        const VPoint2DVec before = skeleton.inq_vertex_position_vector();
        FixedPositioner positioner;
        if (length > 0)
            positioner.answer = VArray::zeros_array(length, 1, 1);
        // The call returns true even though nothing was placed, so the return value cannot be used
        // to tell whether a prediction succeeded.
        EXPECT_TRUE(positioner.position_skeleton(skeleton, 1000.0, 1400.0));
        // The count is checked before inq_positioned_skeletons runs, as that call may ask the
        // model again.
        EXPECT_EQ(positioner.calls, 1);
        EXPECT_EQ(skeleton.inq_vertex_position_vector(), before);
        EXPECT_TRUE(positioner.inq_positioned_skeletons(skeleton, 1000, 1400).empty());
    }
}

// Gives each test its own temporary folder, removed with the fixture, so files from one test
// cannot be picked up by another. If the folder cannot be created, the fatal assertion in SetUp
// keeps the test body from running.
class SkeletonPositionerFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder;
};

TEST_F(SkeletonPositionerFiles, TrainingSkeletonsAreEncodedAndNonFiniteOnesSkipped)
{
    TrainingSet set = make_training_set(5, 3);
    // A single bad coordinate drops the whole skeleton, even though this one is in the pelvis,
    // which tidying would place anyway.
    set.skeletons[2][9].x = std::numeric_limits<double>::quiet_NaN();
    write_file(path("skeletons.bin"), training_file_bytes(set));
    FixedPositioner positioner;
    positioner.set_representation("x_y");
    const VArray data = positioner.read_training_skeletons(path("skeletons.bin"));
    ASSERT_EQ(data.inq_no_rows(), 33);
    ASSERT_EQ(data.inq_no_cols(), 4);
    // Output columns are packed, so they need their own counter: skeletons 0, 1, 3 and 4 land in
    // columns 0 to 3.
    int column = 0;
    for (int k = 0; k < 5; ++k) {
        if (k == 2)
            continue;
        const Eigen::VectorXd expected = xy_encoding(set.skeletons[k], set.sizes[k].first, set.sizes[k].second);
        for (int i = 0; i < 33; ++i)
            EXPECT_NEAR(data(i, column), expected(i), 1e-12) << k << " " << i;
        ++column;
    }
}

// Files that do not hold what they declare are refused with a report and
// give no data, never a crash or a huge allocation.
TEST_F(SkeletonPositionerFiles, MalformedTrainingFilesAreRefused)
{
    const TrainingSet set = make_training_set(3, 5);
    const QByteArray good = training_file_bytes(set);
    FixedPositioner positioner;

    // Two kinds of inconsistency: one image size fewer than there are skeletons, and a skeleton
    // with 15 points where 16 are needed.
    TrainingSet short_sizes = set;
    short_sizes.sizes.pop_back();
    TrainingSet fifteen = set;
    fifteen.skeletons[1] = VPoint2DVec();
    for (int j = 0; j < 15; ++j)
        fifteen.skeletons[1].append_point(VPoint2D(1, 1));
    // Byte 3 is treated as the top byte of a leading little-endian 32-bit count. Setting it to
    // 0x7f declares more than two billion entries, and 0x80 sets the sign bit. Both must be
    // rejected before memory is reserved for them.
    QByteArray huge_count = good;
    huge_count[3] = 0x7f;
    QByteArray negative_count = good;
    negative_count[3] = static_cast<char>(0x80);
    const QByteArray cases[] = {training_file_bytes(short_sizes), training_file_bytes(fifteen), huge_count,
                                negative_count, QByteArray()};
    for (const QByteArray& bytes : cases) {
        write_file(path("bad.bin"), bytes);
        ReportCapture reports;
        EXPECT_TRUE(positioner.read_training_skeletons(path("bad.bin")).is_empty());
        EXPECT_GE(reports.count(), 1);
    }

    // Every truncation.
    for (int n = 0; n < good.size(); ++n) {
        write_file(path("cut.bin"), good.left(n));
        ReportCapture reports;
        EXPECT_TRUE(positioner.read_training_skeletons(path("cut.bin")).is_empty()) << n;
        EXPECT_EQ(reports.count(), 1) << n;
    }

    // Random bit flips: a clean answer (data of the model's height or none).
    std::mt19937 rng(17);
    // The upper bound is inclusive, hence the - 1; without it an index one past the end could be
    // drawn.
    std::uniform_int_distribution<int> byte(0, static_cast<int>(good.size()) - 1);
    std::uniform_int_distribution<int> bit(0, 7);
    for (int trial = 0; trial < 2000; ++trial) {
        QByteArray flipped = good;
        for (int f = 0; f < 3; ++f) {
            const int at = byte(rng);
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit(rng)));
        }
        write_file(path("flip.bin"), flipped);
        ReportCapture reports;
        const VArray data = positioner.read_training_skeletons(path("flip.bin"));
        // Flips that hit only coordinates can still leave a readable file, so data is accepted as
        // well as refusal. There can be fewer than 3 columns, since a flip may make a value
        // non-finite and drop its skeleton, but never more than were written.
        EXPECT_TRUE(data.is_empty() || (data.inq_no_rows() == 35 && data.inq_no_cols() <= 3));
    }

    // A file that cannot be found throws, whereas one with bad content is reported and gives an
    // empty array. Callers have to handle both.
    EXPECT_THROW(positioner.read_training_skeletons(path("absent.bin")), VException);
}

TEST_F(SkeletonPositionerFiles, GaussianNeedsItsTrainingFile)
{
    // The folder is still empty here, so the constructor finds no skeletons.bin and throws. The
    // file is written only after that check.
    ScopedDataFolder data(folder.path());
    EXPECT_THROW(SkeletonPositionerMVG("x_y"), VException);

    // A training file that reads as nothing gives a positioner that leaves
    // skeletons alone.
    write_file(path("skeletons.bin"), training_file_bytes(make_training_set(4, 1)).left(50));
    ReportCapture reports;
    const SkeletonPositionerMVG positioner("x_y");
    EXPECT_GE(reports.count(), 1);
    Skeleton skeleton = Skeleton::build_from_face_points(VPoint2D(500, 100), VPoint2D(500, 200));
    const VPoint2DVec before = skeleton.inq_vertex_position_vector();
    EXPECT_TRUE(positioner.position_skeleton(skeleton, 1000, 1400));
    EXPECT_EQ(skeleton.inq_vertex_position_vector(), before);
}

// Trained on a file the test writes, the Gaussian positioner completes a
// skeleton from forehead and chin with the conditional mean worked out here
// with Eigen from the same vectors.
TEST_F(SkeletonPositionerFiles, GaussianCompletionIsTheConditionalMean)
{
    const TrainingSet set = make_training_set(120, 11);
    write_file(path("skeletons.bin"), training_file_bytes(set));
    ScopedDataFolder data(folder.path());

    const int n = static_cast<int>(set.skeletons.size());
    Eigen::MatrixXd x(33, n);
    for (int k = 0; k < n; ++k)
        x.col(k) = xy_encoding(set.skeletons[k], set.sizes[k].first, set.sizes[k].second);
    // One column per skeleton, so the mean runs along the rows. Sigma is divided by n, not n - 1;
    // that factor cancels in the conditional mean, where one block of sigma multiplies the inverse
    // of another.
    const Eigen::VectorXd mu = x.rowwise().mean();
    const Eigen::MatrixXd centred = x.colwise() - mu;
    const Eigen::MatrixXd sigma = centred * centred.transpose() / n;

    const SkeletonPositionerMVG positioner("x_y");
    EXPECT_EQ(positioner.inq_name(), "MVG");
    ASSERT_EQ(positioner.inq_gaussian().inq_no_dims(), 33);
    {
        // Forehead and chin sit at fixed places in the face frame: that
        // Gaussian is singular, and says so.
        ReportCapture reports;
        EXPECT_EQ(SkeletonPositionerMVG("rotated_x_y").inq_gaussian().inq_no_dims(), 35);
    }
    // Empty arrays are accepted here: the log density comes back as 1.0 and the prediction list as
    // empty.
    EXPECT_EQ(positioner.inq_conditional_log_prob(VArray(), VArray(), VArray()), 1.0);
    EXPECT_TRUE(positioner.inq_component_predictions(VArray(), VArray()).empty());

    // Known: forehead, chin (entries 0 to 3) and the aspect ratio (32).
    const double width = 1100.0;
    const double height = 1500.0;
    VPoint2DVec query = pose_points();
    query[0] = VPoint2D(530, 140);
    query[1] = VPoint2D(535, 245);
    const Eigen::VectorXd xq = xy_encoding(query, width, height);
    std::vector<int> known = {0, 1, 2, 3, 32};
    std::vector<int> unknown;
    for (int i = 4; i < 32; ++i)
        unknown.push_back(i);
    Eigen::MatrixXd s_uo(unknown.size(), known.size());
    Eigen::MatrixXd s_oo(known.size(), known.size());
    Eigen::VectorXd d_o(known.size());
    for (std::size_t b = 0; b < known.size(); ++b) {
        d_o(b) = xq(known[b]) - mu(known[b]);
        for (std::size_t a = 0; a < unknown.size(); ++a)
            s_uo(a, b) = sigma(unknown[a], known[b]);
        for (std::size_t a = 0; a < known.size(); ++a)
            s_oo(a, b) = sigma(known[a], known[b]);
    }
    // The conditional mean is mu_u + S_uo * inverse(S_oo) * (x_o - mu_o). Solving for the product
    // of the last two factors once avoids forming the inverse and serves all 28 unknown entries.
    // Known entries keep their values from xq.
    const Eigen::VectorXd gain = s_oo.ldlt().solve(d_o);
    Eigen::VectorXd expected = xq;
    for (std::size_t a = 0; a < unknown.size(); ++a)
        expected(unknown[a]) = mu(unknown[a]) + s_uo.row(a).dot(gain);

    // In this mask 1 marks an entry to predict, the opposite sense of the known mask passed to
    // inq_conditional_samples further down.
    VArray missing = VArray::zeros_array(33, 1, 1);
    for (int i : unknown)
        missing(i) = 1.0;
    const VArray filled = positioner.predict_missing(to_varray(xq), missing);
    ASSERT_EQ(filled.inq_no_elements(), 33);
    for (int i = 0; i < 33; ++i)
        EXPECT_NEAR(filled(i), expected(i), 1e-9) << i;
    // With nothing missing the vector must come back bit for bit, hence exact comparison and no
    // tolerance.
    const VArray unchanged = positioner.predict_missing(to_varray(xq), VArray::zeros_array(33, 1, 1));
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(unchanged(i), xq(i));

    // The whole skeleton: forehead and chin stay, the others take the
    // conditional mean, chest and pelvis go between shoulders and hips.
    Skeleton skeleton = Skeleton::build_from_face_points(query[0], query[1]);
    // The fractions must be dropped, as the expected positions use 1100 by 1500. Rounding 1100.7
    // up to 1101 would shift the joints by far more than the 1e-6 allowed.
    EXPECT_TRUE(positioner.position_skeleton(skeleton, width + 0.7, height + 0.2));
    const VPoint2DVec placed = skeleton.inq_vertex_position_vector();
    for (int j = 0; j < 16; ++j) {
        if (j == 2 || j == 9)
            continue;
        // The raw conditional mean is compared without bone-length limits, so this works only
        // while the predicted bones lie within the tidying bounds. Keep that in mind when changing
        // the query or the training set.
        const VPoint2D p = j < 2 ? query[j] : xy_decoding(expected, j, width, height);
        EXPECT_NEAR(placed[j].x, p.x, 1e-6) << j;
        EXPECT_NEAR(placed[j].y, p.y, 1e-6) << j;
        // Predicted joints stay unpinned, so they are still open to prediction in the next call,
        // made just below, which must give the same result.
        EXPECT_EQ(skeleton.inq_vertex(static_cast<unsigned>(j))->inq_pinned_flag(), j < 2);
    }
    const VPoint2D s = (placed[3] + placed[6]) * 0.5;
    const VPoint2D h = (placed[10] + placed[13]) * 0.5;
    EXPECT_NEAR(placed[2].inq_dist(s + (h - s) * 0.1), 0.0, 1e-9);
    EXPECT_NEAR(placed[9].inq_dist(s + (h - s) * 0.9), 0.0, 1e-9);
    const auto lists = positioner.inq_positioned_skeletons(skeleton, 1100, 1500);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NEAR(lists[0][5].inq_dist(placed[5]), 0.0, 1e-9);

    // Draws of the selected unknown entries, with their log densities.
    VArray known_mask = VArray::zeros_array(33, 1, 1);
    for (int i : known)
        known_mask(i) = 1.0;
    // Entries 10 and 11 are the coordinates of joint 5. The result has one row per selected entry
    // and one column per draw, with one log density per draw.
    VArray selection = VArray::zeros_array(33, 1, 1);
    selection(10) = selection(11) = 1.0;
    VArray log_probs;
    const VArray draws = positioner.inq_conditional_samples(to_varray(xq), known_mask, selection, 7, &log_probs);
    EXPECT_EQ(draws.inq_no_rows(), 2);
    EXPECT_EQ(draws.inq_no_cols(), 7);
    EXPECT_EQ(log_probs.inq_no_elements(), 7);

    // A clone keeps the Gaussian.
    const auto copy = positioner.clone();
    EXPECT_EQ(copy->inq_name(), "MVG");
    // The cast to a reference throws if the clone has another type, so a clone that lost its class
    // fails the test here.
    EXPECT_EQ(dynamic_cast<const SkeletonPositionerMVG&>(*copy).inq_gaussian().inq_no_dims(), 33);
}

TEST(SkeletonPositionerMoG, UntrainedPositionerLeavesSkeletons)
{
    const SkeletonPositionerMoG positioner;
    // The suffix is the number of components, and -1 stands for a mixture that has not been
    // trained or read.
    EXPECT_EQ(positioner.inq_name(), "MoG_-1");
    EXPECT_EQ(positioner.inq_representation()->inq_name(), "rotated_x_y");
    const VArray vector = VArray::rand_seeded_array(35, 1, 4.0);
    const VArray filled = positioner.predict_missing(vector, VArray::zeros_array(35, 1, 1));
    ASSERT_EQ(filled.inq_no_elements(), 35);
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(filled(i), vector(i));
    Skeleton skeleton = Skeleton::build_from_face_points(VPoint2D(500, 100), VPoint2D(500, 200));
    const VPoint2DVec before = skeleton.inq_vertex_position_vector();
    EXPECT_TRUE(positioner.position_skeleton(skeleton, 1000, 1400));
    EXPECT_EQ(skeleton.inq_vertex_position_vector(), before);
}

// A mixture trained on a file the test writes, stored and read back by a
// fresh positioner, completes a figure from forehead and chin.
TEST_F(SkeletonPositionerFiles, MixtureTrainsStoresAndCompletes)
{
    write_file(path("skeletons.bin"), training_file_bytes(make_training_set(150, 23)));
    ScopedDataFolder data(folder.path());
    {
        ReportCapture reports;
        // Reading a file that does not exist throws, while a damaged one makes read return false,
        // as the end of this test shows.
        EXPECT_THROW(SkeletonPositionerMoG().read(path("absent.bin")), VException);
    }
    // Trains two components from skeletons.bin in the redirected data folder, so both the file and
    // the redirection must already be in place.
    const SkeletonPositionerMoG trained("rotated_x_y", 2);
    ASSERT_EQ(trained.inq_mixture().inq_no_gaussians(), 2);
    ASSERT_TRUE(trained.write(path("skeleton_positioner.bin")));

    SkeletonPositionerMoG positioner;
    ASSERT_TRUE(positioner.read(path("skeleton_positioner.bin")));
    EXPECT_EQ(positioner.inq_no_components(), 2);
    EXPECT_EQ(positioner.inq_name(), "MoG_2");

    const VPoint2D forehead(520, 130);
    const VPoint2D chin(520, 230);
    Skeleton skeleton = Skeleton::build_from_face_points(forehead, chin);
    // Copied before either positioner runs, so both start from the same skeleton with only
    // forehead and chin placed.
    Skeleton from_trained = skeleton;
    {
        // The mode search may stop on a rounding limit and say so.
        ReportCapture reports;
        EXPECT_TRUE(positioner.position_skeleton(skeleton, 1200, 1500));
        EXPECT_TRUE(trained.position_skeleton(from_trained, 1200, 1500));
    }
    const VPoint2DVec placed = skeleton.inq_vertex_position_vector();
    const VPoint2DVec reference = pose_points();
    // Pinned joints come back through the face frame unmoved.
    EXPECT_LT(placed[0].inq_dist(forehead), 1e-9);
    EXPECT_LT(placed[1].inq_dist(chin), 1e-9);
    for (int j = 2; j < 16; ++j) {
        // Near the figure the data were drawn around, moved with its face:
        // within 5 % of the joint's distance from the forehead. Chest and
        // pelvis follow the shoulders and hips instead.
        const VPoint2D expected = reference[j] + VPoint2D(20, 30);
        if (j != 2 && j != 9) {
            // Forehead and chin are the reference face shifted by (20, 30) at the same length and
            // angle, so the whole figure should simply shift too. The tolerance grows with
            // distance: a joint 400 pixels from the forehead may be off by 20.
            EXPECT_LT(placed[j].inq_dist(expected), 0.05 * expected.inq_dist(forehead)) << j;
        }
        // Storing and reading back must not change the outcome by more than a thousandth of a
        // pixel.
        EXPECT_NEAR(placed[j].inq_dist(from_trained.inq_vertex_position(static_cast<unsigned>(j))), 0.0, 1e-3) << j;
        EXPECT_FALSE(skeleton.inq_vertex(static_cast<unsigned>(j))->inq_pinned_flag());
    }
    const VPoint2D s = (placed[3] + placed[6]) * 0.5;
    const VPoint2D h = (placed[10] + placed[13]) * 0.5;
    EXPECT_NEAR(placed[2].inq_dist(s + (h - s) * 0.1), 0.0, 1e-9);
    EXPECT_NEAR(placed[9].inq_dist(s + (h - s) * 0.9), 0.0, 1e-9);

    // One prediction per component when something is missing, the vector
    // alone otherwise.
    VArray vector;
    positioner.inq_representation()->inq_vector(vector, skeleton, 1200, 1500);
    const VArray model_vector = VArray(vector.inq_data_ptr(), 35, 1);
    VArray missing = VArray::zeros_array(35, 1, 1);
    // Entries 4 to 31 are joints 2 to 15. The two face points and the three trailing values remain
    // known.
    for (int i = 4; i < 32; ++i)
        missing(i) = 1.0;
    EXPECT_EQ(positioner.inq_component_predictions(model_vector, missing).size(), 2u);
    EXPECT_EQ(positioner.inq_component_predictions(model_vector, VArray::zeros_array(35, 1, 1)).size(), 1u);

    // Here 1 means known. Only joint 5 is unknown and it is also the selection, so the draws are
    // conditioned on all the other 33 values.
    VArray known = VArray::ones_array(35, 1, 1);
    known(10) = known(11) = 0.0;
    VArray selection = VArray::zeros_array(35, 1, 1);
    selection(10) = selection(11) = 1.0;
    VArray log_probs;
    const VArray draws = positioner.inq_conditional_samples(model_vector, known, selection, 5, &log_probs);
    EXPECT_EQ(draws.inq_no_rows(), 2);
    EXPECT_EQ(draws.inq_no_cols(), 5);
    EXPECT_EQ(log_probs.inq_no_elements(), 5);
    EXPECT_TRUE(std::isfinite(positioner.inq_conditional_log_prob(model_vector, known, selection)));

    // Clones take the default representation, whatever the source had.
    SkeletonPositionerMoG other;
    // Contrast with the stored mixture, which a clone does keep, as the check on the name MoG_2
    // shows.
    other.set_representation("x_y");
    EXPECT_EQ(other.clone()->inq_representation()->inq_name(), "rotated_x_y");
    EXPECT_EQ(positioner.clone()->inq_name(), "MoG_2");

    // Every truncation of the stored mixture is refused and keeps what the
    // positioner held.
    QFile stored(path("skeleton_positioner.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    // Cuts are taken at 0, 7, 14 and so on bytes. The same positioner is used throughout, so a
    // failed read that overwrote part of its state would show up in the component count.
    for (int n = 0; n < bytes.size(); n += 7) {
        write_file(path("cut.bin"), bytes.left(n));
        ReportCapture reports;
        EXPECT_FALSE(positioner.read(path("cut.bin"))) << n;
        EXPECT_EQ(positioner.inq_no_components(), 2);
    }
}

/*
 * Tests the cascade models on their own, without a session: training, fitting, choice of view,
 * refinement and the model file. Most tests build small cascades whose regressors have zero
 * weights, so each stage adds a known offset and the expected points can be worked out by hand.
 * One test trains a real three-stage cascade on synthetic faces, sends it through a file and
 * measures it on new faces. The writers here put out the fields in the order in which the model's
 * read takes them, so both sides must change together. Fits work in unit patch coordinates, and
 * fit_in_image converts from and to the image.
 */
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelFrontal.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelMultiYaw.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelUpdater.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesSIFT.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesStateBase.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

using Regressor = VRegressMultiLinearLeastSquares;

// Goes through a temporary std::string that lives until the end of the full expression, long
// enough for the VString to be built from its characters.
VString vpath(const QString& path)
{
    return VString(path.toStdString().c_str());
}

// ---- the test writer: the model records field by field --------------------

void write_points(VFile& file, const VPoint2DVec& points)
{
    // The count goes first, since the reader has to know how many points follow.
    file.write(points.size());
    for (int i = 0; i < points.size(); ++i)
        file.write(points[i]);
}

// These settings stand between the mean shape and the lists. The order is part of the file format,
// and the cast pins the type in which the patch size is written.
void write_settings(VFile& file, const VCascadedRegressionModelBase& model)
{
    file.write(model.rect_scale);
    file.write(model.append_shape);
    file.write(static_cast<unsigned int>(model.patch_size));
    file.write(model.use_smoothing);
}

// Writes three lists, each as a count followed by its elements, so an empty list is just a zero.
// The models in these tests leave dim_reds empty.
void write_lists(VFile& file, const VDimRedList& d, const VRegressorList& r, const VFeatureList& f)
{
    file.write(static_cast<int>(d.size()));
    for (const auto& x : d)
        x->Write(file);
    file.write(static_cast<int>(r.size()));
    // The list holds base pointers, while write_binary is called on the concrete type. The cast is
    // unchecked, so a model passed here may hold only Regressor objects.
    for (const auto& x : r)
        static_cast<const Regressor&>(*x).write_binary(file);
    file.write(static_cast<int>(f.size()));
    for (const auto& x : f)
        x->write(file);
}

void write_frontal(VFile& file, const VCascadedRegressionModelFrontal& model)
{
    write_points(file, model.mean_shape);
    write_settings(file, model);
    write_lists(file, model.dim_reds, model.regressors, model.features);
}

void write_model_file(const QString& path, const VCascadedRegressionModelFrontal& model)
{
    // The file object ends with this function, before a caller opens the same path for reading.
    VFile file(vpath(path), VFile::binary_write);
    write_frontal(file, model);
}

// ---- small models ---------------------------------------------------------

// A regressor that ignores its input and moves every point by (dx, dy).
std::shared_ptr<Regressor> shift(int n, int inputs, double dx, double dy)
{
    auto r = std::make_shared<Regressor>();
    // One row for each output coordinate and one column for each feature value. With all weights
    // zero the prediction is the offsets alone, whatever the patch shows.
    r->weights = VArray::zeros_array(2 * n, inputs, 1);
    r->offsets = VArray(2 * n, 1);
    for (int i = 0; i < n; ++i) {
        // Outputs interleave the coordinates: rows 2i and 2i + 1 are x and y of point i.
        r->offsets(2 * i) = dx;
        r->offsets(2 * i + 1) = dy;
    }
    return r;
}

// Lays the points row by row on a grid four wide, from 0.3 to 0.7 across the unit square. Point 5
// is in column 1 of row 1, at about (0.433, 0.433).
VPoint2DVec unit_shape(int n)
{
    VPoint2DVec points(n);
    for (int i = 0; i < n; ++i)
        points[i] = VPoint2D(0.3 + 0.4 * (i % 4) / 3.0, 0.3 + 0.4 * (i / 4) / 3.0);
    return points;
}

// A frontal model of stages moving every point by (dx, dy) each.
VCascadedRegressionModelFrontal shifting_model(int n, int stages, double dx, double dy)
{
    VCascadedRegressionModelFrontal model;
    model.patch_size = 32;
    model.rect_scale = 1.0;
    model.mean_shape = unit_shape(n);
    for (int s = 0; s < stages; ++s) {
        model.features.push_back(std::make_shared<VPoseIndexedFeaturesSIFT>());
        // A SIFT descriptor has 128 values for each point, so four points need 512 regressor
        // inputs. Another number would not match the features and the stage would move nothing.
        model.regressors.push_back(shift(n, n * 128, dx, dy));
    }
    return model;
}

// A flat image is enough for the shifting models, because their zero weights cancel the features.
VImage grey_image(int rows, int cols, unsigned char value)
{
    VImage image(rows, cols, 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            *image.inq_ptr(y, x, 0) = value;
    return image;
}

// The fitting session's cascade run: the points into unit patch coordinates,
// the fit, and back to the image.
void fit_in_image(const VCascadedRegressionModelBase& model, const VCascadeState& state, const VImage& image,
                  const VRect& rect)
{
    VTransform2DSim to_patch;
    // This call also fills to_patch, so it has to come before the points are mapped.
    const VImage patch = model.extract_face_patch(rect, *state, image, &to_patch);
    const double side = model.patch_size;
    VPoint2DVec p = to_patch * state->points;
    // The transform gives patch pixels, while the model expects fractions of the patch side: with
    // a side of 48, pixel 24 becomes 0.5.
    for (int i = 0; i < p.size(); ++i)
        p[i] = VPoint2D(p[i].x / side, p[i].y / side);
    state->points = p;
    // The limit of 999 is far above the stage counts used here, so the whole cascade runs.
    model.fit(state, patch, 999);
    for (int i = 0; i < p.size(); ++i)
        state->points[i] = VPoint2D(state->points[i].x * side, state->points[i].y * side);
    // Undoes the two conversions in reverse order: the scaling above first, then the transform
    // from image to patch.
    state->points = to_patch.inq_inverse() * state->points;
}

// ---- synthetic faces ------------------------------------------------------

struct Face {
    VImage image;
    VPoint2DVec truth; // image coordinates
    VRect detected;    // a perturbed face rectangle
};

// Ten dark dots at a template's points placed in a rectangle turned and
// moved at random; the detected rectangle is the true one perturbed.
Face synthetic_face(std::mt19937& rng, const VPoint2DVec& templ, double rect_scale)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int size = 140;
    // The centre lies within 6 pixels of the image middle, the width between 50 and 70, and the
    // angle within 0.12 radians. The height is set afterwards, because a second random draw would
    // not give a square.
    const VRect truth_rect(VPoint2D(70.0 + 6.0 * u(rng), 70.0 + 6.0 * u(rng)), 60.0 + 10.0 * u(rng), 0.0,
                           0.12 * u(rng));
    VRect face = truth_rect;
    face.height = face.width;
    Face f;
    // The template lives in the unit square, which is laid over the face rectangle after scaling.
    // The scale must be the model's rect_scale, or the truth would not line up with the model's
    // mean shape.
    const VTransform2DSim unit_to_image(VRect(1.0, 1.0), face.inq_scaled_size(rect_scale));
    f.truth = unit_to_image * templ;
    f.image = VImage(size, size, 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A gentle wave between 190 and 210 keeps the background from being flat.
            double v = 200.0 + 10.0 * std::sin(0.2 * x) * std::cos(0.17 * y);
            for (int i = 0; i < f.truth.size(); ++i) {
                const double dx = x - f.truth[i].x, dy = y - f.truth[i].y;
                // Each dot is a Gaussian with a sigma of 2.5 pixels that takes 150 off the
                // brightness at its centre, so about 200 drops to about 50. Overlapping dots can
                // fall below zero, hence the clamp before the cast.
                v -= 150.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 2.5 * 2.5));
            }
            *f.image.inq_ptr(y, x, 0) = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
        }
    // The detector's error is imitated by moving the centre up to 7 percent of the width on each
    // axis, scaling the width by a factor between about 0.93 and 1.07, and turning it by up to
    // 0.06 radians. This is the error the cascade has to learn to remove.
    f.detected = VRect(VPoint2D(face.centre.x + 0.07 * face.width * u(rng), face.centre.y + 0.07 * face.width * u(rng)),
                       face.width * std::exp(0.07 * u(rng)), 0.0, face.angle + 0.06 * u(rng));
    f.detected.height = f.detected.width;
    return f;
}

// Mean distance between points of equal index, in the units of the input. It needs at least one
// point, and b must have no fewer points than a.
double mean_error(const VPoint2DVec& a, const VPoint2DVec& b)
{
    double sum = 0.0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
    return sum / a.size();
}

VFaceDetection detection_of(const VRect& rect, double yaw_mean = 0.0)
{
    VFaceDetection d;
    d.rect = rect;
    d.yaw_mean = yaw_mean;
    return d;
}

} // namespace

TEST(VCascadedRegressionModel, TrainedCascadeHalvesTheLandmarkError)
{
    // The fixed seed serves both the training and the held-out faces, so changing the number of
    // draws in training also changes the faces tested.
    std::mt19937 rng(11);
    const VPoint2DVec templ(VPoint2DVec(std::vector<VPoint2DVec> {
        VPoint2DVec(VPoint2D(0.3, 0.35), VPoint2D(0.45, 0.35), VPoint2D(0.55, 0.35), VPoint2D(0.7, 0.35),
                    VPoint2D(0.5, 0.5)),
        VPoint2DVec(VPoint2D(0.4, 0.55), VPoint2D(0.6, 0.55), VPoint2D(0.35, 0.68), VPoint2D(0.5, 0.72),
                    VPoint2D(0.65, 0.68))}));
    ASSERT_EQ(templ.size(), 10);
    VCascadedRegressionModelFrontal model;
    model.patch_size = 48;
    model.rect_scale = 1.2;
    model.mean_shape = templ;

    // Training samples: the patch, the current points and the truth, in unit
    // patch coordinates.
    struct Sample {
        VImage patch;
        VPoint2DVec points, truth;
    };
    std::vector<Sample> samples;
    // Each sample starts from the mean shape placed in the perturbed rectangle, as a real fit
    // would, so the first stage learns from the errors it will meet.
    for (int k = 0; k < 200; ++k) {
        const Face f = synthetic_face(rng, templ, model.rect_scale);
        const auto state = model.init_average_face_points_from_face_detection(detection_of(f.detected));
        VTransform2DSim to_patch;
        Sample s;
        s.patch = model.extract_face_patch(f.detected, *state, f.image, &to_patch);
        s.points = to_patch * state->points;
        s.truth = to_patch * f.truth;
        for (int i = 0; i < 10; ++i) {
            // 48.0 is the model's patch_size set above, and the two must change together.
            s.points[i] = VPoint2D(s.points[i].x / 48.0, s.points[i].y / 48.0);
            s.truth[i] = VPoint2D(s.truth[i].x / 48.0, s.truth[i].y / 48.0);
        }
        samples.push_back(std::move(s));
    }
    // Stages are trained in turn. Each one learns the error left by the stages before it, so the
    // samples have to be moved on before the next stage starts.
    for (int stage = 0; stage < 3; ++stage) {
        auto features = std::make_shared<VPoseIndexedFeaturesSIFT>();
        // The features' patch size shrinks from 12 to 10 to 8, so later stages look closer around
        // each point.
        features->patch_size = 12 - 2 * stage;
        const int m = static_cast<int>(samples.size());
        // Samples are columns: 1280 feature values, which is ten points by 128, against 20 target
        // coordinates.
        VArray data(10 * 128, m), targets(20, m);
        for (int j = 0; j < m; ++j) {
            const auto fs = features->prepare_state(samples[j].patch, nullptr);
            const VArray x = features->compute_features(fs, samples[j].points, false);
            ASSERT_EQ(x.inq_no_elements(), 1280);
            for (int r = 0; r < 1280; ++r)
                data(r, j) = x(r);
            for (int i = 0; i < 10; ++i) {
                // The target is the step still missing from the current point to the truth. A
                // point at 0.45 with its truth at 0.50 gives 0.05.
                targets(2 * i, j) = samples[j].truth[i].x - samples[j].points[i].x;
                targets(2 * i + 1, j) = samples[j].truth[i].y - samples[j].points[i].y;
            }
        }
        auto regressor = std::make_shared<Regressor>();
        regressor->regularisation_value = 1e-3;
        ASSERT_TRUE(regressor->train(data, targets));
        for (int j = 0; j < m; ++j) {
            VCascadedRegressionResult state(samples[j].points);
            // The model holds just the stage in training, which therefore runs as stage 0 whatever
            // its place in the final cascade.
            model.features = {features};
            model.regressors = {regressor};
            model.run_stage(state, 0, features->prepare_state(samples[j].patch, nullptr));
            samples[j].points = state.points;
        }
        // Emptied so that the finished cascade can later be filled in order from the kept stages.
        model.features.clear();
        model.regressors.clear();
        // Kept for the model file below.
        static std::vector<std::shared_ptr<VPoseIndexedFeaturesSIFT>> all_features;
        // Static storage keeps the stages across loop passes. It also outlives the test, which is
        // why stage 0 clears both lists: a repeated run in the same process starts empty.
        static VRegressorList all_regressors;
        if (stage == 0) {
            all_features.clear();
            all_regressors.clear();
        }
        all_features.push_back(features);
        all_regressors.push_back(regressor);
        if (stage == 2) {
            for (int s = 0; s < 3; ++s) {
                model.features.push_back(all_features[static_cast<std::size_t>(s)]);
                model.regressors.push_back(all_regressors[static_cast<std::size_t>(s)]);
            }
        }
    }

    // Through the model file and its reader.
    QTemporaryDir dir;
    const QString path = dir.filePath("cascade.bin");
    write_model_file(path, model);
    // From here the model read from the file is used, so the accuracy check also covers the
    // written features and regressors.
    VCascadedRegressionModelFrontal read;
    {
        VFile file(vpath(path), VFile::binary_read);
        ASSERT_TRUE(read.read(file));
    }
    ASSERT_EQ(read.inq_num_stages(), 3);
    EXPECT_EQ(read.patch_size, 48u);
    EXPECT_EQ(read.rect_scale, 1.2);
    EXPECT_EQ(read.mean_shape, templ);
    EXPECT_TRUE(read.is_ten_point_model());

    double before = 0.0, after = 0.0;
    const int held_out = 40;
    for (int k = 0; k < held_out; ++k) {
        // The generator carries on from the training draws, so these faces are new to the cascade.
        const Face f = synthetic_face(rng, templ, read.rect_scale);
        const auto state = read.init_average_face_points_from_face_detection(detection_of(f.detected));
        before += mean_error(state->points, f.truth);
        fit_in_image(read, state, f.image, f.detected);
        after += mean_error(state->points, f.truth);
    }
    before /= held_out;
    after /= held_out;
    RecordProperty("mean_error_before", std::to_string(before));
    RecordProperty("mean_error_after", std::to_string(after));
    // The start must be more than 2 pixels off on average, or halving the error would prove
    // little.
    EXPECT_GT(before, 2.0);
    EXPECT_LT(after, 0.5 * before) << "before " << before << " after " << after;
}

TEST(VCascadedRegressionModel, MaxStagesLimitsTheStagesRun)
{
    const VCascadedRegressionModelFrontal model = shifting_model(4, 3, 0.01, 0.0);
    const VImage patch = grey_image(32, 32, 100);
    struct Case {
        int max_stages;
        double moved;
    };
    // Each stage adds 0.01 to x. A limit of 2 gives 0.02, one beyond the three stages gives 0.03,
    // and 0 leaves the points alone.
    for (const Case& c : {Case {2, 0.02}, Case {999, 0.03}, Case {0, 0.0}}) {
        auto state = std::make_shared<VCascadedRegressionResult>(model.mean_shape);
        model.fit(state, patch, c.max_stages);
        EXPECT_NEAR(state->points[1].x - model.mean_shape[1].x, c.moved, 1e-6) << c.max_stages;
    }
}

TEST(VCascadedRegressionModel, MultiYawChoosesAndMirrors)
{
    VCascadedRegressionModelMultiYaw model;
    // Assigns only the frontal part of the model. The profile part is filled below with another
    // mean shape and another direction of movement, so the result tells which cascade ran.
    static_cast<VCascadedRegressionModelFrontal&>(model) = shifting_model(4, 1, 0.01, 0.0);
    model.profile_mean_shape = unit_shape(4);
    for (int i = 0; i < 4; ++i)
        model.profile_mean_shape[i].x += 0.05;
    model.profile_features = {std::make_shared<VPoseIndexedFeaturesSIFT>()};
    model.profile_regressors = {shift(4, 512, 0.0, 0.02)};
    const VRect rect(VPoint2D(50, 50), 40, 40, 0.0);
    struct Case {
        double yaw;
        bool profile, mirrored;
    };
    // A yaw of 0.35 to either side still takes the frontal cascade, while 0.4 takes the profile
    // one. The single profile cascade serves both sides, with mirroring for negative yaw.
    const Case cases[] = {{0.4, true, false}, {-0.4, true, true}, {0.35, false, false}, {-0.35, false, false}};
    for (const Case& c : cases) {
        const auto state = model.init_average_face_points_from_face_detection(detection_of(rect, c.yaw));
        EXPECT_EQ(state->yaw, c.yaw);
        const VPoint2DVec& mean = c.profile ? model.profile_mean_shape : model.mean_shape;
        const VTransform2DSim unit_to_rect(VRect(1.0, 1.0), rect);
        // The start is not mirrored, even for negative yaw: it is the chosen mean shape placed in
        // the rectangle.
        EXPECT_NEAR(state->points[2].x, (unit_to_rect * mean)[2].x, 1e-9) << c.yaw;

        auto unit = std::make_shared<VCascadedRegressionResult>(mean);
        unit->yaw = c.yaw;
        model.fit(unit, grey_image(32, 32, 100), 999);
        const double dx = c.profile ? 0.0 : 0.01, dy = c.profile ? 0.02 : 0.0;
        // For the profile cascade, x of point 2 is about 0.567 + 0.05 = 0.617 and does not move.
        // At a yaw of -0.4 the fit hands back its mirror image, 1 - 0.617 = 0.383.
        const double x = mean[2].x + dx;
        EXPECT_NEAR(unit->points[2].x, c.mirrored ? 1.0 - x : x, 1e-6) << c.yaw;
        EXPECT_NEAR(unit->points[2].y, mean[2].y + dy, 1e-6) << c.yaw;
    }
    // The patch of a face turned the other way is mirrored.
    VImage image = grey_image(100, 100, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            *image.inq_ptr(y, x, 0) = 255;
    VCascadedRegressionResult left;
    left.yaw = -0.4;
    const VImage mirrored = model.extract_face_patch(rect, left, image, nullptr);
    left.yaw = 0.4;
    const VImage plain = model.extract_face_patch(rect, left, image, nullptr);
    // The rectangle spans x from 30 to 70, so column 2 of the 32-pixel patch lies near x = 32.5,
    // in the white half. Mirrored, the same column shows about x = 67.5, in the black half.
    EXPECT_GT(plain.inq(16, 2, 0), 200);
    EXPECT_LT(mirrored.inq(16, 2, 0), 50);
}

TEST(VCascadedRegressionModel, BlendedPredictionSkipsSmallWeights)
{
    // The second regressor moves y by 1000, so even a weight of 0.04 would add 40 and could not go
    // unnoticed.
    const VRegressorList r = {shift(2, 3, 1.0, 0.0), shift(2, 3, 0.0, 1000.0), shift(2, 3, 0.0, 1.0)};
    const VArray x = VArray::zeros_array(3, 1, 1);
    struct Case {
        std::vector<double> w;
        double ux, uy;
    };
    // A weight of 0.05 is still skipped and 0.06 counts. The remaining weights are not scaled up
    // to a sum of one: the first case gives 0.9, not 0.9 / 0.96. Without weights, the first
    // regressor is used in full.
    const Case cases[] = {{{0.9, 0.04, 0.06}, 0.9, 0.06}, {{1.0, 0.05, 0.0}, 1.0, 0.0}, {{}, 1.0, 0.0}};
    for (const Case& c : cases) {
        const VArray w = c.w.empty() ? VArray() : VArray(c.w);
        const VArray u = VCascadedRegressionModelBase::inq_blended_prediction(r, x, w);
        ASSERT_EQ(u.inq_no_elements(), 4);
        EXPECT_NEAR(u(0), c.ux, 1e-12);
        EXPECT_NEAR(u(1), c.uy, 1e-12);
    }
    // An updater without a shape model has no weights: R[0] alone.
    VCascadedRegressionModelUpdater updater;
    EXPECT_TRUE(updater.inq_view_weights(unit_shape(4)).is_empty());
    EXPECT_FALSE(updater.is_ten_point_model());
}

TEST(VCascadedRegressionModel, RefinerMovesOnlyItsGroup)
{
    VCascadedRegressionModelRefiner refiner;
    // The refiner's cascade has three points, and type 6 ties them to points 20 to 22 of the
    // 49-point shape.
    static_cast<VCascadedRegressionModelFrontal&>(refiner) = shifting_model(3, 1, 0.01, -0.01);
    refiner.refiner_type = 6;
    VPoint2DVec full(49);
    for (int i = 0; i < 49; ++i)
        full[i] = VPoint2D(0.3 + 0.01 * i, 0.4 + 0.005 * i);
    auto state = std::make_shared<VCascadedRegressionResult>(full);
    refiner.fit(state, grey_image(32, 32, 80), 999);
    for (int i = 0; i < 49; ++i) {
        const bool group = i >= 20 && i <= 22;
        EXPECT_NEAR(state->points[i].x, full[i].x + (group ? 0.01 : 0.0), 1e-6) << i;
        EXPECT_NEAR(state->points[i].y, full[i].y - (group ? 0.01 : 0.0), 1e-6) << i;
    }
    const VRect region = refiner.inq_face_rect(VCascadedRegressionResult(full));
    // The region is centred on the mean of the group's points and is square.
    EXPECT_NEAR(region.centre.x, (full[20].x + full[21].x + full[22].x) / 3.0, 1e-12);
    EXPECT_EQ(region.width, region.height);
    EXPECT_FALSE(refiner.is_ten_point_model());
    // The eyebrows have no region.
    refiner.refiner_type = 3;
    EXPECT_TRUE(refiner.inq_face_rect(VCascadedRegressionResult(full)).is_empty());
    ReportCapture capture;
    // A refiner gives no start from a detection: the result is not null but holds no points.
    EXPECT_EQ(refiner.init_average_face_points_from_face_detection(VFaceDetection())->points.size(), 0);
}

TEST(VCascadedRegressionModel, ForeignOrMismatchedStatesMoveNothing)
{
    const VCascadedRegressionModelFrontal model = shifting_model(4, 1, 0.01, 0.0);
    ReportCapture capture;
    // A state of another point count gives features of another length.
    VCascadedRegressionResult state(unit_shape(5));
    // Five points give 640 feature values where the regressor takes 512, so the stage has to leave
    // the state as it was.
    const auto fs = model.features[0]->prepare_state(grey_image(32, 32, 1), nullptr);
    model.run_stage(state, 0, fs);
    EXPECT_EQ(state.points, unit_shape(5));
    // An empty patch is reported and fits nothing.
    auto s = std::make_shared<VCascadedRegressionResult>(unit_shape(4));
    EXPECT_FALSE(model.fit(s, VImage(), 999));
    EXPECT_EQ(s->points, unit_shape(4));
}

// The extension hooks answer nothing for every kind, also when the model
// holds stages, and a model goes through its base's shared pointer.
TEST(VCascadedRegressionModel, ReservedHooksAreEmptyForEveryKind)
{
    // A model with two stages stands beside the empty ones, to show that the hooks do not depend
    // on what was loaded.
    auto loaded = std::make_shared<VCascadedRegressionModelFrontal>(shifting_model(4, 2, 0.01, 0.0));
    const std::pair<const char*, std::shared_ptr<VCascadedRegressionModelBase>> kinds[] = {
        {"frontal", loaded},
        {"frontal", std::make_shared<VCascadedRegressionModelFrontal>()},
        {"multi_yaw", std::make_shared<VCascadedRegressionModelMultiYaw>()},
        {"refiner", std::make_shared<VCascadedRegressionModelRefiner>()},
        {"updater", std::make_shared<VCascadedRegressionModelUpdater>()},
    };
    for (const auto& [name, model] : kinds) {
        SCOPED_TRACE(name);
        EXPECT_EQ(model->inq_type_name().to_std_string(), name);
        EXPECT_EQ(model->inq_reserved_handle_a(), nullptr);
        EXPECT_TRUE(model->inq_reserved_list().empty());
        EXPECT_EQ(model->inq_reserved_handle_b(), nullptr);
    }
    EXPECT_EQ(loaded->inq_num_stages(), 2);
}

TEST(VCascadedRegressionModel, InitialiserPoints)
{
    const VArray mask = VCascadedRegressionModelBase::inq_initialiser_point_mask();
    ASSERT_EQ(mask.inq_no_elements(), 49);
    double sum = 0.0;
    for (int i = 0; i < 49; ++i)
        sum += mask(i);
    EXPECT_EQ(sum, 10.0);
    // The mask has a one at each of the ten places that an initialiser fills in the 49-point
    // shape.
    EXPECT_EQ(mask(37), 1.0);
    VPoint2DVec ten(10);
    for (int k = 0; k < 10; ++k)
        ten[k] = VPoint2D(k, k);
    const VPoint2DVec expanded = VCascadedRegressionModelBase::expand_initialiser_points(ten);
    ASSERT_EQ(expanded.size(), 49);
    // The points keep their order but not their index: the tenth, with k = 9, lands at 40. Places
    // without a source, such as 1, are marked invalid.
    EXPECT_EQ(expanded[40].x, 9.0);
    EXPECT_TRUE(expanded[40].valid);
    EXPECT_FALSE(expanded[1].valid);
}

TEST(VCascadedRegressionModel, ModelFilesAreReadWhollyOrNotAtAll)
{
    QTemporaryDir dir;
    const VCascadedRegressionModelFrontal model = shifting_model(4, 2, 0.01, 0.0);
    const QString path = dir.filePath("model.bin");
    write_model_file(path, model);
    std::ifstream in(path.toStdString(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QString damaged = dir.filePath("damaged.bin");
    // The stream closes when the lambda returns, so the bytes are on file before the reader opens
    // it.
    const auto put = [&](const std::string& b) {
        std::ofstream out(damaged.toStdString(), std::ios::binary | std::ios::trunc);
        out.write(b.data(), static_cast<std::streamsize>(b.size()));
    };
    ReportCapture capture;
    // Cuts the file at every 97th byte, starting with an empty file and stopping short of the full
    // length, so every one of these reads has to fail.
    for (std::size_t len = 0; len < bytes.size(); len += 97) {
        put(bytes.substr(0, len));
        // The target differs from the file in both stage and point count, so a read that fails
        // halfway but has already replaced something would show.
        VCascadedRegressionModelFrontal target = shifting_model(3, 1, 0.0, 0.0);
        VFile file(vpath(damaged), VFile::binary_read);
        EXPECT_FALSE(target.read(file)) << len;
        EXPECT_EQ(target.inq_num_stages(), 1) << len;
        EXPECT_EQ(target.mean_shape.size(), 3) << len;
    }
    std::mt19937 rng(4);
    // One flipped bit may still leave a readable file, for instance with a slightly different
    // number, so neither outcome is asserted. A model that does load must get through a fit on its
    // own mean shape.
    for (int trial = 0; trial < 200; ++trial) {
        std::string flipped = bytes;
        const std::size_t at = rng() % bytes.size();
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (rng() % 8)));
        put(flipped);
        VCascadedRegressionModelFrontal target;
        VFile file(vpath(damaged), VFile::binary_read);
        if (target.read(file)) {
            auto state = std::make_shared<VCascadedRegressionResult>(target.mean_shape);
            target.fit(state, grey_image(32, 32, 9), 999);
        }
    }
    // Features of another length than the regressor's input are refused.
    VCascadedRegressionModelFrontal wrong = shifting_model(4, 2, 0.01, 0.0);
    // The second stage takes 100 inputs, while four points give 512. The first stage is sound, yet
    // the whole file is refused and the target keeps no stage.
    wrong.regressors[1] = shift(4, 100, 0.0, 0.0);
    write_model_file(damaged, wrong);
    VCascadedRegressionModelFrontal target;
    VFile file(vpath(damaged), VFile::binary_read);
    EXPECT_FALSE(target.read(file));
    EXPECT_EQ(target.inq_num_stages(), 0);
}

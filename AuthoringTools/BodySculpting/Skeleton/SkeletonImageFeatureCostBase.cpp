/*
 * Scores how well image points fit the joints of a skeleton, by colour and by a learned
 * classifier, and gathers, trains on and cross-validates the examples for that classifier. For
 * colour, set_image stores the photograph, set_skeleton fits a mixture to pixels around known
 * joints, and inq_colour_score reads it. For appearance, inq_joint_features cuts a patch along the
 * bone to the joint's parent and runs the descriptor on it, for training and scoring alike. Joint
 * classes leave out forehead and chin, so class c is joint c + 2, and its null class is
 * no_joint_classes + c. Collecting training examples replaces the current image.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonImageFeatureCostBase.h"

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VRandomGenerator.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"
#include "Vision/OrvixVisionLib/Transforms/VLayerWarp.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Project files, masks and training skeletons must have exactly this many joints; a skeleton with
// another count gives no examples.
constexpr int joint_count = 16;
constexpr double pi = 3.14159265358979323846;

// The optimiser parameters and the XML configuration share these names in this order, so a changed
// name no longer matches configurations already saved.
const char* const factor_names[3] = {
    "region_size_face_length_factor_chest_pelvis",
    "region_size_face_length_factor_shoulder_hip",
    "region_size_face_length_factor_elbow_wrist_knee_ankle",
};

// The joint's first parent (the first end of the first bone ending at it),
// or -1 when it has none or the skeleton has no such joint.
int first_parent(const Skeleton& skeleton, int joint)
{
    // Callers look up the parent before they check the joint class, so a joint out of range has to
    // end here as -1 and not reach inq_vertex.
    if (joint < 0 || joint >= skeleton.inq_no_vertices())
        return -1;
    const std::vector<std::int32_t> parents = skeleton.inq_vertex(static_cast<unsigned>(joint))->inq_parent_indices();
    return parents.empty() ? -1 : parents.front();
}

// The first n columns of every array in `arrays` that `keep` accepts, side
// by side, and their class numbers as a row.
template <class Keep>
void join_columns(const std::vector<VArray>& arrays, Keep keep, VArray& features, VArray& labels)
{
    // Two passes: the first counts the accepted columns so that the output can be allocated once,
    // the second copies them. keep is therefore asked twice about a column and must give the same
    // answer both times. The arrays with accepted columns must have equal row counts, since one
    // value of rows serves them all.
    int rows = 0;
    int count = 0;
    for (int c = 0; c < static_cast<int>(arrays.size()); ++c)
        for (int col = 0; col < arrays[c].inq_no_cols(); ++col)
            if (keep(c, col)) {
                rows = arrays[c].inq_no_rows();
                ++count;
            }
    features = VArray();
    labels = VArray();
    // Both outputs stay empty when nothing is accepted, which is how callers recognise that there
    // is nothing to train on.
    if (count == 0)
        return;
    features = VArray::zeros_array(rows, count, 1);
    labels = VArray::zeros_array(1, count, 1);
    int k = 0;
    for (int c = 0; c < static_cast<int>(arrays.size()); ++c)
        for (int col = 0; col < arrays[c].inq_no_cols(); ++col)
            if (keep(c, col)) {
                for (int r = 0; r < rows; ++r)
                    features(r, k) = arrays[c](r, col);
                // The label is the index of the array the column came from, so the order of the
                // arrays defines the class numbers the classifier learns.
                labels(0, k) = c;
                ++k;
            }
}

VArray column_of(const VArray& array, int col)
{
    // Copies one example out as an N x 1 array, the form in which inq_class_probability is given
    // held-out examples.
    VArray column(array.inq_no_rows(), 1);
    for (int r = 0; r < array.inq_no_rows(); ++r)
        column(r) = array(r, col);
    return column;
}

void set_column(VArray& array, int col, const VArray& column)
{
    // A column of the wrong length, including the empty array that inq_joint_features returns on
    // failure, is skipped, and the target column keeps its earlier values.
    if (column.inq_no_elements() != array.inq_no_rows())
        return;
    for (int r = 0; r < array.inq_no_rows(); ++r)
        array(r, col) = column(r);
}

} // namespace

// The factors start at 1, so square patches have the side of one face length until a configuration
// or the optimiser sets other values.
SkeletonImageFeatureCostBase::SkeletonImageFeatureCostBase(const VImage& image_in)
    : region_size_factors(VArray::ones_array(1, no_joint_classes, 1))
{
    set_image(image_in);
}

// Defined where Skeleton is a complete type, which deleting the owned training skeletons requires.
SkeletonImageFeatureCostBase::~SkeletonImageFeatureCostBase() = default;

// ---- the learnable component ----------------------------------------------------------

bool SkeletonImageFeatureCostBase::update_fom_opt_parameters()
{
    // With fewer than the four parameters laid out by init_opt_parameters, the present settings
    // stay in force and the call still succeeds.
    if (opt_parameters.size() < 4)
        return true;
    // The slots are read by position: 0 to 2 are the three group factors and 3 is the number of
    // null examples, the order in which init_opt_parameters fills them.
    double factors[3] = {1.0, 1.0, 1.0};
    for (int i = 0; i < 3; ++i)
        opt_parameters[static_cast<std::size_t>(i)].GetValue(factors[i]);
    set_region_size_factors(factors[0], factors[1], factors[2]);
    int null_examples = 1;
    opt_parameters[3].GetValue(null_examples);
    no_null_examples = null_examples;
    return true;
}

bool SkeletonImageFeatureCostBase::init_opt_parameters()
{
    // The list only grows here, so parameters stored after the first four keep their places.
    if (opt_parameters.size() < 4)
        opt_parameters.resize(4);
    opt_parameters[0].SetRange(factor_names[0], 1.0, 3.0, 0.5);
    opt_parameters[1].SetRange(factor_names[1], 0.5, 3.0, 0.5);
    opt_parameters[2].SetRange(factor_names[2], 0.5, 2.0, 0.5);
    opt_parameters[3].SetRange("no_null_examples", 1.0, 21.0, 5.0);
    return true;
}

VXmlNode SkeletonImageFeatureCostBase::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "optimise_image_descriptors_config");
    node.add_property("number_of_folds", static_cast<int>(number_of_folds));
    node.add_property("results_directory", output_folder);
    // Chest, left shoulder and left elbow stand for their groups.
    for (int i = 0; i < 3; ++i)
        node.add_property(factor_names[i], region_size_factors(i));
    node.add_property("no_null_examples", static_cast<int>(no_null_examples));
    return node;
}

VXmlNode SkeletonImageFeatureCostBase::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    return VXmlNode(doc, "SkeletonImagefeatureCostBaseParams");
}

bool SkeletonImageFeatureCostBase::read_config_from_xml(const VXmlNode& node)
{
    int folds = number_of_folds;
    if (node.inq_prop_val("number_of_folds", folds))
        number_of_folds = folds;
    node.inq_prop_val("results_directory", output_folder);
    // Starting from the current values means that a property absent from the node leaves its
    // setting unchanged. The three values are then spread over their whole groups again by
    // set_region_size_factors.
    double factors[3] = {region_size_factors(0), region_size_factors(1), region_size_factors(2)};
    for (int i = 0; i < 3; ++i)
        node.inq_prop_val(factor_names[i], factors[i]);
    set_region_size_factors(factors[0], factors[1], factors[2]);
    int null_examples = no_null_examples;
    if (node.inq_prop_val("no_null_examples", null_examples))
        no_null_examples = null_examples;
    return true;
}

// ---- set-up -------------------------------------------------------------------------------

void SkeletonImageFeatureCostBase::set_region_size_factors(double a, double b, double c)
{
    // Factor a goes to chest and pelvis, b to shoulders and hips, c to elbows, wrists, knees and
    // ankles. The null entries only pad the shorter first row and are skipped below; the lower
    // limbs have a list of their own because a row holds four names.
    static const char* const groups[3][4] = {
        {"chest", "pelvis", nullptr, nullptr},
        {"left_shoulder", "right_shoulder", "left_hip", "right_hip"},
        {"left_elbow", "left_wrist", "right_elbow", "right_wrist"},
    };
    static const char* const lower_limbs[4] = {"left_knee", "left_ankle", "right_knee", "right_ankle"};
    const VStringVector names = standard_joint_names();
    const double values[3] = {a, b, c};
    auto set_factor = [&](const char* name, double value) {
        // Subtracting 2 turns a joint index into a joint class: the joint at index 5 has its
        // factor at 3. A name whose result falls outside the classes is ignored.
        const int index = names.inq_index(VString(name)) - 2;
        if (index >= 0 && index < no_joint_classes)
            region_size_factors(index) = value;
    };
    for (int g = 0; g < 3; ++g)
        for (const char* name : groups[g])
            if (name)
                set_factor(name, values[g]);
    for (const char* name : lower_limbs)
        set_factor(name, c);
}

void SkeletonImageFeatureCostBase::set_image(const VImage& image_in)
{
    // The original is kept for the colour samples and a grey copy for the patches, because
    // resample_patch accepts only a single layer. The colour model is not touched, so it still
    // describes the earlier photograph until set_skeleton runs again.
    image = image_in;
    image_matrix = image.is_empty() ? VImage() : image.inq_gray();
}

VArray SkeletonImageFeatureCostBase::colour_patch_samples(const VPoint2D& point) const
{
    const VImage patch = image.inq_sub_image(VRect(point, colour_patch_size, colour_patch_size, 0.0));
    const int layers = patch.inq_no_layers();
    const int pixels = patch.inq_no_rows() * patch.inq_no_cols();
    // Only one-layer and three-layer patches can be turned into samples; others give an empty
    // array, which callers treat as no samples.
    if (patch.is_empty() || pixels == 0 || (layers != 1 && layers != 3))
        return VArray();
    VArray samples(3, pixels);
    for (int r = 0; r < patch.inq_no_rows(); ++r)
        for (int c = 0; c < patch.inq_no_cols(); ++c)
            for (int k = 0; k < 3; ++k)
                samples(k, c + r * patch.inq_no_cols()) = patch.inq(r, c, layers == 3 ? k : 0);
    // Each column is one pixel, stored row by row: in a patch 5 columns wide, row 2, column 3 goes
    // to column 13. A grey pixel has its value repeated in all three rows, so the colour model
    // sees three dimensions either way.
    return samples;
}

void SkeletonImageFeatureCostBase::set_skeleton(const Skeleton& skeleton)
{
    const int n = skeleton.inq_no_vertices();
    // The middle of the face is sampled below from joints 0 and 1, so both must exist.
    if (n < 2 || image.is_empty()) {
        report_diagnostic("SkeletonImageFeatureCostBase::set_skeleton -- needs a photograph and a skeleton with "
                          "forehead and chin\n");
        return;
    }
    VArray samples;
    auto add = [&samples](const VArray& patch) {
        if (patch.is_empty())
            return;
        if (samples.is_empty())
            samples = patch;
        else
            samples.concat_right(patch);
    };
    for (int i = 1; i < n; ++i) {
        const SkeletonVertex* joint = skeleton.inq_vertex(static_cast<unsigned>(i));
        // A joint that can be moved but has not been pinned may not lie on the body yet, so its
        // surroundings are left out. The loop starts at the chin; the face contributes through its
        // midpoint further down.
        if (joint->inq_pinned_flag() || !joint->inq_moveable_flag())
            add(colour_patch_samples(joint->inq_position()));
    }
    add(colour_patch_samples(skeleton.inq_vertex_position(1u) * 0.5 + skeleton.inq_vertex_position(0u) * 0.5));
    // Returning here, as with the check at the top, keeps whichever colour model was held before.
    if (samples.inq_no_cols() < 2) {
        report_diagnostic("SkeletonImageFeatureCostBase::set_skeleton -- no colour samples\n");
        return;
    }
    // The new model is fitted aside and installed afterwards, so the old one stays in place during
    // the fit.
    auto model = std::make_unique<VProbModelMixGauss>();
    model->fit_em(samples, 2, VProbModelMVarGauss::full);
    colour_model = std::move(model);
}

// ---- scores and patches ------------------------------------------------------------------

double SkeletonImageFeatureCostBase::inq_colour_score(const VPoint2D& point) const
{
    if (!colour_model) {
        report_diagnostic("SkeletonImageFeatureCostBase::inq_colour_score -- no colour model is set\n");
        return 0.0;
    }
    const VArray samples = colour_patch_samples(point);
    // A very low but finite value stands for no usable samples, so that such a point still
    // compares as worse than ordinary scores.
    if (samples.is_empty())
        return -1.0e30;
    const VArray log_probs = colour_model->inq_log_prob(samples);
    const int n = log_probs.inq_no_elements();
    if (n == 0)
        return -1.0e30;
    // log(mean(exp(l))) taken about the largest term, so that pixels far from
    // every colour still give a finite score.
    double top = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i)
        top = std::max(top, log_probs(i));
    if (!std::isfinite(top))
        return -1.0e30;
    // With log probabilities -1000 and -1001, exp of either would underflow to 0. Relative to the
    // top of -1000 the terms are 1 and 0.368, their mean is 0.684, and the score is -1000 - 0.38 =
    // -1000.38.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::exp(log_probs(i) - top);
    return top + std::log(sum / n);
}

bool SkeletonImageFeatureCostBase::is_inside_image(const VPoint2D& point) const
{
    return point.x >= 0.0 && point.x < image.inq_no_cols() && point.y > 0.0 && point.y < image.inq_no_rows();
}

VArray SkeletonImageFeatureCostBase::resample_patch(const VPoint2D& centre, double width, double height, double angle,
                                                    int rows, int cols) const
{
    // The zero patch already has the requested size and is what a caller gets for unusable input.
    // The negated comparisons also catch NaN, and a point lying exactly on its parent arrives with
    // width 0 and ends here too.
    VArray patch = VArray::zeros_array(rows, cols, 1);
    if (image_matrix.is_empty() || image_matrix.inq_no_layers() != 1 || rows <= 0 || cols <= 0 || !(width > 0.0) ||
        !(height > 0.0) || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(angle) ||
        !std::isfinite(centre.x) || !std::isfinite(centre.y))
        return patch;
    // The similarity that takes the source rectangle's corners onto the
    // patch's, as a 2 x 3 matrix from the images of three points.
    const VTransform2DSim t(VRect(centre, width, height, angle), VRect(cols, rows));
    const VPoint2D o = t.apply(VPoint2D(0.0, 0.0));
    const VPoint2D ex = t.apply(VPoint2D(1.0, 0.0)) - o;
    const VPoint2D ey = t.apply(VPoint2D(0.0, 1.0)) - o;
    // Row by row, the matrix holds the images of the unit steps in x and y and then the image of
    // the origin. Subtracting o from the transformed unit points leaves only rotation and scale in
    // the first two columns.
    const double m[6] = {ex.x, ey.x, o.x, ex.y, ey.y, o.y};
    const VImage out = VLayerWarp::warp_affine(image_matrix, m, rows, cols);
    if (out.inq_no_rows() != rows || out.inq_no_cols() != cols)
        return patch;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            patch(r, c) = out.inq(r, c);
    return patch;
}

VArray SkeletonImageFeatureCostBase::inq_bone_patch(const VPoint2D& point, int joint_class,
                                                    const Skeleton& skeleton) const
{
    if (!descriptor) {
        report_diagnostic("SkeletonImageFeatureCostBase::inq_bone_patch -- no descriptor is set\n");
        return VArray();
    }
    const int parent = first_parent(skeleton, joint_class + 2);
    // The class is checked as well as the parent, because class -1 would mean joint 1, which can
    // exist in the skeleton.
    if (joint_class < 0 || joint_class >= no_joint_classes || parent < 0) {
        report_diagnostic("SkeletonImageFeatureCostBase::inq_bone_patch -- joint class %d has no parent joint\n",
                          joint_class);
        return VArray();
    }
    const int width = descriptor->inq_region_width();
    const int height = descriptor->inq_region_height();
    // The bone runs along the patch's columns: region height columns, region
    // width rows, also for the zero patch of a point outside the image.
    if (!is_inside_image(point) || width <= 0 || height <= 0)
        return VArray::zeros_array(std::max(width, 0), std::max(height, 0), 1);
    const VPoint2D q = skeleton.inq_vertex_position(static_cast<unsigned>(parent));
    const double d = point.inq_dist(q);
    const double angle = std::atan2(q.y - point.y, q.x - point.x);
    const VPoint2D centre = point * 0.5 + q * 0.5;
    // The rectangle is centred on the bone's midpoint and twice its length, so the bone fills the
    // middle half of the columns. For a region 64 wide and 128 high and a bone of 50 pixels, a
    // source area of 100 by 50 becomes 64 rows by 128 columns. Width and height are swapped on
    // purpose in the last two arguments.
    return resample_patch(centre, 2.0 * d, 2.0 * d * width / height, angle, width, height);
}

VArray SkeletonImageFeatureCostBase::square_patch(const VPoint2D& point, int joint_class, const Skeleton& skeleton,
                                                  bool turned, const char* method) const
{
    if (!descriptor) {
        report_diagnostic("%s -- no descriptor is set\n", method);
        return VArray();
    }
    const int parent = first_parent(skeleton, joint_class + 2);
    if (joint_class < 0 || joint_class >= no_joint_classes || parent < 0) {
        report_diagnostic("%s -- joint class %d has no parent joint\n", method, joint_class);
        return VArray();
    }
    const int width = descriptor->inq_region_width();
    const int height = descriptor->inq_region_height();
    if (width <= 0 || height <= 0)
        return VArray();
    // Only the turned patch is blanked for a point outside the image; the upright one is resampled
    // wherever the point lies.
    if (turned && !is_inside_image(point))
        return VArray::zeros_array(height, width, 1);
    // The side follows the size of the person in the photograph: with 60 pixels from forehead to
    // chin and a factor of 1.5, the square measures 90 pixels.
    const double side = skeleton.inq_vertex_position(0u).inq_dist(skeleton.inq_vertex_position(1u)) *
                        region_size_factors(joint_class);
    const VPoint2D q = skeleton.inq_vertex_position(static_cast<unsigned>(parent));
    const double angle = turned ? std::atan2(q.y - point.y, q.x - point.x) : 0.0;
    return resample_patch(point, side, side, angle, height, width);
}

VArray SkeletonImageFeatureCostBase::inq_joint_patch(const VPoint2D& point, int joint_class,
                                                     const Skeleton& skeleton) const
{
    return square_patch(point, joint_class, skeleton, true, "SkeletonImageFeatureCostBase::inq_joint_patch");
}

VArray SkeletonImageFeatureCostBase::inq_axis_patch(const VPoint2D& point, int joint_class,
                                                    const Skeleton& skeleton) const
{
    return square_patch(point, joint_class, skeleton, false, "SkeletonImageFeatureCostBase::inq_axis_patch");
}

VArray SkeletonImageFeatureCostBase::inq_joint_features(const VPoint2D& point, int joint_class,
                                                        const Skeleton& skeleton) const
{
    const VArray patch = inq_bone_patch(point, joint_class, skeleton);
    // An empty patch also covers the missing descriptor, which inq_bone_patch has already
    // reported, so the descriptor can be used below without another check.
    if (patch.is_empty())
        return VArray();
    return descriptor->compute(patch);
}

double SkeletonImageFeatureCostBase::inq_joint_probability(const VPoint2D& point, int joint_class,
                                                           const Skeleton& skeleton) const
{
    const VArray features = inq_joint_features(point, joint_class, skeleton);
    // Without features the point gets probability 0 and the classifier is not consulted.
    if (features.is_empty())
        return 0.0;
    return inq_class_probability(features, joint_class);
}

// ---- training examples -------------------------------------------------------------------

void SkeletonImageFeatureCostBase::append_example(VImage&& example_image, std::unique_ptr<Skeleton> skeleton,
                                                  VArray mask)
{
    // A nonzero mask entry excludes that joint from the examples. A mask of the wrong length is
    // replaced by one that excludes nothing.
    if (mask.inq_no_elements() != joint_count)
        mask = VArray::zeros_array(joint_count, 1, 1);
    if (skeleton) {
        const int n = std::min(skeleton->inq_no_vertices(), joint_count);
        for (int i = 0; i < n; ++i) {
            const VPoint2D p = skeleton->inq_vertex_position(static_cast<unsigned>(i));
            // Joints outside the photograph are excluded on top of those the caller masked: in an
            // image 640 wide, x = 639.5 is kept and x = 640 is masked. This has to happen before
            // the image is moved away below.
            if (p.x < 0.0 || p.x >= example_image.inq_no_cols() || p.y < 0.0 || p.y >= example_image.inq_no_rows())
                mask(i) = 1.0;
        }
    }
    // The three lists grow together, and one index addresses an image, its skeleton and its mask.
    // A null skeleton is stored as well, to keep them in step.
    training_images.push_back(std::move(example_image));
    training_skeletons.push_back(std::move(skeleton));
    joint_masks.push_back(std::move(mask));
}

bool SkeletonImageFeatureCostBase::load_body_model_projects()
{
    const char* method = "SkeletonImageFeatureCostBase::load_body_model_projects";
    const VString folder = "bodymodelprojects";
    const std::vector<VString> names = list_file_names(folder, "*.bin");
    const int n = static_cast<int>(names.size());
    bool all_read = true;
    for (int i = 0; i < n; ++i) {
        report_message("Processing image %d of %d\n", i + 1, n);
        const VString path = folder + "/" + names[static_cast<std::size_t>(i)];
        try {
            VFile file(path, VFile::binary_read);
            VImage example_image;
            int count = 0;
            // The record is read in order: image, joint count, then the positions. The chain stops
            // at the first failure, so count is compared only after it has been read.
            bool ok = file.read(example_image) && !example_image.is_empty() && file.read(count) && count == joint_count;
            VPoint2DVec points;
            for (int j = 0; ok && j < joint_count; ++j) {
                VPoint2D p;
                ok = file.read(p);
                points.append_point(p);
            }
            if (!ok) {
                report_diagnostic("%s -- %s does not hold an image and %d joint positions\n", method, path.c_str(),
                                  joint_count);
                // A bad file is reported and passed over while the others still load, so a false
                // result can come with examples added. An empty folder gives true.
                all_read = false;
                continue;
            }
            append_example(std::move(example_image), std::make_unique<Skeleton>(Skeleton::build_from_points(points)),
                           VArray::zeros_array(joint_count, 1, 1));
        } catch (const VException&) {
            report_diagnostic("%s -- cannot open %s\n", method, path.c_str());
            all_read = false;
        }
    }
    return all_read;
}

bool SkeletonImageFeatureCostBase::is_valid_column(int joint_class, int column) const
{
    if (joint_class < 0 || joint_class >= no_classes || column < 0)
        return false;
    // A joint class has one column per example, a null class no_null_examples of them: with 5 null
    // examples, column 12 belongs to example 2. The setting must therefore be the same as when the
    // columns were collected. The lower bound of 1 avoids division by zero.
    const int example = joint_class < no_joint_classes ? column : column / std::max(no_null_examples, 1);
    if (example >= static_cast<int>(training_skeletons.size()))
        return false;
    const Skeleton* skeleton = training_skeletons[static_cast<std::size_t>(example)].get();
    if (!skeleton || skeleton->inq_no_vertices() != joint_count)
        return false;
    // The remainder maps a null class back to its joint, so masking a joint removes both its
    // positive and its null columns.
    return joint_masks[static_cast<std::size_t>(example)](joint_class % no_joint_classes + 2) == 0.0;
}

std::vector<VArray> SkeletonImageFeatureCostBase::collect(bool with_null_examples)
{
    if (!descriptor) {
        report_diagnostic("SkeletonImageFeatureCostBase::collect_examples -- no descriptor is set\n");
        return {};
    }
    const int length = descriptor->inq_descriptor_length();
    const int n = inq_no_examples();
    const int nulls = std::max(no_null_examples, 0);
    std::vector<VArray> examples;
    // Columns are reserved for skipped examples and masked joints too and stay zero, so that a
    // column number always leads back to its example; is_valid_column sorts them out later.
    for (int c = 0; c < no_joint_classes; ++c)
        examples.push_back(VArray::zeros_array(length, n, 1));
    if (with_null_examples)
        for (int c = 0; c < no_joint_classes; ++c)
            examples.push_back(VArray::zeros_array(length, n * nulls, 1));

    VRandomGenerator& generator = VRandomGenerator::instance();
    for (int i = 0; i < n; ++i) {
        const Skeleton* skeleton = training_skeletons[static_cast<std::size_t>(i)].get();
        // Only standard skeletons give examples.
        if (!skeleton || skeleton->inq_no_vertices() != joint_count)
            continue;
        set_image(training_images[static_cast<std::size_t>(i)]);
        const VArray& mask = joint_masks[static_cast<std::size_t>(i)];
        for (int j = 0; j < no_joint_classes; ++j) {
            if (mask(j + 2) != 0.0)
                continue;
            const VPoint2D joint = skeleton->inq_vertex_position(static_cast<unsigned>(j + 2));
            set_column(examples[static_cast<std::size_t>(j)], i, inq_joint_features(joint, j, *skeleton));
            const int parent = first_parent(*skeleton, j + 2);
            if (!with_null_examples || parent < 0)
                continue;
            // Null points around the parent joint: turned away from the
            // joint's direction and at about its distance.
            const VPoint2D q = skeleton->inq_vertex_position(static_cast<unsigned>(parent));
            const double d = joint.inq_dist(q);
            const double a = std::atan2(joint.y - q.y, joint.x - q.x);
            for (int k = 0; k < nulls; ++k) {
                const double g = generator.normal();
                const double h = generator.normal();
                // g turns the direction by 270 degrees per unit and h changes the distance by 40
                // percent per unit. For d = 100, g = 0.2 and h = -0.5 give a point turned by 54
                // degrees at distance 80.
                const double b = a + 1.5 * pi * g;
                const double r = (1.0 + 0.4 * h) * d;
                const VPoint2D p = q + VPoint2D(std::cos(b), std::sin(b)) * r;
                // Example i owns the block of columns starting at i * nulls, the layout
                // is_valid_column undoes: with 5 null examples, i = 2 and k = 2 give column 12.
                // The patch runs from the null point to the same parent, so it is aligned like a
                // positive one.
                set_column(examples[static_cast<std::size_t>(no_joint_classes + j)], i * nulls + k,
                           inq_joint_features(p, j, *skeleton));
            }
        }
    }
    return examples;
}

std::vector<VArray> SkeletonImageFeatureCostBase::collect_examples()
{
    return collect(true);
}

std::vector<VArray> SkeletonImageFeatureCostBase::collect_positive_examples()
{
    return collect(false);
}

double SkeletonImageFeatureCostBase::cross_validate(const std::vector<VArray>& examples, double& positive_accuracy,
                                                    double& negative_accuracy)
{
    const char* method = "SkeletonImageFeatureCostBase::cross_validate";
    positive_accuracy = 0.0;
    negative_accuracy = 0.0;
    const int folds = number_of_folds;
    if (folds < 1 || examples.empty()) {
        report_diagnostic("%s -- needs examples and at least one fold\n", method);
        return 0.0;
    }
    // Each class's valid columns in shuffled order, and the fold of each.
    const int classes = static_cast<int>(examples.size());
    std::vector<std::vector<int>> fold_of(static_cast<std::size_t>(classes));
    for (int c = 0; c < classes; ++c) {
        std::vector<int> valid;
        for (int col = 0; col < examples[static_cast<std::size_t>(c)].inq_no_cols(); ++col)
            if (is_valid_column(c, col))
                valid.push_back(col);
        const int n = static_cast<int>(valid.size());
        std::vector<int>& fold = fold_of[static_cast<std::size_t>(c)];
        // Fold -1 marks invalid columns, which are then used neither for training nor for testing.
        fold.assign(static_cast<std::size_t>(examples[static_cast<std::size_t>(c)].inq_no_cols()), -1);
        if (n == 0)
            continue;
        const VRandPerm permutation(n);
        for (int f = 0; f < folds; ++f) {
            // Each fold takes a run of the shuffled order, and the next starts right after it. For
            // n = 10 and 3 folds the runs are 0 to 2, 3 to 6 and 7 to 9. With fewer columns than
            // folds some runs are empty. The product is formed in long long so that it cannot
            // overflow an int.
            const int first = static_cast<int>((static_cast<long long>(f) * (n + 1)) / folds);
            const int last = f == folds - 1 ? n - 1
                                            : std::min(n - 1, static_cast<int>((static_cast<long long>(f + 1) * (n + 1)) /
                                                                               folds) - 1);
            for (int p = first; p <= last; ++p)
                fold[static_cast<std::size_t>(valid[static_cast<std::size_t>(permutation.inq(p))])] = f;
        }
    }

    double positive_sum = 0.0;
    double negative_sum = 0.0;
    int positive_count = 0;
    int negative_count = 0;
    for (int f = 0; f < folds; ++f) {
        VArray features;
        VArray labels;
        join_columns(
            examples,
            [&](int c, int col) {
                const int fold = fold_of[static_cast<std::size_t>(c)][static_cast<std::size_t>(col)];
                return fold >= 0 && fold != f;
            },
            features, labels);
        // With a single fold there is nothing left to train on, so the fold is skipped and the
        // counts stay 0.
        if (features.is_empty())
            continue;
        train_classifier(features, labels);
        for (int c = 0; c < classes; ++c)
            for (int col = 0; col < examples[static_cast<std::size_t>(c)].inq_no_cols(); ++col) {
                if (fold_of[static_cast<std::size_t>(c)][static_cast<std::size_t>(col)] != f)
                    continue;
                const VArray column = column_of(examples[static_cast<std::size_t>(c)], col);
                if (c < no_joint_classes) {
                    positive_sum += inq_class_probability(column, c);
                    ++positive_count;
                } else {
                    // For a null example the right answer is a low probability for its joint, so
                    // the complement is counted as accuracy.
                    negative_sum += 1.0 - inq_class_probability(column, c - no_joint_classes);
                    ++negative_count;
                }
            }
    }
    if (positive_count + negative_count == 0) {
        report_diagnostic("%s -- no valid examples to test\n", method);
        return 0.0;
    }
    positive_accuracy = positive_count > 0 ? positive_sum / positive_count : 0.0;
    negative_accuracy = negative_count > 0 ? negative_sum / negative_count : 0.0;
    // This mean weighs every tested example equally, so the more numerous null examples dominate
    // it: 10 positives at 0.8 and 50 nulls at 0.5 give 33 / 60 = 0.55.
    return (positive_sum + negative_sum) / (positive_count + negative_count);
}

bool SkeletonImageFeatureCostBase::train()
{
    // Training on all examples happens only with exactly one fold; with more, evaluate trains a
    // classifier per fold and this call does nothing.
    if (number_of_folds != 1)
        return true;
    const std::vector<VArray> examples = collect_examples();
    VArray features;
    VArray labels;
    join_columns(examples, [this](int c, int col) { return is_valid_column(c, col); }, features, labels);
    if (features.is_empty()) {
        report_diagnostic("SkeletonImageFeatureCostBase::train -- no valid examples\n");
        return false;
    }
    return train_classifier(features, labels);
}

VPipelineResults SkeletonImageFeatureCostBase::evaluate()
{
    // One fold or none leaves no held-out examples, so the result is 0 without collecting
    // anything.
    if (number_of_folds <= 1)
        return VPipelineResults(0.0);
    const std::vector<VArray> examples = collect_examples();
    double positive = 0.0;
    double negative = 0.0;
    cross_validate(examples, positive, negative);
    // The score uses the two separate accuracies and not the mean cross_validate returns, so the
    // number of null examples does not shift the balance: accuracies of 0.8 and 0.5 give 0.6 +
    // 0.125 = 0.725.
    VPipelineResults result(0.75 * positive + 0.25 * negative);
    result.add_value(positive, "Positive example accuracy");
    result.add_value(negative, "Negative example accuracy");
    return result;
}

} // namespace BodySculpting

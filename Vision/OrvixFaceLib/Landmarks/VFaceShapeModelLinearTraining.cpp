// Building linear face shape models and error models from annotated image sets.
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/FaceRect.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// Trains a linear shape or error model from landmark annotations. The error kinds go through
// build_error_model, which measures a face finder's misfit; the shape kinds go through
// build_from_set, which aligns the shapes in repeated passes and hands raw sums to
// finalise_statistics. Both routes end in decompose, which yields modes and eigenvalues. State
// travels in members: kind and no_training must be set before a builder runs, and during a shape
// build mean and covariance hold sums, with valid_counts and pair_counts as their divisors, until
// finalise_statistics turns them into statistics. That step must therefore run once per set of
// sums.
const VString point_prefix("point");

// The unit square about the origin and the unit rectangle from the origin.
VRect unit_square() { return VRect(VPoint2D(0.0, 0.0), 1.0, 1.0, 0.0); }
VRect unit_rect() { return VRect(VPoint2D(0.5, 0.5), 1.0, 1.0, 0.0); }

// A box of zero width or height cannot fix a scale, so callers test this before building a
// similarity from the box.
bool has_box(const VRect& box) { return box.width != 0.0 && box.height != 0.0 && box.centre.valid; }

// The highest landmark stands for the whole layout: an image that lacks just point_77 is handled
// as a 49-point one.
bool image_has_77_points(const VAnnotatedImage& image)
{
    return !image.inq_annotations(VString("point_77")).empty();
}

// One answer for the whole set. build_error_model and create_and_complete_points read all their
// images by it, while build_from_set asks image by image.
bool set_has_77_points(const VAnnotatedImageSet& set)
{
    return set.inq_annotation_info(VString("point_77")) != nullptr;
}

// The coordinate vector (x0, y0, x1, ...), missing points as 0.
std::vector<double> coordinates(const VPoint2DVec& shape)
{
    // Starting from zeros makes a missing point add nothing to the sums in add_outer; the divisors
    // must then come from separate counts of valid points.
    std::vector<double> v(2 * static_cast<std::size_t>(shape.size()), 0.0);
    for (int i = 0; i < shape.size(); ++i)
        if (shape[i].valid) {
            // Point i fills slots 2i and 2i + 1, so point 3 goes to 6 and 7. Elsewhere r / 2 leads
            // back from a coordinate to its point.
            v[2 * static_cast<std::size_t>(i)] = shape[i].x;
            v[2 * static_cast<std::size_t>(i) + 1] = shape[i].y;
        }
    return v;
}

// Adds v to total and v v^T to sum; v = (1, 2) adds 1, 2 / 2, 4 to sum. Both arrays must already
// have the size of v.
void add_outer(VArray& sum, VArray& total, const std::vector<double>& v)
{
    const int d = static_cast<int>(v.size());
    for (int r = 0; r < d; ++r) {
        total(r) += v[static_cast<std::size_t>(r)];
        for (int c = 0; c < d; ++c)
            sum(r, c) += v[static_cast<std::size_t>(r)] * v[static_cast<std::size_t>(c)];
    }
}

// An empty array passes, which is why decompose tests for emptiness separately.
bool all_finite(const VArray& a)
{
    const double* p = a.inq_data_ptr();
    for (int i = 0; i < a.inq_no_elements(); ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

// Mean point by point over the counts; a point counted by no shape is left
// out (not valid) so that no alignment sees it.
VPoint2DVec divided(const VPoint2DVec& sum, const std::vector<int>& counts)
{
    VPoint2DVec m(sum.size());
    for (int i = 0; i < sum.size(); ++i) {
        // A sum of (6, 9) over 3 shapes gives (2, 3); a count of 0 must not reach the division.
        const int n = counts[static_cast<std::size_t>(i)];
        m[i] = n > 0 ? VPoint2D(sum[i].x / n, sum[i].y / n) : VPoint2D();
    }
    return m;
}

// Eigen-decomposition of the covariance into modes (rows) and eigenvalues
// (decreasing, below 0 kept at 0).
bool decompose(VArray& covariance, VArray& modes, VArray& eigenvalues, const char* operation)
{
    VArray values;
    const VArray vectors = covariance.eigenvectors(&values, 0);
    // The outputs are assigned after this test, so a failed decomposition leaves the caller's
    // modes and eigenvalues as they were, although mean and covariance have already been replaced.
    if (vectors.is_empty() || values.is_empty() || !all_finite(vectors) || !all_finite(values)) {
        report_diagnostic("VFaceShapeModelLinear::%s -- the covariance has no eigen-decomposition\n", operation);
        return false;
    }
    // Entries divided by different shape counts need not form a positive semidefinite matrix, and
    // rounding can also push a value below 0. Limits on the parameters use the square root of
    // these values, which needs them at 0 or more.
    for (int j = 0; j < values.inq_no_elements(); ++j)
        if (values(j) < 0.0)
            values(j) = 0.0;
    modes = vectors;
    // Copied into a k x 1 column, the layout that read and set_model require.
    eigenvalues = VArray(values.inq_no_elements(), 1);
    for (int j = 0; j < values.inq_no_elements(); ++j)
        eigenvalues(j) = values(j);
    return true;
}

} // namespace

int VFaceShapeModelLinear::inq_no_points_of_kind(int kind_in)
{
    switch (kind_in) {
    case kind_77:
        return 77;
    case kind_49:
    case kind_error_a:
    case kind_error_b:
        return 49;
    case kind_51:
        return 51;
    default:
        // 0 marks an unknown kind. The error kinds give 49, so a non-zero result does not by
        // itself mean that a shape model can be built.
        return 0;
    }
}

bool VFaceShapeModelLinear::create_from_xml(const VStringVector& file_names, int kind_in, int max_images,
                                            const VString& data_folder)
{
    if (file_names.inq_size() == 0) {
        report_diagnostic("VFaceShapeModelLinear::create_from_xml -- no set files given\n");
        return false;
    }
    VAnnotatedImageSet pooled(file_names.inq_item(0));
    const bool error_kind = kind_in == kind_error_a || kind_in == kind_error_b;
    for (int f = 1; f < file_names.inq_size(); ++f) {
        const VAnnotatedImageSet q(file_names.inq_item(f));
        // The error builder opens picture files through the pooled set, so the root matters for
        // those kinds. A mismatch is reported and pooling goes on.
        if (error_kind && q.inq_image_root() != pooled.inq_image_root())
            report_diagnostic("VFaceShapeModelLinear::create_from_xml - xml root paths must be the same for error models");
        // q is destroyed at the end of this iteration, so the pooled set receives clones.
        for (int i = 0; i < q.inq_no_images(); ++i)
            pooled.add_annotated_image(q.inq_annotated_image(i)->clone());
    }
    return create_from_set(pooled, kind_in, max_images, data_folder);
}

bool VFaceShapeModelLinear::create_from_file(const VString& file_name, int kind_in, int max_images,
                                             const VString& data_folder)
{
    const VAnnotatedImageSet set(file_name);
    return create_from_set(set, kind_in, max_images, data_folder);
}

bool VFaceShapeModelLinear::create_from_set(const VAnnotatedImageSet& set, int kind_in, int max_images,
                                            const VString& data_folder)
{
    kind = kind_in;
    const int n = set.inq_no_images();
    // With 40 images, -1 gives 40, 100 gives 40 and 10 gives 10. The builders read the result from
    // this member.
    no_training = max_images < 0 ? n : std::min(max_images, n);
    // The error kinds are measured, not aligned: their builder is the error
    // model's.
    if (kind == kind_error_a || kind == kind_error_b)
        return build_error_model(set, data_folder);
    return build_from_set(set);
}

bool VFaceShapeModelLinear::build_from_set(const VAnnotatedImageSet& set)
{
    // The kinds are named here because inq_no_points_of_kind also returns a count for the error
    // kinds, which must not be aligned.
    const int n = kind == kind_77 || kind == kind_49 || kind == kind_51 ? inq_no_points_of_kind(kind) : 0;
    if (n == 0) {
        report_diagnostic("VFaceShapeModelLinear::build_from_set -- kind %d is not a shape-model kind\n", kind);
        return false;
    }
    // no_training can also be set without create_from_set, so it is brought into range again: -1
    // becomes 0 here, not the whole set.
    const int visited = std::clamp(no_training, 0, set.inq_no_images());
    const int d = 2 * n;
    // Both members serve as accumulators for the last pass and must start at zero; for 77 points d
    // is 154.
    covariance = VArray::zeros_array(d, d, 1);
    mean = VArray::zeros_array(d, 1, 1);
    modes = VArray();
    eigenvalues = VArray();

    std::vector<VPoint2DVec> shapes;
    if (visited > 0) {
        // The permutation covers just the first visited images: a limit of 100 on a set of 500
        // trains on images 0 to 99 in shuffled order, not on a random sample.
        const VRandPerm order(visited);
        for (int k = 0; k < visited; ++k) {
            const VAnnotatedImage& image = *set.inq_annotated_image(order.inq(k));
            VPoint2DVec shape;
            // The layout is decided per image, so a set mixing 77-point and 49-point images can
            // train a 49-point model.
            if (image_has_77_points(image) && kind == kind_49)
                shape = VFaceFeatures::inq_points_from_internal(
                    VFaceFeatures::read_named_points(image, VFaceFeatures::inq_no_internal_points(), point_prefix));
            else
                shape = VFaceFeatures::read_named_points(image, n, point_prefix);
            // The arrays below are sized for n points, so a shape of another size is dropped.
            if (shape.size() == n)
                shapes.push_back(std::move(shape));
        }
    }
    // From here on the member holds the number of shapes kept, which can be lower than the number
    // of images asked for.
    no_training = static_cast<int>(shapes.size());

    // The initial mean: every shape with a face box placed in the unit square.
    std::vector<int> counts(static_cast<std::size_t>(n), 0);
    VPoint2DVec sum = VPoint2DVec::zeros(n);
    for (const VPoint2DVec& shape : shapes) {
        // A shape without a face box is left out of the initial mean but still takes part in the
        // alignment passes.
        const VRect box = inq_face_rect_from_shape(shape, kind == kind_77, false);
        if (!has_box(box))
            continue;
        const VPoint2DVec placed = VTransform2DSim(box, unit_square()) * shape;
        for (int i = 0; i < n; ++i)
            if (placed[i].valid) {
                sum[i] = VPoint2D(sum[i].x + placed[i].x, sum[i].y + placed[i].y);
                ++counts[static_cast<std::size_t>(i)];
            }
    }
    VPoint2DVec current = divided(sum, counts);

    // Five alignment passes; the last one's sums give the statistics.
    for (int pass = 0; pass < 5; ++pass) {
        // The first four passes count per point, the last per coordinate, because
        // finalise_statistics expects 2n counts. With h = 2, point 5 is counted in slots 10 and
        // 11.
        const int h = pass == 4 ? 2 : 1;
        valid_counts = VArray::zeros_array(n * h, 1, 1);
        if (pass == 4)
            pair_counts = VArray::zeros_array(d, d, 1);
        std::fill(counts.begin(), counts.end(), 0);
        sum = VPoint2DVec::zeros(n);
        for (const VPoint2DVec& shape : shapes) {
            // The transform is computed from the unaligned shape in each pass, so the similarities
            // of earlier passes do not pile up.
            const VPoint2DVec aligned = VTransform2DSim(shape, current) * shape;
            for (int i = 0; i < n; ++i) {
                // Validity is taken from the original shape, while coordinates() below reads the
                // flags of the aligned copy. The divisors match the sums as long as the transform
                // keeps those flags.
                if (!shape[i].valid)
                    continue;
                for (int j = 0; j < h; ++j)
                    valid_counts(i * h + j) += 1.0;
                ++counts[static_cast<std::size_t>(i)];
                if (pass < 4)
                    sum[i] = VPoint2D(sum[i].x + aligned[i].x, sum[i].y + aligned[i].y);
            }
            if (pass == 4) {
                // The last pass adds to the members instead of sum. current is not updated
                // afterwards, so the statistics are in the frame of the mean found by the fourth
                // pass.
                add_outer(covariance, mean, coordinates(aligned));
                for (int r = 0; r < d; ++r)
                    if (shape[r / 2].valid)
                        for (int c = 0; c < d; ++c)
                            if (shape[c / 2].valid)
                                pair_counts(r, c) += 1.0;
            }
        }
        if (pass < 4) {
            current = divided(sum, counts);
            // Moves the centroid of the valid points to the origin: (1, 0) and (3, 2) have
            // centroid (2, 1) and become (-1, -1) and (1, 1). This keeps the frame from drifting
            // between passes.
            double cx = 0.0, cy = 0.0;
            int m = 0;
            for (int i = 0; i < n; ++i)
                if (current[i].valid) {
                    cx += current[i].x;
                    cy += current[i].y;
                    ++m;
                }
            // With no valid point, m is 0 and there is nothing to centre or divide by.
            if (m > 0)
                for (int i = 0; i < n; ++i)
                    if (current[i].valid)
                        current[i] = VPoint2D(current[i].x - cx / m, current[i].y - cy / m);
        }
    }
    return finalise_statistics();
}

bool VFaceShapeModelLinear::finalise_statistics()
{
    const int d = mean.inq_no_elements();
    // valid_counts must hold one entry per coordinate, as the last alignment pass leaves it;
    // per-point counts of the earlier passes are refused here.
    if (d == 0 || valid_counts.inq_no_elements() != d || !is_usable_square(d)) {
        report_diagnostic("VFaceShapeModelLinear::finalise_statistics -- no sums to finalise\n");
        return false;
    }
    for (int r = 0; r < d; ++r)
        if (!(valid_counts(r) > 0.0)) {
            // Landmarks are numbered from 1 as in the annotation names: r = 67 is the y of index
            // 33 and is reported as landmark 34.
            report_diagnostic(
                "VFaceShapeModelLinear::finalise_statistics -- landmark %d is missing from every training shape\n",
                r / 2 + 1);
            // mean and covariance still hold raw sums, so they are emptied; inq_no_points then
            // gives 0 instead of passing sums off as a model.
            mean = VArray();
            covariance = VArray();
            modes = VArray();
            eigenvalues = VArray();
            return false;
        }
    // The means must be final before the covariance loop, which subtracts their products.
    for (int r = 0; r < d; ++r)
        mean(r) /= valid_counts(r);
    // The product of two roots serves as the divisor when there are no pair counts: counts 9 and 4
    // give 3 * 2 = 6, equal counts of 10 give 10. The member holds roots from here on, no longer
    // counts.
    for (int r = 0; r < d; ++r)
        valid_counts(r) = std::sqrt(valid_counts(r));
    // Missing points add nothing to the sums: an entry's sum runs over the
    // shapes holding both coordinates, and is divided by their number. (The
    // root of the two coordinates' own counts would mix shapes that hold
    // only one of them, and with a few points missing that bias outweighs
    // the face's real variation.)
    const bool pairs = pair_counts.inq_no_rows() == d && pair_counts.inq_no_cols() == d;
    // Covariance as mean of products minus product of means: a coordinate with values 1 and 3 has
    // sum of squares 10, so 10 / 2 - 2 * 2 = 1.
    for (int r = 0; r < d; ++r)
        for (int c = 0; c < d; ++c) {
            const double divisor = pairs ? pair_counts(r, c) : valid_counts(r) * valid_counts(c);
            // Two points never seen together: nothing known, no covariance.
            covariance(r, c) = divisor > 0.0 ? covariance(r, c) / divisor - mean(r) * mean(c) : 0.0;
        }
    // Dropped so that later sums of the same size are not divided by these counts.
    pair_counts = VArray();
    return decompose(covariance, modes, eigenvalues, "finalise_statistics");
}

bool VFaceShapeModelLinear::is_usable_square(int d) const
{
    return covariance.inq_no_rows() == d && covariance.inq_no_cols() == d;
}

VPoint2DVec VFaceShapeModelLinear::inq_normalised_difference(const VPoint2DVec& truth, const VPoint2DVec& fitted)
{
    // A size mismatch yields a default box, which is meant to fail has_box, so both refusals share
    // one report.
    const VRect box = truth.size() == fitted.size() ? inq_face_rect_from_shape(truth, false, false) : VRect();
    if (!has_box(box)) {
        report_diagnostic("VFaceShapeModelLinear::inq_normalised_difference -- the shapes differ in size or the "
                          "true shape has no face box\n");
        return VPoint2DVec();
    }
    // Both shapes use the true shape's box. A box taken from the fitted shape would cancel part of
    // the error being measured. With an upright 200 x 200 box, an x error of 4 pixels becomes
    // 0.02.
    const VTransform2DSim to_unit(box, unit_rect());
    const VPoint2DVec t = to_unit * truth;
    const VPoint2DVec f = to_unit * fitted;
    VPoint2DVec difference(truth.size());
    // Validity flags are not consulted, so a missing point would enter as a number;
    // build_error_model passes complete true shapes for this reason.
    for (int i = 0; i < truth.size(); ++i)
        difference[i] = VPoint2D(t[i].x - f[i].x, t[i].y - f[i].y);
    return difference;
}

void VFaceShapeModelLinear::normalise_shape(VPoint2DVec& shape) const
{
    const VRect box = inq_face_rect_from_shape(shape, kind == kind_77, false);
    if (!has_box(box)) {
        report_diagnostic("VFaceShapeModelLinear::normalise_shape -- the shape has no face box\n");
        return;
    }
    // The box centre lands on (0.5, 0.5) here, whereas the initial mean in build_from_set puts it
    // on the origin.
    shape = VTransform2DSim(box, unit_rect()) * shape;
}

bool VFaceShapeModelLinear::build_error_model(const VAnnotatedImageSet& set, const VString& data_folder)
{
    // A finder that is already set serves either error kind; without one, just kind_error_b can
    // create its own.
    if (!face_finder) {
        if (kind != kind_error_b) {
            report_diagnostic("FDFaceFinder not supported");
            return false;
        }
        face_finder = create_face_finder(ZUString(data_folder.to_std_string().c_str()));
        face_finder->init();
    }
    // A finder supplied beforehand is tested too; any state other than 0 stops the build.
    if (face_finder->inq_state() != 0) {
        report_diagnostic("VFaceShapeModelLinear::build_error_model -- the face finder is not ready: %s\n",
                          VString(face_finder->inq_error_string()).c_str());
        return false;
    }
    const int visited = std::clamp(no_training, 0, set.inq_no_images());
    const bool internal = set_has_77_points(set);
    // 98 is two coordinates for 49 points, whichever layout the set has. The sums are local, so
    // mean and covariance stay untouched until at least one image has been used.
    VArray sum = VArray::zeros_array(98, 98, 1);
    VArray total = VArray::zeros_array(98, 1, 1);
    int skipped = 0;
    int used = 0;
    if (visited > 0) {
        const VRandPerm order(visited);
        for (int k = 0; k < visited; ++k) {
            const int index = order.inq(k);
            const VAnnotatedImage& image = *set.inq_annotated_image(index);
            VPoint2DVec truth = VFaceFeatures::read_points(image, internal, point_prefix);
            // A 77-point face is reduced; a 49-point one is already in the
            // fitter's layout.
            if (internal)
                truth = VFaceFeatures::inq_points_from_internal(truth);
            // A single missing point rules the image out, which lets one count, used, divide every
            // entry below.
            bool complete = truth.size() == 49;
            for (int i = 0; complete && i < truth.size(); ++i)
                complete = truth[i].valid;
            // Image and file name must come from the same permuted index, not from the loop
            // counter k.
            const VString file = set.inq_filename(index);
            VPoint2DVec fitted;
            if (complete && file_exists(file)) {
                auto picture = std::make_shared<VImage>();
                if (picture->load(file) && !picture->is_empty()) {
                    const int rows = picture->inq_no_rows();
                    const std::shared_ptr<VFaceFinderSessionBase> session =
                        face_finder->create_session(std::shared_ptr<const VImage>(picture));
                    VFaceResultList list;
                    VFaceDetection detection;
                    // The fit starts from the annotated face box, so the differences do not
                    // include the error of a face detector.
                    detection.rect = inq_face_rect_from_shape(truth, false, false);
                    if (session && session->fit_landmarks(list, detection, true) && list.inq_no_faces() > 0) {
                        const VFaceResult& face = *list.inq_face(0);
                        // The fitted y runs opposite to the annotated y, so it is flipped: in a
                        // picture of 480 rows, y = 100 becomes 380.
                        for (int i = 0; i < 49; ++i)
                            fitted.push_back(VPoint2D(face.points[static_cast<std::size_t>(i)].x,
                                                      rows - face.points[static_cast<std::size_t>(i)].y));
                    }
                }
            }
            // An incomplete annotation, an unreadable picture and a failed fit all leave fitted
            // without 49 points and end in the skip below.
            const VPoint2DVec difference =
                fitted.size() == 49 ? inq_normalised_difference(truth, fitted) : VPoint2DVec();
            if (difference.size() != 49) {
                // The number printed is the count of earlier skips, not an image index: the first
                // skipped image prints 0.
                report_diagnostic("Skip point %d\n", skipped);
                ++skipped;
                continue;
            }
            add_outer(sum, total, coordinates(difference));
            ++used;
        }
    }
    // Leaves before the division by used and before the statistics are replaced.
    if (used == 0) {
        report_diagnostic("VFaceShapeModelLinear::build_error_model -- no image could be used\n");
        return false;
    }
    mean = total / static_cast<double>(used);
    covariance = VArray::zeros_array(98, 98, 1);
    for (int r = 0; r < 98; ++r)
        for (int c = 0; c < 98; ++c)
            covariance(r, c) = sum(r, c) / used - mean(r) * mean(c);
    return decompose(covariance, modes, eigenvalues, "build_error_model");
}

std::shared_ptr<VFaceShapeModelLinear> VFaceShapeModelLinear::create_and_complete_points(VAnnotatedImageSet& set,
                                                                                       const std::vector<int>* indices)
{
    auto model = std::make_shared<VFaceShapeModelLinear>();
    const bool internal = set_has_77_points(set);
    model->kind = internal ? kind_77 : kind_49;
    model->no_training = set.inq_no_images();
    // Training is finished before any annotation is written, so filled-in points do not influence
    // the model that predicts them.
    if (!model->build_from_set(set))
        return nullptr;
    for (int m = 0; m < set.inq_no_images(); ++m) {
        VAnnotatedImage& image = *set.inq_annotated_image(m);
        VPoint2DVec points = VFaceFeatures::read_points(image, internal, point_prefix);
        model->fill_missing_points_in_place(points, 10);
        if (!indices) {
            VFaceFeatures::write_points(points, image, point_prefix);
            continue;
        }
        for (int j : *indices) {
            // The indices refer to the internal layout. In a 77-point set, 34 addresses point_35;
            // in a 49-point set it is translated first, and a result outside the shape is skipped.
            const int index = internal ? j : VFaceFeatures::inq_index_of_internal(j);
            if (index < 0 || index >= points.size())
                continue; // no point of this layout
            const std::string name = "point_" + std::to_string(index + 1);
            // The first point annotation of this name settles the matter, whether it is filled or
            // already set; annotations of other types are passed over.
            for (VObjectAnnotationBase* annotation : image.inq_annotations(VString(name.c_str()))) {
                auto* point = dynamic_cast<VObjectAnnotationPoint*>(annotation);
                if (!point)
                    continue;
                // A landmark that is already annotated keeps its position, so the model's estimate
                // does not replace it.
                if (!point->annotation_set_flag) {
                    point->point = points[index];
                    point->point.valid = true;
                    point->annotation_set_flag = true;
                }
                break;
            }
        }
    }
    return model;
}

bool VFaceShapeModelLinear::complete_face_rect_points(const VAnnotatedImageSet& set)
{
    VAnnotatedImageSet copy(set);
    // These are internal indices counted from 0. Completing them gives more shapes a face box, and
    // without a box a shape cannot contribute to the initial mean.
    const std::vector<int> anchors = {34, 44, 52, 59, 65, 62};
    // Called for its effect on copy; the helper model is dropped. If its training is refused, copy
    // stays unfilled and the build below decides the result.
    create_and_complete_points(copy, &anchors);
    // Replaces whatever kind the model had before, so that it matches the layout of the set;
    // no_training is likewise reset to the full number of images.
    kind = set_has_77_points(set) ? kind_77 : kind_49;
    no_training = copy.inq_no_images();
    return build_from_set(copy);
}

} // namespace OrvixFaceLib

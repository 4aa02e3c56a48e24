/*
 * Implements what the shape model kinds share: creating a kind from its stored number, the
 * optional file header, and measuring or completing annotated shapes. On loading, the header is
 * consumed first and the body is read from where it ended, so the order is fixed. Fit errors and
 * point completion take landmarks from an image, hand them to the concrete kind's constrain_shape
 * or fill_missing_points, and work on the shape that comes back. The two spread functions need no
 * model: they put a set of shapes into one matrix, a column per shape, and reduce its covariance
 * to log determinants.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelBase.h"

#include "Vision/OrvixFaceLib/Landmarks/FaceRect.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelMultiView.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <cmath>
#include <string>
#include <limits>

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VProbModelCat;
using OrvixVisionLib::VString;

std::shared_ptr<VFaceShapeModelBase> VFaceShapeModelBase::create_shape_mode(int model_type)
{
    switch (model_type) {
    case linear:
        return std::make_shared<VFaceShapeModelLinear>();
    case multi_view:
        return std::make_shared<VFaceShapeModelMultiView>();
    default:
        report_diagnostic("VFaceShapeModelBase::create_shape_mode: model_type not recognised");
        return {};
    }
}

bool VFaceShapeModelBase::write_header(VFile& file) const
{
    if (!file.write(inq_file_magic()))
        return false;
    file.write(inq_model_type());
    return true;
}

// Without the magic the position goes back to where it was, so the body of a headerless file is
// read from its first byte; the result is then that of the seek. A file too short for one int
// fails.
bool VFaceShapeModelBase::read_header(VFile& file)
{
    const std::int64_t start = file.pos();
    int magic = 0;
    if (!file.read(magic))
        return false;
    if (magic != inq_file_magic())
        return file.seek(static_cast<int>(start));
    int type = -1;
    if (!file.read(type) || type != inq_model_type()) {
        report_diagnostic("Shape model has wrong type\n");
        return false;
    }
    return true;
}

bool VFaceShapeModelBase::load(const VString& file_name)
{
    VFile file(file_name, VFile::binary_read);
    // The && keeps read away from the file after a refused header, and the close runs on either
    // outcome.
    const bool ok = read_header(file) && read(file);
    file.close();
    return ok;
}

bool VFaceShapeModelBase::save(const VString& file_name, bool with_header) const
{
    VFile file(file_name, VFile::binary_write);
    bool ok = true;
    if (with_header) {
        // Both header writes count towards the result, and the body is skipped once one has
        // failed.
        ok = file.write(inq_file_magic());
        ok = ok && file.write(inq_model_type());
    }
    ok = ok && write(file);
    file.close();
    return ok;
}

VProbModelCat VFaceShapeModelBase::inq_view_probabilities(const VPoint2DVec&, int) const
{
    return VProbModelCat::one_category();
}

VArray VFaceShapeModelBase::inq_normalised_fit_errors(const OrvixVisionLib::VAnnotatedImage& image, int k,
                                                      VPoint2DVec* fit, VPoint2DVec* truth) const
{
    // Only object 0 is asked for "point_77", whose presence tells a 77-point annotation from a
    // smaller one.
    const OrvixVisionLib::VAnnotatedObject* face = image.inq_no_objects() > 0 ? image.inq_object(0) : nullptr;
    const bool has77 = face && face->inq_annotation_by_name(VString("point_77")) != nullptr;
    VPoint2DVec true_shape;
    if (has77 && inq_no_points() == 77)
        true_shape = VFaceFeatures::read_points(image, true, VString("point"));
    else if (has77)
        true_shape = VFaceFeatures::inq_points_from_internal(VFaceFeatures::read_points(image, true, VString("point")));
    else
        true_shape = VFaceFeatures::read_points(image, false, VString("point"));
    const int n = true_shape.size();
    int valid = 0;
    for (int i = 0; i < n; ++i)
        valid += true_shape[i].valid ? 1 : 0;
    // At most two points may be missing: a 49-point shape needs 47 valid ones, a 77-point shape
    // 75. The early returns leave fit and truth untouched.
    if ((n != 77 && n != 49) || valid < n - 2 || n != inq_no_points())
        return VArray();
    const VPoint2DVec fitted = constrain_shape(true_shape, k, 2.0);
    const OrvixVisionLib::VRect rect = inq_face_rect_from_shape(fitted, n == 77, false);
    // The negated comparison also refuses a NaN height before it becomes the divisor.
    if (!(rect.height > 0.0) || fitted.size() != n)
        return VArray();
    VArray errors(n, 1);
    // Dividing by the face height makes errors comparable between image sizes: a fit off by (3, 4)
    // at height 200 gives 5 / 200 = 0.025.
    for (int i = 0; i < n; ++i)
        errors(i) = std::hypot(fitted[i].x - true_shape[i].x, fitted[i].y - true_shape[i].y) / rect.height;
    if (fit)
        *fit = fitted;
    if (truth)
        *truth = true_shape;
    return errors;
}

void VFaceShapeModelBase::complete_annotated_points(OrvixVisionLib::VAnnotatedImage& image, bool occluded) const
{
    const bool internal = inq_no_points() == 77;
    const VPoint2DVec points = VFaceFeatures::read_points(image, internal, VString("point"));
    if (points.size() != inq_no_points()) {
        report_diagnostic("VFaceShapeModelBase::complete_annotated_points -- the model has %d points, the image %d\n",
                          inq_no_points(), points.size());
        return;
    }
    // The filled shape goes into a second vector because the loop below still needs the valid
    // flags as they were read.
    const VPoint2DVec filled = fill_missing_points(points, 30);
    VFaceFeatures::write_points(filled, image, VString("point"));
    for (int i = 0; i < points.size(); ++i) {
        if (points[i].valid)
            continue;
        // Annotation names count from 1, so index 0 belongs to "point_1".
        const std::string name = "point_" + std::to_string(i + 1);
        const auto annotations = image.inq_annotations(VString(name.c_str()));
        if (annotations.empty())
            continue;
        if (auto* point = dynamic_cast<OrvixVisionLib::VObjectAnnotationPoint*>(annotations.front()))
            point->occluded = occluded;
    }
}

// Unlike load, this needs the header, since the stored type alone decides which class to create.
// An unreadable or unknown type leaves the pointer empty and a refused body resets it, so a
// non-empty result holds a completely read model.
std::shared_ptr<VFaceShapeModelBase> load_face_shape_model(const VString& file_name)
{
    VFile file(file_name, VFile::binary_read);
    int magic = 0;
    std::shared_ptr<VFaceShapeModelBase> model;
    int type = -1;
    if (!file.read(magic) || magic != VFaceShapeModelBase::inq_file_magic()) {
        report_diagnostic("%s", (VString("Shape model type not stored in ") + file_name + VString("no file read")).to_std_string().c_str());
    } else if (file.read(type) && (model = VFaceShapeModelBase::create_shape_mode(type)) && !model->read(file)) {
        model.reset();
    }
    file.close();
    return model;
}

namespace {

// The shapes as the 2n x m matrix of their coordinate vectors; empty when
// the set is empty or the sizes differ (reported).
VArray coordinate_matrix(const std::vector<VPoint2DVec>& shapes, const char* operation)
{
    // Only the first shape is tested for being empty; the size comparison in the loop then refuses
    // an empty one among the others.
    if (shapes.empty() || shapes.front().empty()) {
        report_diagnostic("%s -- no shapes\n", operation);
        return VArray();
    }
    const int n = shapes.front().size();
    const int m = static_cast<int>(shapes.size());
    // Point i fills rows 2i (x) and 2i + 1 (y), so the third point of shape j sits at x(4, j) and
    // x(5, j). Both spread functions rely on this order.
    VArray x(2 * n, m);
    for (int j = 0; j < m; ++j) {
        if (shapes[static_cast<std::size_t>(j)].size() != n) {
            report_diagnostic("%s -- the shapes have different numbers of points\n", operation);
            return VArray();
        }
        for (int i = 0; i < n; ++i) {
            x(2 * i, j) = shapes[static_cast<std::size_t>(j)][i].x;
            x(2 * i + 1, j) = shapes[static_cast<std::size_t>(j)][i].y;
        }
    }
    return x;
}

VPoint2DVec points_from_column(const VArray& column)
{
    const int n = column.inq_no_elements() / 2;
    VPoint2DVec points(n);
    for (int i = 0; i < n; ++i)
        points[i] = VPoint2D(column(2 * i), column(2 * i + 1));
    return points;
}

} // namespace

double inq_shape_spread(const std::vector<VPoint2DVec>& shapes, VPoint2DVec* mean)
{
    const VArray x = coordinate_matrix(shapes, "inq_shape_spread");
    if (x.is_empty())
        return std::numeric_limits<double>::quiet_NaN();
    const int rows = x.inq_no_rows();
    const int m = x.inq_no_cols();
    VArray mu(rows, 1);
    for (int r = 0; r < rows; ++r) {
        double sum = 0.0;
        for (int j = 0; j < m; ++j)
            sum += x(r, j);
        mu(r) = sum / m;
    }
    if (mean)
        *mean = points_from_column(mu);
    double total = 0.0;
    for (int i = 0; i < rows / 2; ++i) {
        double sxx = 0.0, sxy = 0.0, syy = 0.0;
        for (int j = 0; j < m; ++j) {
            const double dx = x(2 * i, j) - mu(2 * i);
            const double dy = x(2 * i + 1, j) - mu(2 * i + 1);
            sxx += dx * dx;
            sxy += dx * dy;
            syy += dy * dy;
        }
        // The three sums are not yet divided by m, and det multiplies two of them, hence m
        // squared. Four shapes whose point lies at (1, 1), (1, -1), (-1, 1) and (-1, -1) about its
        // mean give sxx = syy = 4, sxy = 0, det = 16 / 16 = 1 and a term of ln 1 = 0.
        const double det = (sxx * syy - sxy * sxy) / (static_cast<double>(m) * m);
        // For a point that moves along a line, rounding can push det just below zero; the max
        // turns that into ln 0, minus infinity, instead of NaN.
        total += std::log(std::max(det, 0.0));
    }
    return total;
}

double inq_shape_spread_full(const std::vector<VPoint2DVec>& shapes, VPoint2DVec* mean)
{
    const VArray x = coordinate_matrix(shapes, "inq_shape_spread_full");
    if (x.is_empty())
        return std::numeric_limits<double>::quiet_NaN();
    OrvixVisionLib::VProbModelMVarGauss gauss;
    // The full covariance also counts how points move together, which the sum over single points
    // leaves out. With m no larger than 2n it is singular, as m centred columns span at most m - 1
    // directions.
    gauss.fit_ml(x, OrvixVisionLib::VProbModelMVarGauss::full, 0.0);
    if (mean)
        *mean = points_from_column(gauss.inq_mean());
    return gauss.inq_log_det();
}

} // namespace OrvixFaceLib

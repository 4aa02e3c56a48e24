/*
 * Reads exemplars of body areas from a binary template file and warps them onto another body
 * model, giving a picture and a weight map for one photograph rectangle. A set reads its parts one
 * after another, and a query then picks the part or parts nearest in angle and lets each warp
 * itself. Curve points pair by index with the model's: a similarity brings them close, and a
 * constrained warp moves the mesh the rest of the way. When a warp cannot be made, zeros of the
 * rectangle's size come back, so callers can carry on.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricExemplar.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace BodySculpting {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VCharCompressedArray;
using OrvixVisionLib::VContour;
using OrvixVisionLib::VContourVec;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VMesh;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

namespace {

// Bytes of one stored curve point: x and y as float64, the valid flag as int32.
constexpr std::int64_t point_bytes = 20;

// A coordinate or angle that is not a finite number is damage.
bool finite(double v)
{
    return std::isfinite(v);
}

bool read_point(VFile& file, VPoint2D& p)
{
    int valid = 0;
    // Coordinates that are not finite are refused here, before they can reach the mesh, the
    // similarity fit or the warp.
    if (!file.read(p.x) || !file.read(p.y) || !file.read(valid) || !finite(p.x) || !finite(p.y))
        return false;
    p.valid = valid != 0;
    return true;
}

// A contour-vector record; counts the rest of the file cannot hold are damage.
bool read_contours(VFile& file, VContourVec& contours)
{
    int count = 0;
    // A contour takes at least 8 bytes, its point count and its closed flag, so a count of 10
    // needs 80 bytes left in the file.
    if (!file.read(count) || count < 0 || std::int64_t(count) * 8 > file.inq_bytes_left())
        return false;
    contours = VContourVec();
    for (int i = 0; i < count; ++i) {
        unsigned int points = 0;
        // Worked out in 64 bits, as an unsigned count times 20 can pass 32 bits. Three points need
        // 3 * 20 + 4 = 64 bytes, the 4 being the closed flag that follows them.
        if (!file.read(points) || std::int64_t(points) * point_bytes + 4 > file.inq_bytes_left())
            return false;
        // Points are kept as stored, invalid ones included.
        VContour contour(false);
        for (unsigned int k = 0; k < points; ++k) {
            VPoint2D p;
            if (!read_point(file, p))
                return false;
            contour.append_point(p);
        }
        int closed = 0;
        if (!file.read(closed))
            return false;
        contour.set_closed(closed != 0);
        contours.append_contour(contour);
    }
    return true;
}

// The rectangle's size in whole pixels.
int rect_rows(const VRect& rect)
{
    // A height of 12.9 gives 12, and a negative height counts as empty.
    return std::max(0, truncate_to_int32(rect.height));
}

int rect_cols(const VRect& rect)
{
    return std::max(0, truncate_to_int32(rect.width));
}

// The answer to a query that cannot be met: three black layers, and weights of zero under which a
// later blend adds nothing.
VImage zero_target(const VRect& rect, VArray& weights)
{
    weights = VArray::zeros_array(rect_rows(rect), rect_cols(rect), 1);
    return VImage::zeros_image(rect_rows(rect), rect_cols(rect), 3);
}

// `source` copied to the top-left corner of a zero image of rows x cols (and the
// source's layers, or one layer with first_layer_only).
VImage on_canvas(const VImage& source, int rows, int cols, int layers)
{
    // The rows are copied over the source's full width, so rows and cols must be at least the
    // source's. inq_warped_target takes the larger of both sizes for this reason.
    VImage canvas = VImage::zeros_image(rows, cols, layers);
    const int copy_layers = std::min(layers, source.inq_no_layers());
    for (int l = 0; l < copy_layers; ++l)
        for (int r = 0; r < source.inq_no_rows(); ++r)
            std::memcpy(canvas.inq_ptr(r, 0, l), source.inq_ptr(r, 0, l), std::size_t(source.inq_no_cols()));
    return canvas;
}

} // namespace

// Takes the fields in the order the file stores them. After a false return they may be partly
// filled, so the part must not be used; PhotometricExemplar::read drops it.
bool PhotometricExemplarPart::read(VFile& file)
{
    int valid = 0;
    if (!file.read(area) || !file.read(angle) || !file.read(anchor.x) || !file.read(anchor.y) || !file.read(valid))
        return false;
    if (!finite(angle) || !finite(anchor.x) || !finite(anchor.y))
        return false;
    anchor.valid = valid != 0;
    if (!file.read_compressed(texture) || !file.read_compressed(mask))
        return false;
    // The mask must match the texture, since inq_warped_target puts both on canvases of one size
    // and warps them with the same mesh.
    if (mask.inq_no_layers() != 1 || mask.inq_no_rows() != texture.inq_no_rows() ||
        mask.inq_no_cols() != texture.inq_no_cols())
        return false;
    return read_contours(file, contours);
}

VPoint2D PhotometricExemplarPart::inq_anchor(const BodyModel& model) const
{
    switch (area) {
    case 2:
        return model.inq_belly_button();
    case 3:
    case 4: {
        // The vertex is looked up first, so a skeleton without that knee gives the invalid point.
        const auto* joint = model.inq_skeleton().find_vertex(area == 3 ? "right_knee" : "left_knee");
        return joint ? model.inq_skeleton().inq_vertex_position(area == 3 ? "right_knee" : "left_knee") : VPoint2D();
    }
    default:
        return VPoint2D();
    }
}

// Needs a texture with pixels, as the grid density divides by its longer side; inq_warped_target
// returns earlier for an empty one. All points are in crop coordinates.
void PhotometricExemplarPart::build_source_mesh(VMesh& mesh) const
{
    const double w = texture.inq_no_cols();
    const double h = texture.inq_no_rows();
    const double l = std::max(w, h);
    const VRect whole(VPoint2D(0, 0), VPoint2D(w, h));
    // The bounding quad first, in the mesh's corner order.
    VPoint2DVec points;
    for (const VPoint2D& corner : {VPoint2D(0, 0), VPoint2D(w, 0), VPoint2D(w, h), VPoint2D(0, h)})
        points.append_point(corner);
    // A crop of 400 x 200 gives l = 400 and grid counts of 20 and 10, which keeps the spacing
    // alike in both directions.
    const VPoint2DVec grid = VPoint2D::grid_vector(whole, unsigned(std::trunc(20.0 * w / l)), unsigned(std::trunc(20.0 * h / l)));
    for (int i = 0; i < grid.size(); ++i)
        points.append_point(grid[i]);
    if (anchor.valid)
        points.append_point(anchor);
    // The order of the vertices matters later: inq_warped_target moves them as one vector and
    // hands the new positions back by index.
    mesh.create(points);
    mesh.add_contours(contours);
    mesh.update();
}

// The part's own area picks the model's curves, while set_area only decides whether the belly
// button constraint applies. Points go from crop to rectangle coordinates by the similarity, are
// moved there by the constrained warp, and are then shifted by the rectangle's corner into
// photograph coordinates for the resampling.
VImage PhotometricExemplarPart::inq_warped_target(const BodyModel& model, int set_area, const VRect& rect,
                                                  VArray& weights) const
{
    const int rows = rect_rows(rect);
    const int cols = rect_cols(rect);
    const BodyCurveSet* target = area >= 0 ? model.inq_curve(unsigned(area)) : nullptr;
    if (texture.is_empty() || rows == 0 || cols == 0 || !target)
        return zero_target(rect, weights);
    VMesh mesh;
    build_source_mesh(mesh);

    // The canvas covers both the texture and the rectangle. The texture lies at its top-left
    // corner, so the mesh's crop coordinates hold on the canvas unchanged.
    const int canvas_rows = std::max(rows, texture.inq_no_rows());
    const int canvas_cols = std::max(cols, texture.inq_no_cols());
    const VImage canvas = on_canvas(texture, canvas_rows, canvas_cols, texture.inq_no_layers());

    const VPoint2D corner = rect.inq_top_left();
    VPoint2DVec s = target->inq_contours().inq_points() - corner;
    const VPoint2DVec p = contours.inq_points();
    // The similarity and the warp match p and s by index, so both must have the same number of
    // points, and at least one.
    if (p.size() != s.size() || p.size() == 0) {
        report_diagnostic("PhotometricExemplarPart::inq_warped_target -- number of contour points disagrees\n");
        return zero_target(rect, weights);
    }
    // The similarity takes up the difference in position, size and rotation, which leaves only the
    // rest of the way from h to s to the constrained warp.
    const OrvixVisionLib::VTransform2DSim similarity(p, s);
    const VPoint2DVec q = similarity.apply(mesh.inq_vertex_vector());
    VPoint2DVec h = similarity.apply(p);
    auto manager = std::make_shared<OrvixVisionLib::VWarpConstraintManager>();

    if (set_area == 2 && anchor.valid) {
        // The belly button's neighbourhood moves without being deformed.
        const VPoint2D a = similarity.apply(anchor);
        double m = 1000000.0;
        for (int i = 0; i + 1 < h.size(); ++i)
            m = std::min(m, a.inq_dist(h[i]));
        const double face_height = model.inq_face() ? model.inq_face()->inq_face_rect().height : 0.0;
        // Saturating conversions: an anchor far off the canvas marks no pixels.
        const int t = truncate_to_int32(std::min(0.25 * face_height, 0.6 * m));
        VImage square = VImage::zeros_image(canvas_rows, canvas_cols, 1);
        // The square is cut to the canvas. On a canvas tall enough, a.y = 100.5 and t = 36 cover
        // rows 64 up to but not including 136.
        const int r0 = truncate_to_int32(std::max(a.y - t, 0.0));
        const int r1 = truncate_to_int32(std::min(double(canvas_rows), std::trunc(a.y) + t));
        const int c0 = truncate_to_int32(std::max(a.x - t, 0.0));
        const int c1 = truncate_to_int32(std::min(double(canvas_cols), std::trunc(a.x) + t));
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c)
                square.set(r, c, 255);
        auto region = std::make_shared<OrvixVisionLib::VConstrainedWarpRegionLinear>(canvas_cols, canvas_rows, 1);
        region->set_mask(VCharCompressedArray(square), true);
        manager->add_constraint(region);
        // The anchor joins both lists, since h and s must stay paired; its target is the belly
        // button in rectangle coordinates.
        h.append_point(a);
        s.append_point(model.inq_belly_button() - corner);
    }

    OrvixVisionLib::VTransform2DConstrainedMLSAff warp(manager);
    // The warp is prepared from the starting points h and the mesh q. The targets s follow after
    // preprocess and before the output mesh is calculated.
    warp.set_control_points(h);
    warp.set_mesh_points(q);
    warp.preprocess();
    warp.set_output_control_points(s);
    const VPoint2DVec* moved = warp.calculate_output_mesh();
    if (!moved || moved->size() != q.size())
        return zero_target(rect, weights);
    const VPoint2DVec after = *moved + corner;

    VImage result = warp.apply(canvas, mesh, after, rect);
    // The mask goes through the same mesh and the same moved points as the texture, so the weights
    // stay aligned with the picture.
    const VImage mask_canvas = on_canvas(mask, canvas_rows, canvas_cols, 1);
    const VImage warped_mask = warp.apply(mask_canvas, mesh, after, rect);
    // The loop below reads rows * cols mask values with no check of its own, and callers count on
    // results of the rectangle's size.
    if (result.inq_no_rows() != rows || result.inq_no_cols() != cols || warped_mask.inq_no_rows() != rows ||
        warped_mask.inq_no_cols() != cols)
        return zero_target(rect, weights);
    weights = VArray(rows, cols);
    const unsigned char* m = warped_mask.inq_data_ptr();
    double* w = weights.inq_data_ptr();
    for (int i = 0; i < rows * cols; ++i)
        w[i] = m[i] / 255.0;
    return result;
}

PhotometricExemplar::PhotometricExemplar(const OrvixVisionLib::VString& file_name)
{
    // The result of read is not passed on: a damaged file leaves the set with the parts that came
    // before the damage, possibly none.
    VFile file(file_name, VFile::binary_read);
    read(file);
}

PhotometricExemplar::PhotometricExemplar(VFile& file)
{
    read(file);
}

// Parts are added to those already held. The part count is not compared with the file's length;
// one that is too large ends at the first part the file cannot supply.
bool PhotometricExemplar::read(VFile& file)
{
    int count = 0;
    if (!file.read(area) || !file.read(count) || count < 0) {
        report_diagnostic("PhotometricExemplar::read -- the template header is damaged\n");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        auto part = std::make_unique<PhotometricExemplarPart>();
        if (!part->read(file)) {
            report_diagnostic("PhotometricExemplar::read -- template part %d of %d is damaged; %d kept\n", i + 1, count,
                              i);
            return false;
        }
        parts.push_back(std::move(part));
    }
    return true;
}

VImage PhotometricExemplar::inq_blended_target(const BodyModel& model, const VRect& rect, double angle,
                                               VArray& weights) const
{
    if (parts.empty())
        return zero_target(rect, weights);
    std::vector<double> d(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        d[i] = std::abs(angle - parts[i]->angle);
    const std::size_t k = std::size_t(std::min_element(d.begin(), d.end()) - d.begin());
    // An exact match needs no second part. Returning here also keeps dk + de above zero in the
    // divisions below.
    if (d[k] == 0.0)
        return parts[k]->inq_warped_target(model, area, rect, weights);
    const double dk = d[k];
    // Takes the nearest part out of the second search, which counts on the other distances being
    // below 500. With a single part the search finds it again with de = 500, and blending its warp
    // with itself gives that same warp.
    d[k] = 500.0;
    const std::size_t e = std::size_t(std::min_element(d.begin(), d.end()) - d.begin());
    const double de = d[e];
    const VImage tk = parts[k]->inq_warped_target(model, area, rect, weights);
    const VImage te = parts[e]->inq_warped_target(model, area, rect, weights);
    // The textures of two parts may differ in layer count, and the loop below walks both pictures
    // with one index.
    if (tk.inq_no_elements() != te.inq_no_elements())
        return zero_target(rect, weights);
    VImage blended(tk);
    // The nearer part gets the larger share: distances of 10 and 30 give wk = 30 / 40 = 0.75 and
    // we = 0.25.
    const double wk = de / (dk + de);
    const double we = dk / (dk + de);
    const unsigned char* a = tk.inq_data_ptr();
    const unsigned char* b = te.inq_data_ptr();
    unsigned char* out = blended.inq_data_ptr();
    for (int i = 0; i < blended.inq_no_elements(); ++i)
        out[i] = static_cast<unsigned char>(std::clamp(std::round(a[i] * wk + b[i] * we), 0.0, 255.0));
    return blended;
}

} // namespace BodySculpting

/*
 * Holds one face's named points, completes and reshapes them, and builds the triangle mesh that
 * carries the result. take_model_tables() and set_markup() load a face kind; regularise_markup()
 * then computes the unset points from the set ones. set_current_shape() hands over the shape that
 * reshape() turns into the deformed shape, and build_mesh_points() puts both shapes into one
 * vertex order. The steps are linked by shared state: an emptied vector, shape_changed or
 * mesh_dirty tells a later step to compute its part again. Shapes are flat vectors with x at 2 * i
 * and y at 2 * i + 1 for markup point i.
 */
#include "FaceRetouch/Engine/B3FaceModel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cmath>
#include <string>

#include "FaceRetouch/Engine/B3FacePointTables.h"
#include "FaceRetouch/Engine/B3MaskBoundary.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZShapeAligner.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixVisionLib/Camera/Extract3DFrom2D.h"
#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

using OrvixVisionLib::VConstrainedDelaunay;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VTriangulator;

namespace {

const char* const kSource = "B3FaceModel";

const char* const CHIN = "##00345";
const char* const FACE_HEIGHT_TOP = "##00489";
const char* const FOREHEAD_TOP = "##00496";
const char* const NOSE_TIP = "##00398";
const char* const MOUTH_CORNER_A = "##00356";
const char* const MOUTH_CORNER_B = "##00359";
const char* const UPPER_LIP_MIDDLE = "##00387";
const char* const LOWER_LIP_MIDDLE = "##00360";

// Outline points that may only slide along the ray from the centroid while dragged.
const int DRAG_CONSTRAINED[16] = {496, 497, 498, 492, 475, 474, 473, 469, 422, 472, 476, 477, 478, 486, 494, 495};

// The face outline of the deformation mesh: without gaps in the inner lips, after a
// backward fill only, and after a forward fill.
const int OUTLINE_PLAIN[24] = {496, 497, 498, 492, 475, 474, 473, 469, 422, 371, 347, 346,
                               345, 344, 343, 372, 416, 472, 476, 477, 478, 486, 494, 495};
const int OUTLINE_BACKWARD[28] = {496, 497, 498, 492, 475, 474, 473, 469, 422, 371, 347, 346, 345, 348,
                                  369, 344, 364, 360, 387, 394, 397, 523, 398, 404, 405, 479, 493, 489};
const int OUTLINE_FORWARD[28] = {496, 495, 494, 486, 478, 477, 476, 472, 416, 372, 343, 344, 345, 352,
                                 369, 346, 364, 360, 387, 394, 397, 523, 398, 404, 405, 479, 493, 489};

std::atomic<uint8_t> hair_features_enabled{1};
// Member functions that write this name find the class's own constrain_outline_drag() first, so
// regularise_markup() reads the switch through inq_constrain_outline_drag().
std::atomic<bool> constrain_outline_drag{false};

// Gives the markup's spelling for three-digit numbers: 496 becomes "##00496". No padding is done,
// so the number tables must stay within 100 to 999.
std::string point_name(int number) { return "##00" + std::to_string(number); }

// Keeps the coordinates of the points whose flag is set.
ZVector gather_points(const ZVector& v, const std::vector<uint8_t>& keep)
{
    // The flags are summed to size the result, so they must be exactly 0 or 1.
    int n = 0;
    for (uint8_t k : keep)
        n += k;
    ZVector out(2 * n);
    int j = 0;
    for (size_t i = 0; i < keep.size(); ++i) {
        if (keep[i]) {
            out[2 * j] = v[int(2 * i)];
            out[2 * j + 1] = v[int(2 * i + 1)];
            ++j;
        }
    }
    return out;
}

// An empty vector gives the origin instead of dividing by zero.
void centroid_of(const ZVector& v, double& cx, double& cy)
{
    cx = cy = 0.0;
    const int n = v.inq_count() / 2;
    if (n == 0)
        return;
    for (int i = 0; i < n; ++i) {
        cx += v[2 * i];
        cy += v[2 * i + 1];
    }
    cx /= n;
    cy /= n;
}

} // namespace

void set_hair_features_enabled(uint8_t on) { hair_features_enabled.store(on); }
uint8_t inq_hair_features_enabled() { return hair_features_enabled.load(); }
void set_constrain_outline_drag(bool on) { constrain_outline_drag.store(on); }
bool inq_constrain_outline_drag() { return constrain_outline_drag.load(); }

B3FaceModel::B3FaceModel() : boundary(std::make_unique<B3MaskBoundary>()) {}

B3FaceModel::~B3FaceModel() = default;

// ---- face kind --------------------------------------------------------------------------

void B3FaceModel::take_model_tables(const ZbData& model)
{
    // This must run before set_markup() for the same model, because set_markup() builds its point
    // tables with the side selector stored here.
    side_selector = model.side_selector != 0 ? 1 : 0;
    point_visibility = model.point_visibility;
    for (int g = 0; g < GROUP_COUNT; ++g)
        group_masks[g] = model.group_masks[g];
    fit_exclusion_flags = model.fit_exclusion_flags;
    blend_exempt_flags = model.blend_exempt_flags;
    for (int k = 0; k < 2; ++k)
        basis_column_masks[k] = model.basis_column_masks[k];
    sample_matrix = model.sample_matrix;
    for (int k = 0; k < 10; ++k)
        model_shapes[k] = model.model_shapes[k];
    for (int k = 0; k < 3; ++k)
        pose_variants[k] = model.pose_variants[k];
    for (int k = 0; k < 5; ++k)
        further_vectors[k] = model.further_vectors[k];
    // The mean shape and the direction vectors are elements 4 and 3 of the further vectors, kept
    // under names of their own; adapt_displacement_fields() uses elements 0 and 1 directly.
    mean_shape = model.further_vectors[4];
    direction_vectors = model.further_vectors[3];
    extra_field_source = model.extra_vectors[1];
    // These were derived from the previous face kind. The 3-D prior in particular would otherwise
    // be offered to the next extraction whenever its size happened to match.
    prior_3d = ZMatrix();
    pose_basis = ZMatrix();
    for (ZVector& f : fields)
        f = ZVector();

    // Tables that disagree with the point count are dropped (and reported): the fit then
    // does nothing rather than index past them.
    const int p = model.inq_point_count();
    // An empty table just means that the model has none and is not reported; a table of the wrong
    // size is. Either way it ends up empty, which has_shape_model() and the group tests take as
    // nothing to do.
    bool consistent = true;
    if (sample_matrix.inq_rows() != 2 * p || fit_exclusion_flags.inq_count() != p) {
        consistent = consistent && sample_matrix.inq_rows() == 0;
        sample_matrix = ZMatrix();
    }
    if (mean_shape.inq_count() != 2 * p) {
        consistent = consistent && mean_shape.inq_count() == 0;
        mean_shape = ZVector();
    }
    for (int g = 0; g < GROUP_COUNT; ++g)
        if (group_masks[g].inq_count() != p) {
            consistent = consistent && group_masks[g].inq_count() == 0;
            group_masks[g] = ZShortVector();
        }
    if (!consistent)
        report_program_error(ZUString("B3FaceModel::take_model_tables() - tables disagree with the point count"),
                             kSource, __LINE__);

    // Spread: population standard deviation of the mean shape's y values.
    mean_shape_spread = 0.0;
    const int n = mean_shape.inq_count() / 2;
    if (n > 0) {
        double sum = 0.0;
        double squares = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += mean_shape[2 * i + 1];
            squares += mean_shape[2 * i + 1] * mean_shape[2 * i + 1];
        }
        const double mean = sum / n;
        // Rounding can leave the difference slightly below zero when the y values are nearly
        // equal, and the square root would then be NaN. For y values 1 and 3 the mean is 2, the
        // mean square 5 and the spread 1.
        mean_shape_spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
    }

    // Per-point frames from the direction vectors: rows (x, y / L) and (y, -x / L), the
    // identity for a zero direction, and the rows of the inverse.
    const int pairs = direction_vectors.inq_count() / 2;
    for (auto& f : point_frames)
        f = ZVector(2 * pairs);
    for (int i = 0; i < pairs; ++i) {
        const double x = direction_vectors[2 * i];
        const double y = direction_vectors[2 * i + 1];
        const double l = std::sqrt(x * x + y * y);
        double m[4] = {1.0, 0.0, 0.0, 1.0};
        // The frame's columns are the direction itself, not normalised, and a unit vector across
        // it. The inverse therefore measures an offset in lengths of the direction and in plain
        // units across it. For the direction (3, 4) the inverse rows are (0.12, 0.16) and (0.8,
        // -0.6), which take (3, 4) to (1, 0).
        if (l != 0.0) {
            m[0] = x;
            m[1] = y / l;
            m[2] = y;
            m[3] = -x / l;
        }
        ZMatrix frame(2, 2, m);
        ZMatrix inverse;
        if (!frame.inq_inverse(inverse))
            inverse = ZMatrix(2, ZMatrix::INIT_IDENTITY);
        // Vectors 0 and 1 hold the two rows of the frame and vectors 2 and 3 the rows of its
        // inverse, with the pair for point i at 2 * i. reshape() relies on this layout.
        point_frames[0][2 * i] = m[0];
        point_frames[0][2 * i + 1] = m[1];
        point_frames[1][2 * i] = m[2];
        point_frames[1][2 * i + 1] = m[3];
        point_frames[2][2 * i] = inverse(0, 0);
        point_frames[2][2 * i + 1] = inverse(0, 1);
        point_frames[3][2 * i] = inverse(1, 0);
        point_frames[3][2 * i + 1] = inverse(1, 1);
    }

    // The cached pseudo-inverse belongs to the sample matrix just replaced.
    forget_fit();
    target_shape = ZVector();
    // Makes the next reshape() choose its samples from the new matrix, and makes the mesh be
    // rebuilt with the new visibility table.
    shape_changed = 1;
    mesh_dirty = 1;
}

void B3FaceModel::set_markup(const ZbData& model)
{
    mesh = std::make_shared<MeshData>(model.mesh.get());
    // The markup is a fresh object even when the model has none, so the null tests elsewhere
    // concern only a model object that set_markup() has not reached yet.
    markup = std::make_shared<MarkupData>();
    if (model.markup)
        *markup = *model.markup;
    // All stored shapes are indexed by the old markup's point numbers and would be misread under
    // the new one.
    forget_fit();
    current_shape = ZVector();
    deformed_shape = ZVector();
    target_shape = ZVector();
    mouth_offset[0] = mouth_offset[1] = 0;
    shape_changed = 1;
    mesh_dirty = 1;
    free_point_tables();
    // The tables hold point indices of this markup for the lids and the inner lips, so they are
    // built after the markup has been replaced.
    tables = std::make_unique<B3FacePointTables>();
    tables->build(*markup, side_selector);
}

void B3FaceModel::free_point_tables() { tables.reset(); }

// Both sizes must be above 0 for build_mesh_points() to produce reference points. The mesh is not
// marked dirty here, so a new size takes effect when the mesh is next rebuilt for another reason.
void B3FaceModel::set_template_frame_size(int32_t width, int32_t height)
{
    template_width = width;
    template_height = height;
}

// With these emptied, regularise_markup() has to build a new pseudo-inverse and has no earlier
// places to hold a drag to. The fitted_position() queries give the origin until the next
// successful fit.
void B3FaceModel::forget_fit()
{
    fit_inverse = ZMatrix();
    previous_set_states = ZIntVector();
    previous_positions = ZVector();
    fit_state = 0;
}

// The gate for the code that indexes the sample matrix, the mean shape and the exclusion flags by
// markup point: once it returns true, the sizes agree and those loops need no bounds tests of
// their own.
bool B3FaceModel::has_shape_model() const
{
    return markup && sample_matrix.inq_columns() > 0 && sample_matrix.inq_rows() == 2 * markup->inq_point_count() &&
           mean_shape.inq_count() == sample_matrix.inq_rows() &&
           fit_exclusion_flags.inq_count() == markup->inq_point_count();
}

// ---- markup ---------------------------------------------------------------------------

int32_t B3FaceModel::inq_point_count() const { return markup ? markup->inq_point_count() : 0; }

int32_t B3FaceModel::inq_point_index(const ZString& name) const
{
    return markup ? markup->inq_point_index(name) : -1;
}

// The pointer leads into the point tables, so it is valid only until set_markup() or
// free_point_tables() replaces them. It is null without tables or for an eye other than 0 and 1.
const int32_t* B3FaceModel::inq_eye_group(int eye) const
{
    if (!tables || eye < 0 || eye > 1)
        return nullptr;
    return tables->eye_lids[eye][0];
}

uint8_t B3FaceModel::inq_any_gap_filled() const { return tables ? tables->any_gap_filled : 0; }
uint8_t B3FaceModel::inq_forward_gap_filled() const { return tables ? tables->forward_gap_filled : 0; }

// A missing point reads as the origin, which a caller cannot tell from a point that really lies
// there. Code that must know the difference calls find_point() itself, as inq_scale_unit() does.
ZDoublePoint B3FaceModel::markup_position(const char* name) const
{
    if (!markup)
        return {};
    const MarkupPoint* p = markup->find_point(ZString(name));
    return p ? p->inq_position() : ZDoublePoint();
}

// The index -1 of an unknown point and a vector that is too short or empty both give the origin,
// so callers may pass lookups straight in.
ZDoublePoint B3FaceModel::point_position(const ZVector& positions, int32_t index) const
{
    if (index < 0 || 2 * index + 1 >= positions.inq_count())
        return {};
    return {positions[2 * index], positions[2 * index + 1]};
}

// Reads the positions remembered by the last successful regularise_markup(), not the markup as it
// stands now.
ZDoublePoint B3FaceModel::fitted_position(const char* name) const
{
    return point_position(previous_positions, inq_point_index(ZString(name)));
}

// The unit makes thresholds independent of the photograph's size: a face 500 pixels high gives 20.
// The value 0 means unknown, so callers test for a positive unit before dividing by it.
double B3FaceModel::inq_scale_unit() const
{
    if (!markup)
        return 0.0;
    const MarkupPoint* a = markup->find_point(ZString(FACE_HEIGHT_TOP));
    const MarkupPoint* b = markup->find_point(ZString(CHIN));
    if (!a || !b)
        return 0.0;
    return point_distance(a->inq_position(), b->inq_position()) / 25.0;
}

ZVector B3FaceModel::inq_markup_positions() const
{
    ZVector out;
    if (markup)
        markup->inq_points(out);
    return out;
}

// Replaces a dragged outline point by its projection on the ray from the centroid through its
// previous place. With the centroid at (0, 0) and the previous place (10, 0), a drag to (12, 5)
// ends at (12, 0). The caller must pass vectors that cover the whole markup, since they are
// indexed without tests.
void B3FaceModel::constrain_outline_drag(ZVector& positions, const ZVector& previous, const ZIntVector& states,
                                         const ZDoublePoint& centroid) const
{
    for (int number : DRAG_CONSTRAINED) {
        const int32_t i = markup->inq_point_index(ZString(point_name(number).c_str()));
        if (i < 0 || states[i] == 0)
            continue;
        const ZDoublePoint now(positions[2 * i], positions[2 * i + 1]);
        const ZDoublePoint before(previous[2 * i], previous[2 * i + 1]);
        // An unmoved point is left exactly as it is; projecting it again would add rounding.
        if (now == before)
            continue;
        // Throws the maths exception when the previous place is the centroid.
        const ZDoublePoint d = (before - centroid).normalized();
        const ZDoublePoint r = now - centroid;
        // The absolute value keeps the point on its own side: a drag across the centroid to (-4,
        // 3) ends at (4, 0) instead of turning the outline inside out.
        const double along = std::fabs(d.x * r.x + d.y * r.y);
        positions[2 * i] = centroid.x + along * d.x;
        positions[2 * i + 1] = centroid.y + along * d.y;
    }
}

// Computes the unset points from the set ones. The usable set points are aligned with the mean
// shape, the pseudo-inverse gives the mix of sample columns that fits them best, and that mix
// yields a full shape, which is mapped back into the photograph. Early returns before the new
// points are stored leave the markup untouched.
void B3FaceModel::regularise_markup(int32_t width, int32_t height)
{
    // Stored before the test for a shape model, because the border of the mesh needs the image
    // size even when nothing can be fitted.
    image_width = width;
    image_height = height;
    if (!has_shape_model())
        return;
    const int p = markup->inq_point_count();
    ZIntVector states;
    markup->inq_are_set(states);
    ZVector positions;
    markup->inq_points(positions);
    double cx = 0.0;
    double cy = 0.0;
    centroid_of(positions, cx, cy);

    const int columns = sample_matrix.inq_columns();
    bool rebuild = true;
    // The pseudo-inverse depends on which points take part, not on where they are, so dragging a
    // point can reuse it. A different set state at one single point makes it stale.
    if (states.inq_count() == previous_set_states.inq_count() && fit_inverse.inq_rows() == columns &&
        fit_inverse.inq_rows() > 0) {
        // Done inside this branch because the constraint compares with the places of an earlier
        // fit. It changes the positions before they are gathered, so the fit sees the corrected
        // ones.
        if (inq_constrain_outline_drag() && previous_positions.inq_count() == 2 * p)
            constrain_outline_drag(positions, previous_positions, states, ZDoublePoint(cx, cy));
        rebuild = false;
        for (int i = 0; i < p; ++i)
            if (states[i] != previous_set_states[i])
                rebuild = true;
    }

    // A point takes part in the fit when it is set and the face kind does not exclude it.
    std::vector<uint8_t> takes_part(size_t(p), 0);
    for (int i = 0; i < p; ++i)
        takes_part[size_t(i)] = states[i] != 0 && fit_exclusion_flags[i] == 0;

    if (rebuild) {
        ZMatrix reduced(sample_matrix);
        // Runs from the last point to the first, so that removing two rows does not shift the rows
        // of the points still to be examined.
        for (int i = p - 1; i >= 0; --i)
            if (!takes_part[size_t(i)])
                reduced.remove_rows(2 * i, 2);
        // Remembered even when the inversion fails. The emptied inverse then no longer has a row
        // per sample column, so the next call tries again.
        previous_set_states = states;
        ZMatrix inverse;
        ++fit_inverse_builds;
        if (reduced.inq_rows() > 0 && reduced.inq_pseudo_inverse(inverse))
            fit_inverse = std::move(inverse);
        else
            fit_inverse = ZMatrix();
    }

    // Without a pseudo-inverse, or with fewer than two points, the positions stay.
    if (fit_inverse.inq_rows() != columns || fit_inverse.inq_columns() <= 2)
        return;

    const ZVector known = gather_points(positions, takes_part);
    const ZVector known_mean = gather_points(mean_shape, takes_part);
    // The inverse has one column per coordinate that took part when it was built; the
    // multiplication needs exactly as many values.
    if (known.inq_count() != fit_inverse.inq_columns())
        return;

    // The similarity that takes the positions into the mean shape's frame, and its inverse
    // about the fitted mean points' centroid (where the positions' centroid lands).
    ZVector to_mean;
    double pcx = 0.0;
    double pcy = 0.0;
    ZShapeAligner::align(known_mean, known, ZShapeAligner::KEEP_TRANSLATION | ZShapeAligner::KEEP_ROTATION |
                                                ZShapeAligner::KEEP_SCALE,
                         to_mean, pcx, pcy);
    // A fitted similarity has four parameters; another count is taken as a failed alignment.
    if (to_mean.inq_count() != 4)
        return;
    ZVector back;
    to_mean.inq_reverse_similarity(back);
    double mcx = 0.0;
    double mcy = 0.0;
    centroid_of(known_mean, mcx, mcy);

    ZVector mapped(known);
    mapped.apply_similarity(to_mean, pcx, pcy);
    // These are the least-squares weights of the sample columns. Multiplying the unreduced sample
    // matrix by them also yields the points whose rows were left out of the fit.
    const ZVector coefficients = fit_inverse.multiply(mapped);
    ZVector full = sample_matrix.multiply(coefficients);
    full.apply_similarity(back, mcx, mcy);
    // The fit comes only close to the set points. Putting their own positions back keeps them from
    // creeping away from where they were placed, and this includes set points that the face kind
    // excludes from the fit.
    for (int i = 0; i < p; ++i) {
        if (states[i] != 0) {
            full[2 * i] = positions[2 * i];
            full[2 * i + 1] = positions[2 * i + 1];
        }
    }
    // Tested before the markup is written, so a degenerate fit cannot leave it half changed.
    for (int i = 0; i < 2 * p; ++i)
        if (!std::isfinite(full[i]))
            return;
    markup->set_points(full);
    update_mouth_state(mouth_closed != 0);
    // Read back after update_mouth_state(), which may have collapsed the inner lips, so the
    // remembered positions match what the markup holds.
    markup->inq_points(previous_positions);
    shape_changed = 1;
    fit_state = 1;
}

// Moves and marks as set the markup points that have a landmark, then lets the fit supply the
// rest. `bounds` is extended, not started afresh, so the caller's rectangle counts too.
void B3FaceModel::apply_landmarks(ZIntRect& bounds, const std::vector<ZDoublePoint>& landmarks, int32_t width,
                                  int32_t height)
{
    if (!markup)
        return;
    for (size_t i = 0; i < landmarks.size(); ++i) {
        const char* name = OrvixFaceLib::face_landmark_markup_name(int(i), 15);
        if (!name)
            continue;
        MarkupPoint* point = markup->find_point(ZString(name));
        if (!point)
            continue;
        // The y axis is turned over: in an image 100 high, a landmark at y 30 is stored at y 70.
        const ZDoublePoint p(landmarks[i].x, height - landmarks[i].y);
        point->set_position(p);
        // The fit treats a nonzero state as set.
        point->set_set_state(2);
        bounds.extend(p.inq_round());
    }
    regularise_markup(width, height);
}

// Replaces the positions without running a fit, so the remembered fitted positions and the set
// states stay as they were. A vector of the wrong length is reported and changes nothing.
void B3FaceModel::set_markup_positions(const ZVector& positions, bool closed)
{
    if (!markup)
        return;
    if (positions.inq_count() != 2 * markup->inq_point_count()) {
        report_program_error(ZUString("B3FaceModel::set_markup_positions() - invalid call"), kSource, __LINE__);
        return;
    }
    markup->set_points(positions);
    update_mouth_state(closed);
}

void B3FaceModel::update_mouth_state(bool closed)
{
    if (!markup)
        return;
    mouth_closed_request = closed ? 1 : 0;
    mouth_closed = mouth_closed_request;
    // With automatic detection on, the measurement overrides the caller's word, and a markup
    // without the two lip middles counts as open.
    if (auto_mouth_detection)
        mouth_closed = is_mouth_closed(false) ? 1 : 0;
    if (mouth_closed) {
        ZVector positions;
        markup->inq_points(positions);
        collapse_mouth(positions);
        markup->set_points(positions);
    }
}

// Closes the mouth by putting the lower lip and the points between the lips onto the upper lip.
// Stations 1 to 5 are treated; stations 0 and 6, the ends of the lines, stay. A station without an
// upper point is skipped.
void B3FaceModel::collapse_mouth(ZVector& positions) const
{
    if (!tables)
        return;
    const int n = positions.inq_count() / 2;
    // The limit comes from the vector passed in, so a shape that does not cover the whole markup
    // is not overrun.
    auto copy = [&](int32_t from, int32_t to) {
        if (from < 0 || to < 0 || from >= n || to >= n)
            return;
        positions[2 * to] = positions[2 * from];
        positions[2 * to + 1] = positions[2 * from + 1];
    };
    for (int k = 1; k <= 5; ++k) {
        const int32_t upper = tables->mouth_inner_lines[0][k];
        if (upper == -1)
            continue;
        copy(upper, tables->mouth_inner_lines[1][k]);
        copy(upper, tables->five_points[k - 1]);
    }
}

void B3FaceModel::reset_markup()
{
    if (markup)
        markup->set_all_set_states(0);
    // An empty list differs in length from the markup's states, so the next regularise_markup()
    // does not reuse the old pseudo-inverse. The point positions themselves are not reset.
    previous_set_states = ZIntVector();
    previous_positions = ZVector();
    fit_state = 0;
}

void B3FaceModel::set_current_shape(const ZVector& shape, bool flag)
{
    current_shape = shape;
    // Emptying the target makes reshape() compute it again, together with the displacement fields
    // that depend on the current shape.
    target_shape = ZVector();
    reshape_recompute = 1;
    if (flag)
        reshape_recompute_second = 1;
    shape_changed = 1;
}

// ---- queries ----------------------------------------------------------------------------

ZDoublePoint B3FaceModel::inq_chin() const { return markup_position(CHIN); }
ZDoublePoint B3FaceModel::inq_forehead_top() const { return markup_position(FOREHEAD_TOP); }
ZDoublePoint B3FaceModel::inq_nose_tip() const { return markup_position(NOSE_TIP); }

// The middle between station 3 of both inner lip lines, taken from the reshaped face; it is the
// origin until there is a deformed shape. inq_markup_mouth_centre() gives the same place before
// reshaping.
ZDoublePoint B3FaceModel::inq_mouth_centre() const
{
    if (!tables)
        return {};
    const ZDoublePoint a = point_position(deformed_shape, tables->mouth_inner_lines[0][3]);
    const ZDoublePoint b = point_position(deformed_shape, tables->mouth_inner_lines[1][3]);
    return (a + b) * 0.5;
}

ZDoublePoint B3FaceModel::inq_markup_mouth_centre() const
{
    if (!tables)
        return {};
    const ZVector positions = inq_markup_positions();
    const ZDoublePoint a = point_position(positions, tables->mouth_inner_lines[0][3]);
    const ZDoublePoint b = point_position(positions, tables->mouth_inner_lines[1][3]);
    return (a + b) * 0.5;
}

namespace {

// Averages the lid points that exist, up to five on each of two lids, and divides by the number
// found, so a missing point does not pull the centre towards the origin.
ZDoublePoint lid_mean(const B3FacePointTables* tables, const ZVector& positions, int eye)
{
    if (!tables || eye < 0 || eye > 1)
        return {};
    ZDoublePoint sum;
    int n = 0;
    for (int l = 0; l < 2; ++l) {
        for (int k = 0; k < 5; ++k) {
            const int32_t i = tables->eye_lids[eye][l][k];
            if (i < 0 || 2 * i + 1 >= positions.inq_count())
                continue;
            sum += ZDoublePoint(positions[2 * i], positions[2 * i + 1]);
            ++n;
        }
    }
    return n > 0 ? sum * (1.0 / n) : ZDoublePoint();
}

} // namespace

ZDoublePoint B3FaceModel::inq_markup_eye_centre(int eye) const
{
    return lid_mean(tables.get(), inq_markup_positions(), eye);
}

ZDoublePoint B3FaceModel::inq_fitted_chin() const { return fitted_position(CHIN); }
ZDoublePoint B3FaceModel::inq_fitted_forehead_top() const { return fitted_position(FOREHEAD_TOP); }

ZDoublePoint B3FaceModel::inq_fitted_eye_centre(int eye) const
{
    return lid_mean(tables.get(), previous_positions, eye);
}

ZDoublePoint B3FaceModel::inq_gap_point() const
{
    // The forward case is tested first, so it wins when both flags are set. inq_outline() chooses
    // its point list in the same order.
    const char* name = "##00404";
    if (inq_forward_gap_filled())
        name = "##00418";
    else if (inq_any_gap_filled())
        name = "##00420";
    return markup_position(name);
}

ZIntRect B3FaceModel::inq_markup_rect() const
{
    ZIntRect rect;
    if (!markup)
        return rect;
    MarkupData::PointList list;
    markup->inq_point_list(list);
    for (const MarkupPoint& point : list)
        if (!point.is_hidden())
            rect.extend(point.inq_position().inq_round());
    return rect;
}

ZIntRect B3FaceModel::inq_mouth_rect() const
{
    ZIntRect rect;
    if (!tables || mouth_closed)
        return rect;
    for (int l = 0; l < 2; ++l) {
        for (int k = 0; k < 7; ++k) {
            const int32_t i = tables->mouth_inner_lines[l][k];
            if (i < 0 || 2 * i + 1 >= deformed_shape.inq_count())
                continue;
            rect.extend(ZIntPoint(int32_t(deformed_shape[2 * i]), int32_t(deformed_shape[2 * i + 1])));
        }
    }
    // Without a single usable lip point the rectangle is returned as it is, not shifted and
    // enlarged into one that seems to cover something.
    if (rect == ZIntRect())
        return rect;
    // Takes the whole-pixel mouth shift out again, so the rectangle has the deformed lips' size
    // but lies where the mouth was before it was moved.
    rect.translate(ZIntPoint(-mouth_offset[0], -mouth_offset[1]));
    rect.inflate(2);
    return rect;
}

double B3FaceModel::inq_mouth_opening() const
{
    const double unit = inq_scale_unit();
    // Written as a negated comparison so that a NaN unit is caught as well as 0. With a unit of
    // 20, lips 10 pixels apart give 0.5.
    if (!(unit > 0.0))
        return 0.0;
    return point_distance(markup_position(UPPER_LIP_MIDDLE), markup_position(LOWER_LIP_MIDDLE)) / unit;
}

// Closed means either that the lips have crossed or that the opening is below 0.3 units (0.45 when
// lenient). For a unit of 20 that is 6 or 9 pixels. When the unit is unknown the opening reads as
// 0, so the mouth counts as closed.
bool B3FaceModel::is_mouth_closed(bool lenient) const
{
    if (!markup)
        return false;
    const MarkupPoint* u = markup->find_point(ZString(UPPER_LIP_MIDDLE));
    const MarkupPoint* l = markup->find_point(ZString(LOWER_LIP_MIDDLE));
    if (!u || !l)
        return false;
    const MarkupPoint* a = markup->find_point(ZString(MOUTH_CORNER_A));
    const MarkupPoint* b = markup->find_point(ZString(MOUTH_CORNER_B));
    if (a && b) {
        const ZDoublePoint pa = a->inq_position();
        const ZDoublePoint pb = b->inq_position();
        const ZDoublePoint m = (pa + pb) * 0.5;
        // The normal of the line between the mouth corners. Heights measured along it stay
        // comparable when the head is tilted. For corners (0, 0) and (10, 0), an upper lip at (5,
        // 2) has t 0.2 and a lower lip at (5, -1) has t -0.1, so the lips have not crossed.
        const ZDoublePoint n(-(pb.y - pa.y), pb.x - pa.x);
        const double nn = n.x * n.x + n.y * n.y;
        auto t = [&](const ZDoublePoint& x) {
            return nn == 0.0 ? 0.0 : ((x.x - m.x) * n.x + (x.y - m.y) * n.y) / nn;
        };
        // Corners that coincide give 0 for both lips, which also ends here as closed.
        if (t(l->inq_position()) >= t(u->inq_position()))
            return true;
    }
    return (lenient ? 1.5 : 1.0) * 0.3 > inq_mouth_opening();
}

ZVector B3FaceModel::inq_outline() const
{
    const int* numbers = OUTLINE_PLAIN;
    // The count must equal the length of the chosen table, because the loop below reads that many
    // entries.
    int count = 24;
    if (inq_forward_gap_filled()) {
        numbers = OUTLINE_FORWARD;
        count = 28;
    } else if (inq_any_gap_filled()) {
        numbers = OUTLINE_BACKWARD;
        count = 28;
    }
    const ZVector& shape = mesh_face_points();
    ZVector out(2 * count);
    for (int b = 0; b < count; ++b) {
        const ZDoublePoint p = point_position(shape, inq_point_index(ZString(point_name(numbers[b]).c_str())));
        out[2 * b] = p.x;
        out[2 * b + 1] = p.y;
    }
    return out;
}

// ---- deformation mesh ---------------------------------------------------------------------

void B3FaceModel::set_mesh_switches(bool free_mouth_only_, bool collapse_before_mesh_, bool without_mouth)
{
    free_mouth_only = free_mouth_only_ ? 1 : 0;
    collapse_before_mesh = collapse_before_mesh_ ? 1 : 0;
    mesh_without_mouth = without_mouth ? 1 : 0;
    mesh_dirty = 1;
}

// The shape set for reshaping goes before the last fit. A shape of the wrong length is passed
// over, and the static empty vector makes it possible to return a reference in the last case too.
const ZVector& B3FaceModel::mesh_face_points() const
{
    static const ZVector empty;
    const int p = inq_point_count();
    if (current_shape.inq_count() == 2 * p && p > 0)
        return current_shape;
    if (previous_positions.inq_count() == 2 * p && p > 0)
        return previous_positions;
    return empty;
}

ZIntVector B3FaceModel::inq_markup_triangles() const
{
    if (!markup || !mesh)
        return ZIntVector();
    // The mesh numbers its points over its own point names; each triangle is carried over
    // to the markup's numbering by name.
    const ZStringArray& names = mesh->inq_point_names();
    std::vector<int32_t> markup_index(size_t(std::max(0, int(names.count))));
    // Looked up once per mesh point rather than once per triangle corner, since neighbouring
    // triangles share their points.
    for (size_t i = 0; i < markup_index.size(); ++i)
        markup_index[i] = markup->inq_point_index(names.at(int(i)));
    std::vector<std::array<int16_t, 3>> triangles;
    mesh->inq_triangle_indices(triangles);
    std::vector<int32_t> kept;
    kept.reserve(3 * triangles.size());
    for (const std::array<int16_t, 3>& t : triangles) {
        int32_t corners[3];
        bool known = true;
        for (int k = 0; k < 3; ++k) {
            const int mesh_point = t[size_t(k)];
            corners[k] = mesh_point >= 0 && size_t(mesh_point) < markup_index.size() ? markup_index[size_t(mesh_point)]
                                                                                     : -1;
            known = known && corners[k] >= 0;
        }
        // A triangle with one unknown corner is dropped whole, so the result stays a list of
        // complete triples.
        if (known)
            kept.insert(kept.end(), corners, corners + 3);
    }
    ZIntVector out(int(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i)
        out[int(i)] = kept[i];
    return out;
}

// Fills the vertex lists in a fixed order: border points, visible face points, then boundary
// points. The dirty part lays out the vertices and triangulates them; the part after it runs on
// each call and moves vertices without changing the triangles. A slider change can thus reuse the
// triangulation.
void B3FaceModel::build_mesh_points()
{
    const int p = inq_point_count();
    // A copy, because collapse_mouth() below may change it while the stored shape must stay as it
    // is.
    ZVector face = mesh_face_points();
    if (face.inq_count() != 2 * p || p == 0)
        face = inq_markup_positions();
    const int w = image_width;
    const int h = image_height;
    if (mesh_dirty) {
        if (collapse_before_mesh)
            collapse_mouth(face);
        mesh_vertex_map = ZShortVector(p);
        int in_mesh = 0;
        // Points beyond the end of the visibility table count as visible. The append loop further
        // down must follow the same rule, or it would write past the size computed here.
        for (int i = 0; i < p; ++i)
            if (i >= point_visibility.inq_count() || point_visibility[i] != 0)
                ++in_mesh;
        const ZVector boundary_points = boundary_in_mesh ? boundary->inq_points() : ZVector();
        mesh_points = ZVector(2 * (BORDER_POINT_COUNT + in_mesh) + boundary_points.inq_count());
        int n = 0;
        auto append = [&](double x, double y) {
            mesh_points[2 * n] = x;
            mesh_points[2 * n + 1] = y;
            ++n;
        };
        // Four points per step, 40 in all, which BORDER_POINT_COUNT has to match. Step 0 gives the
        // four corners, which triangulate_mesh() expects as vertices 0 to 3. For 1000 x 500, step
        // 3 gives (300, 0), (1000, 150), (700, 500) and (0, 350).
        for (int j = 0; j < 10; ++j) {
            append(j * w / 10, 0);
            append(w, j * h / 10);
            append(w - j * w / 10, h);
            append(0, h - j * h / 10);
        }
        for (int i = 0; i < p; ++i) {
            if (i < point_visibility.inq_count() && point_visibility[i] == 0) {
                mesh_vertex_map[i] = -1;
                continue;
            }
            // Stored in 16 bits, so the vertex count must stay below 32768; -1 marks a hidden
            // point.
            mesh_vertex_map[i] = int16_t(n);
            append(face[2 * i], face[2 * i + 1]);
        }
        for (int k = 0; k + 1 < boundary_points.inq_count(); k += 2)
            append(boundary_points[k], boundary_points[k + 1]);
        // The reference points: the same construction in the template frame.
        reference_mesh_points = ZVector();
        if (template_width > 0 && template_height > 0 && mean_shape.inq_count() == 2 * p) {
            // Same length and order as the mesh points, so one triangle list serves both.
            reference_mesh_points = ZVector(mesh_points.inq_count());
            const int tw = template_width;
            const int th = template_height;
            for (int j = 0; j < 10; ++j) {
                const double border[8] = {double(j * tw / 10), 0, double(tw), double(j * th / 10),
                                          double(tw - j * tw / 10), double(th), 0, double(th - j * th / 10)};
                for (int c = 0; c < 8; ++c)
                    reference_mesh_points[8 * j + c] = border[c];
            }
            for (int i = 0; i < p; ++i) {
                const int v = mesh_vertex_map[i];
                if (v < 0)
                    continue;
                reference_mesh_points[2 * v] = mean_shape[2 * i];
                reference_mesh_points[2 * v + 1] = mean_shape[2 * i + 1];
            }
            // Boundary points have no counterpart in the mean shape and keep their image
            // positions.
            for (int k = 2 * (BORDER_POINT_COUNT + in_mesh); k < mesh_points.inq_count(); ++k)
                reference_mesh_points[k] = mesh_points[k];
        }
        // Cleared first, because a failed triangulation returns without touching the list and
        // would leave triangles of the old vertex layout.
        mesh_triangles = ZIntVector();
        triangulate_mesh_with_fallback();
        if (!mesh_without_mouth && tables) {
            // Twelve triangles over the opening between the inner lips.
            int32_t u[7];
            int32_t l[7];
            bool complete = true;
            // One missing or hidden lip point drops the whole strip, since an index of -1 must not
            // get into the triangle list.
            for (int k = 0; k < 7; ++k) {
                const int32_t a = tables->mouth_inner_lines[0][k];
                const int32_t b = tables->mouth_inner_lines[1][k];
                u[k] = a >= 0 ? mesh_vertex_map[a] : -1;
                l[k] = b >= 0 ? mesh_vertex_map[b] : -1;
                complete = complete && u[k] >= 0 && l[k] >= 0;
            }
            if (complete) {
                std::vector<int32_t> strip = {u[0], u[1], l[1]};
                // Two triangles fill the gap between neighbouring stations: k = 1 adds (u1, u2,
                // l2) and (u1, l1, l2).
                for (int k = 1; k <= 5; ++k) {
                    strip.insert(strip.end(), {u[k], u[k + 1], l[k + 1]});
                    strip.insert(strip.end(), {u[k], l[k], l[k + 1]});
                }
                strip.insert(strip.end(), {u[5], l[5], l[6]});
                const int before = mesh_triangles.inq_count();
                ZIntVector grown(before + int(strip.size()));
                for (int i = 0; i < before; ++i)
                    grown[i] = mesh_triangles[i];
                for (size_t i = 0; i < strip.size(); ++i)
                    grown[before + int(i)] = strip[i];
                mesh_triangles = std::move(grown);
            }
        }
        mesh_dirty = 0;
    }

    // Deformed points: the border unchanged, the face points from the deformed shape.
    deformed_mesh_points = mesh_points;
    // Without a deformed shape of the right length the face points stay at their undeformed
    // places.
    const ZVector& deformed = deformed_shape.inq_count() == 2 * p ? deformed_shape : face;
    for (int i = 0; i < p && i < mesh_vertex_map.inq_count(); ++i) {
        const int v = mesh_vertex_map[i];
        if (v < 0 || 2 * v + 1 >= deformed_mesh_points.inq_count())
            continue;
        deformed_mesh_points[2 * v] = deformed[2 * i];
        deformed_mesh_points[2 * v + 1] = deformed[2 * i + 1];
    }
    if (boundary_in_mesh) {
        const ZVector moved = boundary->inq_moved_points(inq_scale_unit() * boundary_amount);
        // The boundary points are the last ones in the list, so their start is counted back from
        // the end. A list longer than the mesh is not written.
        const int first = deformed_mesh_points.inq_count() - moved.inq_count();
        if (first >= 0)
            for (int k = 0; k < moved.inq_count(); ++k)
                deformed_mesh_points[first + k] = moved[k];
    }
}

// Entry 15 decides whether the mask boundary belongs to the mesh. Adding or removing those points
// changes the vertex layout, so the mesh is rebuilt at once, but only when the switch flips; a
// change from 0.2 to 0.6 returns early.
void B3FaceModel::update_boundary_switch(const B3ReshapeSettings& settings)
{
    const uint8_t on = boundary_switch_off == 0 && settings.entries[15] != 0.0 ? 1 : 0;
    if (on == boundary_in_mesh)
        return;
    boundary_in_mesh = on;
    mesh_dirty = 1;
    build_mesh_points();
}

// Hands the boundary finder the face points that take part in fits and their bounding box, both
// from the markup. Without a mask the existing boundary stays.
void B3FaceModel::set_boundary_mask(const ZGeneralPixelMap* mask)
{
    if (!mask || !markup)
        return;
    const ZVector positions = inq_markup_positions();
    const int p = positions.inq_count() / 2;
    ZVector kept;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (int i = 0; i < p; ++i) {
        if (i < fit_exclusion_flags.inq_count() && fit_exclusion_flags[i] != 0)
            continue;
        const double x = positions[2 * i];
        const double y = positions[2 * i + 1];
        kept.append(x);
        kept.append(y);
        const int xi = int(x);
        const int yi = int(y);
        // The first point starts the box; starting from zeros would stretch it to the image
        // origin.
        if (first) {
            left = right = xi;
            top = bottom = yi;
            first = false;
        } else {
            left = std::min(left, xi);
            right = std::max(right, xi);
            top = std::min(top, yi);
            bottom = std::max(bottom, yi);
        }
    }
    boundary->compute(*mask, ZIntRect(left, top, right, bottom), kept, false, false, false, 12);
    boundary_changed = 1;
    mesh_dirty = 1;
}

// Tries the inner lips as fixed edges first and, if that fails or is switched off, inserts the lip
// points without fixing their edges.
bool B3FaceModel::triangulate_mesh_with_fallback()
{
    if (!free_mouth_only && triangulate_mesh(false))
        return true;
    return triangulate_mesh(true);
}

bool B3FaceModel::triangulate_mesh(bool free_mouth)
{
    const int n = mesh_points.inq_count() / 2;
    if (n < 4)
        return false;
    auto vp = [&](int k) { return VPoint2D(mesh_points[2 * k], mesh_points[2 * k + 1]); };
    // The triangulator starts from the image corners, the first four mesh points, so the rest lie
    // inside or on its frame.
    VConstrainedDelaunay triangulator(vp(0), vp(1), vp(2), vp(3));
    for (int k = 4; k < n; ++k)
        triangulator.insert_point(vp(k));

    // The face outline as a closed chain of constrained segments.
    const ZVector outline = inq_outline();
    const int m = outline.inq_count() / 2;
    if (m > 1) {
        VPoint2DVec chain;
        for (int b = 0; b < m; ++b)
            chain.push_back(VPoint2D(outline[2 * b], outline[2 * b + 1]));
        triangulator.add_constraint_polyline(chain, true);
    }
    if (!mesh_without_mouth)
        add_mouth_constraints(triangulator, free_mouth);

    const VPoint2DVec vertices = triangulator.inq_vertices();
    const int vertex_count = int(vertices.size());
    // More vertices than mesh points means the triangulator made some of its own, as happens where
    // fixed edges cross. Such a vertex has no entry in the deformed points, so this attempt is
    // given up and the caller can try the free mouth.
    if (vertex_count > n)
        return false;
    std::vector<int32_t> map(static_cast<size_t>(vertex_count));
    for (int v = 0; v < vertex_count; ++v) {
        map[size_t(v)] = v;
        // With equal counts the numbers correspond one to one. With fewer, coincident points were
        // merged, and the vertex is found again by position: if mesh points 50 and 57 coincide,
        // triangles refer to 50.
        if (vertex_count < n) {
            for (int k = 0; k < n; ++k) {
                if (std::fabs(mesh_points[2 * k] - vertices[v].x) <= 1e-5 &&
                    std::fabs(mesh_points[2 * k + 1] - vertices[v].y) <= 1e-5) {
                    map[size_t(v)] = k;
                    break;
                }
            }
        }
    }
    const auto triangles = triangulator.inq_triangles();
    mesh_triangles = ZIntVector(int(3 * triangles.size()));
    int t = 0;
    for (const auto& tri : triangles) {
        for (int corner : tri)
            mesh_triangles[t++] = corner >= 0 && corner < vertex_count ? map[size_t(corner)] : corner;
    }
    return true;
}

// Adds the mouth opening as a closed polygon of twelve points, or as loose points when
// `free_mouth` is set. A lip point that is missing or hidden leaves the mouth out altogether.
void B3FaceModel::add_mouth_constraints(VTriangulator& triangulator, bool free_mouth)
{
    if (!tables)
        return;
    // Positions come from the mesh points: the triangulator merges coincident points into
    // one vertex, after which its vertex numbers no longer follow the mesh points.
    const int n = mesh_points.inq_count() / 2;
    auto vertex_of = [&](int32_t point, VPoint2D& out) {
        if (point < 0 || point >= mesh_vertex_map.inq_count())
            return false;
        const int v = mesh_vertex_map[point];
        if (v < 0 || v >= n)
            return false;
        out = VPoint2D(mesh_points[2 * v], mesh_points[2 * v + 1]);
        return true;
    };
    // The upper lip from corner to corner, then the lower lip back (l5 .. l1).
    VPoint2DVec polygon;
    for (int k = 0; k < 7; ++k) {
        VPoint2D q;
        if (!vertex_of(tables->mouth_inner_lines[0][k], q))
            return;
        polygon.push_back(q);
    }
    for (int k = 5; k >= 1; --k) {
        VPoint2D q;
        if (!vertex_of(tables->mouth_inner_lines[1][k], q))
            return;
        polygon.push_back(q);
    }
    // Coincident corners would make an edge of no length or a polygon that touches itself. This is
    // the normal case for a collapsed mouth, which then gets no edges.
    for (int i = 0; i < polygon.size(); ++i)
        for (int j = i + 1; j < polygon.size(); ++j)
            if (std::hypot(polygon[i].x - polygon[j].x, polygon[i].y - polygon[j].y) < 1e-10)
                return;
    VPoint2DVec interior;
    for (int k = 0; k < 5; ++k) {
        VPoint2D q;
        // Points between the lips are optional, so a missing one is passed over instead of ending
        // the method as a missing lip point does.
        if (vertex_of(tables->five_points[k], q))
            interior.push_back(q);
    }
    if (free_mouth) {
        for (int i = 0; i < interior.size(); ++i)
            triangulator.insert_point(interior[i]);
        for (int i = 0; i < polygon.size(); ++i)
            triangulator.insert_point(polygon[i]);
    } else {
        triangulator.add_constraint_polyline(polygon, true);
        for (int i = 0; i < interior.size(); ++i)
            triangulator.insert_point(interior[i]);
    }
}

// ---- reshaping ----------------------------------------------------------------------------

namespace {

// The similarity that maps `from` onto `to` (about from's centroid) and its inverse about
// to's centroid; false when it cannot be fitted.
bool fit_similarity(const ZVector& to, const ZVector& from, ZVector& forward, double& fx, double& fy,
                    ZVector& back, double& bx, double& by)
{
    forward = ZVector();
    ZShapeAligner::align(to, from, ZShapeAligner::KEEP_TRANSLATION | ZShapeAligner::KEEP_ROTATION |
                                       ZShapeAligner::KEEP_SCALE,
                         forward, fx, fy);
    if (forward.inq_count() != 4)
        return false;
    forward.inq_reverse_similarity(back);
    centroid_of(to, bx, by);
    return true;
}

// A mask that is too short, or was dropped by take_model_tables(), counts as not containing the
// point.
bool in_any_group(const ZShortVector* masks, int i, std::initializer_list<int> groups)
{
    for (int g : groups)
        if (i < masks[g].inq_count() && masks[g][i] != 0)
            return true;
    return false;
}

} // namespace

const ZVector& B3FaceModel::inq_displacement_field(int k) const
{
    static const ZVector empty;
    return k >= 0 && k < 24 ? fields[k] : empty;
}

// Works in stages: align the current shape with the mean shape, choose similar samples and build a
// pose basis when the shape has changed, compute the target when it is empty, then blend towards
// it and add the displacement fields. Only the last stage runs when nothing but a blend or field
// strength changes. Entries 0 and up are group strengths, 10 to 20, 22 and 23 field strengths, 21
// scales the target's offset and 24 is kept as the reshape value.
void B3FaceModel::reshape(bool quality, const B3ReshapeSettings& settings, bool& reshaped, bool enabled,
                          bool honour_blend_exemptions, bool quick_basis)
{
    const double* e = settings.entries;
    bool active = false;
    for (int k = 0; k < 24; ++k)
        active = active || e[k] != 0.0;
    // Entry 24 is tested by its bits, so negative zero also counts as active although it compares
    // equal to 0.0.
    uint64_t bits = 0;
    std::memcpy(&bits, &e[24], sizeof bits);
    active = active || bits != 0;
    const int p = inq_point_count();
    if (!active || !enabled || current_shape.inq_count() != 2 * p || p == 0) {
        // Nothing to do still sets the deformed shape, so later mesh builds and queries read the
        // plain face rather than an earlier result.
        deformed_shape = current_shape;
        reshape_value = 0.0;
        mouth_offset[0] = mouth_offset[1] = 0;
        reshaped = false;
        return;
    }
    reshape_value = e[24];
    reshaped = true;

    const bool model_ok = has_shape_model();
    // Alignment of the current shape with the mean shape.
    ZVector to_mean, back;
    double ax = 0, ay = 0, bx = 0, by = 0;
    const bool aligned = model_ok && fit_similarity(mean_shape, current_shape, to_mean, ax, ay, back, bx, by);
    // The copy in the mean shape's frame can be compared directly with the sample columns. If the
    // alignment fails it stays in photograph coordinates.
    ZVector c(current_shape);
    if (aligned)
        c.apply_similarity(to_mean, ax, ay);

    // Sample selection and pose basis, after the shape changed.
    if (shape_changed && model_ok) {
        const int n = sample_matrix.inq_columns();
        // The number of samples kept: with 3200 columns 100 for quality and 800 otherwise, with
        // 1000 columns 64 and 250, and with 40 columns all 40.
        const int k = std::min(n, std::max(64, quality ? n / 32 : n / 4));
        std::vector<std::pair<double, int>> distances;
        for (int j = 0; j < n; ++j) {
            double d = 0.0;
            for (int i = 0; i < p; ++i) {
                if (fit_exclusion_flags[i] != 0)
                    continue;
                const double dx = sample_matrix(2 * i, j) - c[2 * i];
                const double dy = sample_matrix(2 * i + 1, j) - c[2 * i + 1];
                double fx = dx, fy = dy;
                if (point_frames[2].inq_count() == 2 * p) {
                    // Measures the difference in the point's own frame: along its direction in
                    // lengths of that direction, so a long direction vector makes such a
                    // difference count less, and across it in plain units.
                    fx = point_frames[2][2 * i] * dx + point_frames[2][2 * i + 1] * dy;
                    fy = point_frames[3][2 * i] * dx + point_frames[3][2 * i + 1] * dy;
                }
                d += fx * fx + fy * fy;
            }
            distances.push_back({d, j});
        }
        // The stable sort keeps equal distances in column order, so the same face gives the same
        // selection.
        std::stable_sort(distances.begin(), distances.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ZMatrix chosen(2 * p, k + 1);
        selected_columns.clear();
        for (int s = 0; s < k; ++s) {
            const int j = distances[size_t(s)].second;
            selected_columns.push_back(j);
            for (int r = 0; r < 2 * p; ++r)
                chosen(r, s) = sample_matrix(r, j);
        }
        // The current face goes last and in photograph coordinates, because build_pose_basis()
        // takes the last column's pose as the one to show the samples in.
        for (int r = 0; r < 2 * p; ++r)
            chosen(r, k) = current_shape[r];
        ZMatrix basis;
        if (build_pose_basis(chosen, basis, !quick_basis))
            pose_basis = std::move(basis);
        else
            pose_basis = ZMatrix();
        shape_changed = 0;
        target_shape = ZVector();
    }

    // The target shape, when it has to be computed again.
    if (target_shape.inq_count() != 2 * p) {
        // Starts from the aligned face, so points that neither pass covers keep their place.
        ZVector target(c);
        const int columns = pose_basis.inq_rows() == 2 * p ? pose_basis.inq_columns() : 0;
        // The allowed columns depend on whether the mouth is closed. The mask is indexed by the
        // sample matrix's column numbers, hence the way back through selected_columns.
        const ZShortVector& allowed = basis_column_masks[mouth_closed ? 1 : 0];
        double minimum = 1e10;
        for (int pass = 0; pass < 2 && model_ok; ++pass) {
            // The two passes weigh the samples separately, so the points of groups 7 and 9 can
            // follow other samples than the rest of the face.
            std::vector<uint8_t> in_pass(size_t(p), 0);
            for (int i = 0; i < p; ++i)
                in_pass[size_t(i)] = pass == 0 ? in_any_group(group_masks, i, {0, 1, 2, 3, 4, 5, 6, 8})
                                               : in_any_group(group_masks, i, {7, 9});
            std::vector<uint8_t> fit_points(size_t(p), 0);
            for (int i = 0; i < p; ++i)
                fit_points[size_t(i)] = in_any_group(group_masks, i, {2, 3, 4, 5, 6});
            const ZVector c_fit = gather_points(c, fit_points);
            ZMatrix aligned_basis(2 * p, columns);
            // A distance of 0 also marks a column that was not allowed; the weight loop skips it.
            std::vector<double> d(size_t(columns), 0.0);
            bool any = false;
            for (int j = 0; j < columns; ++j) {
                const int original = j < int(selected_columns.size()) ? selected_columns[size_t(j)] : j;
                if (original < allowed.inq_count() && allowed[original] == 0)
                    continue;
                ZVector column = pose_basis.inq_column(j);
                ZVector params;
                double cx = 0, cy = 0;
                const ZVector column_fit = gather_points(column, fit_points);
                // Two points, four numbers, are the least that fix a similarity. Otherwise the
                // column is used unaligned.
                if (column_fit.inq_count() >= 4)
                    ZShapeAligner::align(c_fit, column_fit,
                                         ZShapeAligner::KEEP_TRANSLATION | ZShapeAligner::KEEP_ROTATION |
                                             ZShapeAligner::KEEP_SCALE,
                                         params, cx, cy);
                if (params.inq_count() == 4)
                    column.apply_similarity(params, cx, cy);
                aligned_basis.set_column(j, column);
                double dj = 0.0;
                for (int i = 0; i < p; ++i)
                    if (in_pass[size_t(i)] && fit_exclusion_flags[i] == 0) {
                        const double dx = column[2 * i] - c[2 * i];
                        const double dy = column[2 * i + 1] - c[2 * i + 1];
                        dj += dx * dx + dy * dy;
                    }
                d[size_t(j)] = dj;
                minimum = std::min(minimum, dj);
                any = true;
            }
            // No column allowed, or a column that fits exactly: the pass keeps C.
            if (!any || !(minimum > 0.0))
                continue;
            ZVector w(columns);
            double sum = 0.0;
            for (int j = 0; j < columns; ++j)
                if (d[size_t(j)] != 0.0) {
                    // The weight falls off with the distance relative to the minimum: a column at
                    // the minimum gets exp(-1.5), about 0.22, and one twice as far about 0.05.
                    // Dividing by the sum afterwards makes the result a weighted mean of shapes.
                    w[j] = std::exp(-d[size_t(j)] * 1.500000001 / minimum);
                    sum += w[j];
                }
            if (!(sum > 0.0))
                continue;
            w *= 1.0 / sum;
            const ZVector combination = aligned_basis.multiply(w);
            for (int i = 0; i < p; ++i)
                if (in_pass[size_t(i)]) {
                    target[2 * i] = combination[2 * i];
                    target[2 * i + 1] = combination[2 * i + 1];
                }
        }
        // Along each point's own direction the change is damped.
        if (point_frames[0].inq_count() == 2 * p) {
            for (int i = 0; i < p; ++i) {
                const double m00 = point_frames[0][2 * i], m01 = point_frames[0][2 * i + 1];
                const double m10 = point_frames[1][2 * i], m11 = point_frames[1][2 * i + 1];
                // take_model_tables() stores these exact values for a point without a direction,
                // so the exact comparison is reliable.
                if (m00 == 1.0 && m01 == 0.0 && m10 == 0.0 && m11 == 1.0)
                    continue;
                const double dx = target[2 * i] - c[2 * i];
                const double dy = target[2 * i + 1] - c[2 * i + 1];
                // The part along the direction is cut to 0.6 and the part across stays whole. For
                // the direction (3, 4), a change of (3, 4) becomes (1.8, 2.4).
                const double l0 = 0.6 * (point_frames[2][2 * i] * dx + point_frames[2][2 * i + 1] * dy);
                const double l1 = point_frames[3][2 * i] * dx + point_frames[3][2 * i + 1] * dy;
                target[2 * i] = c[2 * i] + m00 * l0 + m01 * l1;
                target[2 * i + 1] = c[2 * i + 1] + m10 * l0 + m11 * l1;
            }
        }
        // Smoothing of the offsets over the points that take part in fits.
        if (model_ok) {
            // The small constant keeps the divisor above zero for a spread of 0. With a spread of
            // 10 the width is about 34, and a point 5 units away weighs about 0.48.
            const double width = 3.4 * mean_shape_spread + 0.0001;
            // Results go to a second vector so that later points average the unsmoothed offsets,
            // not ones already smoothed.
            ZVector smoothed(target);
            for (int j = 0; j < p; ++j) {
                double sx = 0, sy = 0, sw = 0;
                for (int k = 0; k < p; ++k) {
                    if (fit_exclusion_flags[k] != 0)
                        continue;
                    const double dx = c[2 * j] - c[2 * k];
                    const double dy = c[2 * j + 1] - c[2 * k + 1];
                    const double w = std::exp(-(dx * dx + dy * dy) / width);
                    sx += w * (target[2 * k] - c[2 * k]);
                    sy += w * (target[2 * k + 1] - c[2 * k + 1]);
                    sw += w;
                }
                if (sw > 0.0) {
                    smoothed[2 * j] = c[2 * j] + sx / sw;
                    smoothed[2 * j + 1] = c[2 * j + 1] + sy / sw;
                }
            }
            target = smoothed;
        }
        target_shape = target;
        // The fields depend on the current shape just as the target does, so they are renewed at
        // the same time and kept as long.
        adapt_displacement_fields();
        if (aligned)
            target_shape.apply_similarity(back, bx, by);
        // Entry 21 stretches the target's offset from the current face: with 0.5, a target of 12
        // over a current 10 becomes 13.
        for (int r = 0; r < 2 * p; ++r)
            target_shape[r] += e[21] * (target_shape[r] - current_shape[r]);
        // Excluded points took part in no distance above, so their target is the current place and
        // the group blends leave them still.
        for (int i = 0; i < p && i < fit_exclusion_flags.inq_count(); ++i)
            if (fit_exclusion_flags[i] != 0) {
                target_shape[2 * i] = current_shape[2 * i];
                target_shape[2 * i + 1] = current_shape[2 * i + 1];
            }
    }

    // The deformed shape: group blends, then the displacement fields.
    deformed_shape = current_shape;
    for (int i = 0; i < p; ++i) {
        if (honour_blend_exemptions && i < blend_exempt_flags.inq_count() && blend_exempt_flags[i] != 0)
            continue;
        // Each blend starts from the current shape and overwrites the one before, so a point in
        // several groups ends with the highest-numbered group's result. A strength of 0.25 takes
        // 10 towards 14 as far as 11.
        for (int g = 0; g < GROUP_COUNT; ++g)
            if (i < group_masks[g].inq_count() && group_masks[g][i] != 0)
                for (int r = 2 * i; r <= 2 * i + 1; ++r)
                    deformed_shape[r] = (1 - e[g]) * current_shape[r] + e[g] * target_shape[r];
    }
    // Entry 21 is absent because it was used on the target, and 0 to 9 because they are group
    // strengths. Unlike the blends, the fields add up; one that could not be made is empty and is
    // skipped.
    const int order[] = {11, 12, 16, 17, 18, 19, 20, 10, 13, 14, 15, 22, 23};
    for (int f : order) {
        if (fields[f].inq_count() != 2 * p)
            continue;
        const double gain = f == 17 ? -2.0 * e[17] : e[f];
        deformed_shape.add_scaled(gain, fields[f]);
    }
    mouth_offset[0] = mouth_offset[1] = 0;
    if (fields[10].inq_count() == 2 * p) {
        // The whole-pixel mouth shift comes from what field 10 does to point 0, cut towards zero:
        // 0.5 * 7.8 gives 3. inq_mouth_rect() and clamp_inner_lips() rely on it.
        mouth_offset[0] = int32_t(e[10] * fields[10][0]);
        mouth_offset[1] = int32_t(e[10] * fields[10][1]);
    }
    const int32_t middle = tables ? tables->mouth_inner_lines[0][3] : -1;
    // Fields 22 and 23 shift the mouth by their value at the middle of the upper inner lip. Each
    // product is cut to whole pixels before it is added.
    for (int f : {22, 23})
        if (fields[f].inq_count() == 2 * p && middle >= 0) {
            mouth_offset[0] += int32_t(e[f] * fields[f][2 * middle]);
            mouth_offset[1] += int32_t(e[f] * fields[f][2 * middle + 1]);
        }
    update_boundary_switch(settings);
    // Done after the blends and fields, which move the lip points one by one and could leave a
    // closed mouth slightly open.
    if (mouth_closed)
        collapse_mouth(deformed_shape);
    else if (!lip_clamp_off)
        clamp_inner_lips(deformed_shape);
}

// Lifts the 2-D shapes to a common 3-D shape with variations and draws each sample again in the
// pose of the last column, the current face. The result has one column fewer than the input, since
// the face itself is not among them. On failure `out` is left alone.
bool B3FaceModel::build_pose_basis(const ZMatrix& columns, ZMatrix& out, bool full)
{
    const int p = inq_point_count();
    if (columns.inq_rows() != 2 * p || columns.inq_columns() < 2)
        return false;
    // Points the face kind excludes from fits stay out of the 3-D extraction.
    std::vector<int> kept;
    for (int i = 0; i < p; ++i)
        if (i >= fit_exclusion_flags.inq_count() || fit_exclusion_flags[i] == 0)
            kept.push_back(i);
    const int m = int(kept.size());
    ZMatrix input = columns;
    if (!full) {
        // The quick form: the first tenth of the columns and the current face.
        const int samples = columns.inq_columns() - 1;
        // The caller's columns are sorted nearest first, so the quick form keeps the closest
        // samples: 6 of 64, and at least one. Column j still belongs to entry j of
        // selected_columns.
        const int first = std::max(1, samples / 10);
        input = ZMatrix(2 * p, first + 1);
        for (int r = 0; r < 2 * p; ++r) {
            for (int j = 0; j < first; ++j)
                input(r, j) = columns(r, j);
            input(r, first) = columns(r, samples);
        }
    }
    const int n = input.inq_columns();
    ZMatrix reduced(2 * m, n);
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < n; ++j) {
            reduced(2 * k, j) = input(2 * kept[size_t(k)], j);
            reduced(2 * k + 1, j) = input(2 * kept[size_t(k)] + 1, j);
        }
    ZVector mean3;
    ZMatrix basis3, poses;
    ZVector offset;
    // The mean of the previous extraction is offered as a starting point when it covers the same
    // number of points.
    const ZMatrix* prior = prior_3d.inq_rows() == 3 * m ? &prior_3d : nullptr;
    if (!OrvixVisionLib::Extract3DFrom2D(reduced, n, {{0, m}}, prior, mean3, basis3, poses, offset))
        return false;
    prior_3d = ZMatrix(mean3);
    const int last = n - 1;
    double r[3][3];
    // The first nine pose values are the rotation, row by row, and the next two the translation.
    for (int a = 0; a < 9; ++a)
        r[a / 3][a % 3] = poses(a, last);
    const double tx = poses(9, last) + offset[0];
    const double ty = poses(10, last) + offset[1];
    out = ZMatrix(2 * p, n - 1);
    for (int j = 0; j < n - 1; ++j) {
        // Excluded points sit at the origin of the 3-D shape.
        for (int i = 0; i < p; ++i) {
            out(2 * i, j) = tx;
            out(2 * i + 1, j) = ty;
        }
        for (int k = 0; k < m; ++k) {
            const double x = mean3[3 * k] + basis3(3 * k, j);
            const double y = mean3[3 * k + 1] + basis3(3 * k + 1, j);
            const double z = mean3[3 * k + 2] + basis3(3 * k + 2, j);
            const int i = kept[size_t(k)];
            // The projection is parallel: the rotated depth is not computed, and distance does not
            // change the size.
            out(2 * i, j) = r[0][0] * x + r[0][1] * y + r[0][2] * z + tx;
            out(2 * i + 1, j) = r[1][0] * x + r[1][1] * y + r[1][2] * z + ty;
        }
    }
    return true;
}

// Turns the model's shapes into per-point displacements at the size and tilt of the current face.
// reshape() adds them multiplied by its settings.
void B3FaceModel::adapt_displacement_fields()
{
    const int p = inq_point_count();
    // Emptied before the first return, so a failure leaves no fields made for another face.
    for (ZVector& f : fields)
        f = ZVector();
    if (!has_shape_model() || current_shape.inq_count() != 2 * p)
        return;
    // From the face kind's frame to the face: rotation and scale only.
    ZVector params;
    double cx = 0, cy = 0;
    ZShapeAligner::align(current_shape, mean_shape,
                         ZShapeAligner::KEEP_TRANSLATION | ZShapeAligner::KEEP_ROTATION | ZShapeAligner::KEEP_SCALE,
                         params, cx, cy);
    if (params.inq_count() != 4)
        return;
    // Displacements are differences between points, so the two translation parameters must stay
    // out. With a = 2 and b = 0, (3, 1) becomes (6, 2).
    const double a = params[2], b = params[3];
    // A source of the wrong length gives an empty field. `minus_mean` is false for a source that
    // already holds displacements rather than a shape.
    auto displacement = [&](const ZVector& shape, bool minus_mean) {
        if (shape.inq_count() != 2 * p)
            return ZVector();
        ZVector out(2 * p);
        for (int i = 0; i < p; ++i) {
            const double u = shape[2 * i] - (minus_mean ? mean_shape[2 * i] : 0.0);
            const double v = shape[2 * i + 1] - (minus_mean ? mean_shape[2 * i + 1] : 0.0);
            out[2 * i] = a * u + b * v;
            out[2 * i + 1] = -b * u + a * v;
        }
        return out;
    };
    // Fields 10 .. 19 from the ten model shapes, 20 from the further shape, 23 from its
    // source shape, 22 from the optional direct displacement; the three pose variants.
    for (int k = 0; k < 10; ++k)
        fields[10 + k] = displacement(model_shapes[k], true);
    fields[20] = displacement(further_vectors[1], true);
    fields[23] = displacement(further_vectors[0], true);
    fields[22] = displacement(extra_field_source, false);
    ZVector pose[3];
    for (int k = 0; k < 3; ++k)
        pose[k] = displacement(pose_variants[k], true);

    // Eye fields (11 the first eye, 12 the second) weaken as the eye opens.
    const double unit = inq_scale_unit();
    if (tables && unit > 0.0) {
        for (int eye = 0; eye < 2; ++eye) {
            const int32_t upper = tables->eye_lids[eye][0][2];
            const int32_t lower = tables->eye_lids[eye][1][2];
            ZVector& field = fields[11 + eye];
            if (upper < 0 || lower < 0 || field.inq_count() != 2 * p)
                continue;
            const double h = point_distance(point_position(current_shape, upper), point_position(current_shape, lower));
            // The lid distance is taken in scale units: up to 1.5 units the field keeps its full
            // strength, at 2 it is halved, and from 2.4 on a tenth is left.
            field *= std::clamp(2.5 - h / unit, 0.1, 1.0);
        }
    }
    // Height factor of the face in the photograph.
    double g = 0.75;
    {
        int top = 0, bottom = 0;
        bool first = true;
        for (int i = 0; i < p; ++i) {
            if (fit_exclusion_flags[i] != 0)
                continue;
            const int y = int(current_shape[2 * i + 1]);
            top = first ? y : std::min(top, y);
            bottom = first ? y : std::max(bottom, y);
            first = false;
        }
        // A face filling 300 of 1000 rows gives 0.3. The cap of 0.75 also serves when the image
        // height is unknown.
        if (image_height > 0)
            g = std::min(0.75, double(bottom - top) / image_height);
    }
    // Pose blend (field 18) between the first two pose variants along the nose's place
    // between chin and forehead.
    if (pose[0].inq_count() == 2 * p && pose[1].inq_count() == 2 * p) {
        const ZDoublePoint nose = point_position(current_shape, inq_point_index(ZString(NOSE_TIP)));
        const ZDoublePoint chin = point_position(current_shape, inq_point_index(ZString(CHIN)));
        const ZDoublePoint top = point_position(current_shape, inq_point_index(ZString(FOREHEAD_TOP)));
        const double t = segment_parameter(nose, chin, top);
        // Goes from the first variant to the second while t runs from 0.3 to 0.4: 0.35 gives 0.5,
        // and larger values stop at 0.999.
        const double l = std::clamp((t - 0.4) * 10 + 1, 0.0, 0.999);
        // Replaces the field made from the model shape above; that one stays in use when either
        // pose variant is missing.
        fields[18] = ZVector(2 * p);
        lerp_vector(fields[18], l, pose[0], pose[1]);
    }
    if (fields[19].inq_count() == 2 * p)
        fields[19] *= -2.0 * g;
}

// Keeps the reshaping from opening the mouth wider than it was. A lip point now farther from the
// middle between the lips than before goes back to its old place, plus the mouth shift.
void B3FaceModel::clamp_inner_lips(ZVector& shape) const
{
    const int p = inq_point_count();
    if (!tables || shape.inq_count() != 2 * p || current_shape.inq_count() != 2 * p)
        return;
    const ZDoublePoint offset(mouth_offset[0], mouth_offset[1]);
    auto clamp_point = [&](int32_t i, const ZDoublePoint& m0) {
        if (i < 0 || i >= p)
            return;
        const ZDoublePoint m1 = m0 + offset;
        const ZDoublePoint now(shape[2 * i], shape[2 * i + 1]);
        const ZDoublePoint before(current_shape[2 * i], current_shape[2 * i + 1]);
        // With the lips at y 12 and 8 and no shift, the middle is 10: an upper point moved to 13
        // returns to 12, while one moved to 11 stays.
        if (point_distance(now, m1) > point_distance(before, m0)) {
            shape[2 * i] = before.x + offset.x;
            shape[2 * i + 1] = before.y + offset.y;
        }
    };
    for (int k = 1; k <= 5; ++k) {
        const int32_t u = tables->mouth_inner_lines[0][k];
        const int32_t l = tables->mouth_inner_lines[1][k];
        if (u < 0 || l < 0)
            continue;
        const ZDoublePoint m0 = (point_position(current_shape, u) + point_position(current_shape, l)) * 0.5;
        clamp_point(u, m0);
        clamp_point(l, m0);
    }
    const ZDoublePoint centre = inq_mouth_centre();
    for (int line = 0; line < 2; ++line)
        for (int k : {0, 6})
            clamp_point(tables->mouth_inner_lines[line][k], centre);
}

// Compares the length of pq with r's distance from it: 1 for a ratio below 1.6, 2 for a sliver
// above 60, otherwise 0. For p (0, 0) and q (10, 0), r at (5, 8) gives 1, at (5, 2) gives 0 and at
// (5, 0.1) gives 2.
int classify_triangle_shape(const ZDoublePoint& p, const ZDoublePoint& q, const ZDoublePoint& r)
{
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double length_squared = dx * dx + dy * dy;
    // The nearest point of the segment to r: its projection, held to the segment's ends.
    double t = 0.0;
    // When p and q coincide t stays 0, and the distance is simply that from p to r; the ratio is
    // then 0 and the answer 1 unless r lies there too.
    if (length_squared > 0.0)
        t = std::clamp(((r.x - p.x) * dx + (r.y - p.y) * dy) / length_squared, 0.0, 1.0);
    const double distance = std::hypot(r.x - (p.x + t * dx), r.y - (p.y + t * dy));
    const double length = std::sqrt(length_squared);
    // r on the segment: as flat as a triangle gets, and so is a point (0 / 0).
    if (distance == 0.0)
        return 2;
    const double ratio = length / distance;
    if (ratio < 1.6)
        return 1;
    if (ratio > 60.0)
        return 2;
    return 0;
}

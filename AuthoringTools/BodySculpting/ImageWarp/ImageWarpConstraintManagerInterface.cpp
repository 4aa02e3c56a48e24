/*
 * Holds the regions that constrain a photograph's warp and turns changes to faces, detected lines
 * and settings into changes of those regions. Two managers share one settings object: the main one
 * keeps the user's regions, and the spare one is handed out while constraints are off. Face
 * regions are remembered by pointer, one slot per person, and turned into list indices on demand,
 * because indices shift as regions come and go. Detected lines go to a line builder, which makes
 * straight-line regions as the threshold changes. The lines of the current regions are then
 * gathered into one list for the mesh and announced by signals. Both stored forms are read into
 * temporaries first and taken over only when complete.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintBrushPatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VLineConstraintBuilder.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Features/VLineDetection.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Only column 0 carries an index; the others are written as -1. The width is part of both stored
// forms, and is_face_table refuses any other, so changing it makes saved tables unreadable.
constexpr int limb_columns = 5;
// The number of the builder's part in the stream form.
constexpr std::uint8_t line_builder_form = 1;

// A stored face index table: rows x 5 of finite values, at least one row and
// no more rows than any project has people.
bool is_face_table(const VArray& table)
{
    // adopt_face_indices makes one slot for each row, so this bound also limits how much a damaged
    // table can make it allocate.
    constexpr int max_rows = 1 << 16;
    if (table.inq_no_cols() != limb_columns || table.inq_no_rows() < 1 || table.inq_no_rows() > max_rows ||
        table.inq_no_layers() > 1)
        return false;
    // Finite, and held by the stream form's floats as well as by the XML form.
    for (int i = 0; i < table.inq_length(); ++i)
        if (!std::isfinite(table(i)) || !fits_float(table(i)))
            return false;
    return true;
}

// Lines the stream form can hold: each coordinate a finite float.
bool fit_floats(const std::vector<VLineSegment2D>& lines)
{
    // An empty list passes. read_xml checks with this, so that lines taken from XML can later be
    // saved in the stream form too.
    return std::all_of(lines.begin(), lines.end(), [](const VLineSegment2D& s) { return s.fits_float(); });
}

} // namespace

// face_regions starts with one empty slot, because the table written from it needs at least one
// row to pass is_face_table when it is read back.
ImageWarpConstraintManagerInterface::ImageWarpConstraintManagerInterface(const VRect& image_rect_in, QObject* parent)
    : QObject(parent), main_manager(std::make_shared<VWarpConstraintManager>()),
      spare_manager(std::make_shared<VWarpConstraintManager>()), face_regions(1),
      line_builder(std::make_unique<VLineConstraintBuilder>())
{
    // inq_settings reads the main manager only, which is enough as long as both managers hold the
    // same object. set_settings keeps this up by giving the new pointer to both.
    spare_manager->set_settings(main_manager->inq_shared_settings());
    set_image_rect(image_rect_in);
    line_builder->set_image_size(static_cast<int>(image_rect_in.width), static_cast<int>(image_rect_in.height));
}

VWarpConstraintSettings& ImageWarpConstraintManagerInterface::inq_settings() const
{
    return main_manager->inq_settings();
}

void ImageWarpConstraintManagerInterface::set_settings(std::shared_ptr<VWarpConstraintSettings> settings)
{
    // Null is refused, and handing over the object already in use does nothing, so changes made
    // inside that object do not lead to a rebuild here.
    if (!settings || settings == main_manager->inq_shared_settings())
        return;
    // The outlines the mesh lines were made of, to see whether they change.
    std::vector<std::vector<VLineSegment2D>> before;
    // The groups are copied, not referred to, because the regions may work out their outlines anew
    // once the settings are replaced.
    for (const auto& region : main_manager->inq_constraints())
        for (const auto& group : region->inq_outlines())
            before.push_back(group);
    main_manager->set_settings(settings);
    spare_manager->set_settings(settings);
    std::vector<std::vector<VLineSegment2D>> after;
    for (const auto& region : main_manager->inq_constraints())
        for (const auto& group : region->inq_outlines())
            after.push_back(group);
    // The rebuild emits both update signals, so it is left out when the outlines are equal. Any
    // version other than 0x2100 makes it gather the lines of every region type.
    if (after != before)
        rebuild_mesh_lines(0x2103);
}

ImageWarpConstraintManagerInterface::~ImageWarpConstraintManagerInterface() = default;

// The answer changes with constraints_off, so a caller that keeps the pointer has to ask again
// after warp_constraint_manager_changed.
std::shared_ptr<VWarpConstraintManager> ImageWarpConstraintManagerInterface::inq_warp_constraint_manager()
{
    return constraints_off ? spare_manager : main_manager;
}

// A region of type 1 needs a direction: one it already has is kept, and a missing or zero one is
// worked out from the detected lines under its mask. For other types the manager is told that its
// linear constraints changed. Both ways end in constraints_updated.
void ImageWarpConstraintManagerInterface::constraint_changed(int index)
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    const auto region = inq_checked_constraint(index, "ImageWarpConstraintManagerInterface::constraint_changed");
    if (!region)
        return;
    if (region->inq_region_type() == 1) {
        auto& vector = static_cast<VConstrainedWarpRegionVector&>(*region);
        VArray d = vector.inq_direction();
        if (d.inq_length() < 2 || std::hypot(d(0), d(1)) == 0.0) {
            const std::shared_ptr<VCharCompressedArray> mask = region->inq_mask();
            const VRect& roi = mask->inq_roi();
            double sx = 0.0, sy = 0.0;
            double budget = VConstrainedWarpRegionMetricCalculator::max_total_samples;
            for (const VLineSegment2D& line : detected_lines) {
                const VPoint2D u = line.inq_unit_direction();
                const int steps = VConstrainedWarpRegionMetricCalculator::inq_sample_count(line, budget);
                // Samples lie one unit apart along the line, and each one under the mask adds the
                // line's unit direction, so a line counts by its length inside the region. With 30
                // samples of a line along (1, 0) and 40 of one along (0, 1) the sum is (30, 40),
                // its length 50 and the direction (0.6, 0.8).
                for (int j = 0; j < steps; ++j) {
                    const VPoint2D p(line.inq_point_1().x + j * u.x, line.inq_point_1().y + j * u.y);
                    // Negative coordinates are dropped before the casts to unsigned below, which
                    // have no defined result for values of -1 or less.
                    if (!roi.inq_contains_point(p) || p.x < 0.0 || p.y < 0.0)
                        continue;
                    // The limit of 0.01 lies at 2.55 on the mask's scale of 255, so a value of 3
                    // counts and a value of 2 does not.
                    if (mask->inq(static_cast<unsigned>(p.y), static_cast<unsigned>(p.x), 0) / 255.0 > 0.01) {
                        sx += u.x;
                        sy += u.y;
                    }
                }
            }
            const double length = std::hypot(sx, sy);
            d = VArray(2, 1);
            // Without any sample under the mask, or when the samples cancel out, the direction
            // falls back to horizontal (1, 0), which also avoids dividing by zero.
            d(0) = length == 0.0 ? 1.0 : sx / length;
            d(1) = length == 0.0 ? 0.0 : sy / length;
            vector.set_direction(d);
        }
        // Rows grow downwards in the image, so y is negated to make angles grow anticlockwise on
        // the screen: (0, 1), pointing down, gives -pi/2.
        emit vector_constraint_direction_changed(std::atan2(-d(1), d(0)));
    } else {
        manager->on_linear_constraints_changed();
    }
    emit constraints_updated();
}

// Adding a region while constraints are off switches them on with an empty main manager. The old
// regions go before the signal, so its receivers already find the emptied manager as the current
// one.
void ImageWarpConstraintManagerInterface::prepare_constraint_addition(const VConstrainedWarpRegionBase*)
{
    if (!constraints_off)
        return;
    main_manager->remove_all_constraints();
    constraints_off = false;
    emit warp_constraint_manager_changed();
}

void ImageWarpConstraintManagerInterface::set_constraints_off(bool off)
{
    if (off == constraints_off)
        return;
    constraints_off = off;
    emit warp_constraint_manager_changed();
}

// ---- face regions -------------------------------------------------------------------

void ImageWarpConstraintManagerInterface::update_face_constraints(const BodyModels& models)
{
    if (constraints_off)
        return;
    const int count = models.inq_no_body_models();
    // The slots only grow here. Those beyond the present count are emptied below but stay, so the
    // stored table keeps its rows.
    if (count > static_cast<int>(face_regions.size()))
        face_regions.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        update_face_constraint(*models.inq(static_cast<unsigned>(i))->inq_face(), i);
    // Rows stay, but a face region without its person would hold that part
    // of the picture still for nobody.
    for (int i = count; i < static_cast<int>(face_regions.size()); ++i) {
        // Looked up afresh on each pass, because removing one region shifts the indices of those
        // behind it.
        const int index = inq_face_index(i);
        if (index >= 0)
            remove_constraint(index);
        face_regions[static_cast<std::size_t>(i)].reset();
    }
}

// Keeps a person's slot pointing at the right region when one region object takes the place of
// another. A null `from` has to be refused: an empty slot also locks to null, so it would match,
// and every unused slot would be given `to`.
void ImageWarpConstraintManagerInterface::replace_face_region(const std::shared_ptr<VConstrainedWarpRegionBase>& from,
                                                               const std::shared_ptr<VConstrainedWarpRegionBase>& to)
{
    if (!from || from == to)
        return;
    for (auto& slot : face_regions)
        if (slot.lock() == from)
            slot = to;
}

// Gives -1 when the person has no slot, when the region no longer exists and when it has left the
// main manager's list. The search goes by pointer in the main manager, so the answer fits what
// write_stream and write_xml save, also while constraints are off.
int ImageWarpConstraintManagerInterface::inq_face_index(int model) const
{
    if (model < 0 || model >= static_cast<int>(face_regions.size()))
        return -1;
    const auto region = face_regions[static_cast<std::size_t>(model)].lock();
    if (!region)
        return -1;
    const auto& list = main_manager->inq_constraints();
    const auto found = std::find(list.begin(), list.end(), region);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

// With two people, the first one's region at index 3 and the second without a region, the rows are
// 3 -1 -1 -1 -1 and -1 -1 -1 -1 -1.
VArray ImageWarpConstraintManagerInterface::inq_limb_constraint_indices() const
{
    const int rows = static_cast<int>(face_regions.size());
    VArray table(rows, limb_columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < limb_columns; ++c)
            table(r, c) = c == 0 ? inq_face_index(r) : -1.0;
    return table;
}

// The indices count in the main manager's list, so the regions that belong to the table must
// already be in place: both readers call take_from first. An index outside the list leaves its
// slot empty; with four regions, 3 is taken, while 4 and -1 are not. At least one slot remains
// even for a table without rows.
void ImageWarpConstraintManagerInterface::adopt_face_indices(const VArray& table)
{
    const auto& list = main_manager->inq_constraints();
    face_regions.assign(static_cast<std::size_t>(std::max(1, table.inq_no_rows())), {});
    for (int r = 0; r < table.inq_no_rows(); ++r) {
        const double index = table(r, 0);
        if (index >= 0.0 && index < static_cast<double>(list.size()))
            face_regions[static_cast<std::size_t>(r)] = list[static_cast<std::size_t>(index)];
    }
}

void ImageWarpConstraintManagerInterface::update_face_constraint(const BodyModelFace& face, int model)
{
    // With constraints off the face regions wait in the main manager: an
    // addition now would switch constraints on and discard the user's regions.
    if (model < 0 || constraints_off)
        return;
    if (model >= static_cast<int>(face_regions.size()))
        face_regions.resize(static_cast<std::size_t>(model) + 1);
    const VContour outline = face.inq_face_contour();
    const int index = inq_face_index(model);
    if (index >= 0) {
        const VCharCompressedArray mask = inq_contour_mask(outline);
        const ConstraintCompositePatch* patch = inq_constraint(index)->inq_patch();
        // The mask is set again only when the outline covers different pixels, so an unchanged
        // face causes no further work. A region without a brush patch counts as different.
        const bool same = patch && patch->has_brush_patch() && patch->inq_brush_patch()->inq_mask() == mask;
        if (!same)
            set_constraint_mask(index, mask);
        return;
    }
    const int added = add_constraint_from_contour(outline);
    face_regions[static_cast<std::size_t>(model)] = inq_constraint(added);
}

// ---- lines and settings -------------------------------------------------------------

void ImageWarpConstraintManagerInterface::detect_lines(const VArray& image, double scale)
{
    // Lines already present, whether detected or read from a project, are kept. A run that found
    // none leaves the list empty, so the next call tries again.
    if (!detected_lines.empty() || image.is_empty())
        return;
    // The settings for photographs: low Canny thresholds, a light blur and
    // regions of at least 40 pixels, elongated 70 : 1.
    VLineDetectionParams params;
    params.no_orientation_bins = 8;
    params.min_region_pixels = 40;
    params.min_eigen_ratio = 70.0;
    params.smoothing_sigma = 0.75;
    params.smoothing_size = 7;
    params.canny_low = 3;
    params.canny_ratio = 2;
    VArrayInt labels;
    std::vector<VLineSegment2D> lines;
    VLineDetection::detect_lines(params, labels, image, &lines, nullptr);
    // Merging comes before the scaling, so its limits apply to coordinates of the image passed in.
    // The scale then carries the lines over to the coordinates used elsewhere: with a scale of 2
    // the point (100, 50) becomes (200, 100).
    lines = merge_line_segments(lines, 40.0, 0.17452);
    for (VLineSegment2D& line : lines)
        line *= scale;
    detected_lines = lines;
    line_builder->set_candidate_lines(lines);
}

double ImageWarpConstraintManagerInterface::inq_auto_constraint_threshold() const
{
    return line_builder->auto_constraint_threshold;
}

// Only stores the value. Unlike set_auto_constraint_threshold it neither runs the builder nor
// emits a signal, so the regions stay as they are until the next run.
void ImageWarpConstraintManagerInterface::set_auto_constraint_threshold_value(double threshold)
{
    line_builder->auto_constraint_threshold = threshold;
}

void ImageWarpConstraintManagerInterface::set_detector_transform(std::shared_ptr<VTransform2DConstrainedMLSBase> transform)
{
    line_builder->set_transform(std::move(transform));
}

// Only stored here; the mask is drawn from them when set_auto_constraint_threshold next runs the
// builder.
void ImageWarpConstraintManagerInterface::set_line_mask_regions(const VContourVec& regions)
{
    line_mask_regions = regions;
}

// An empty array means that there is no mask: it is returned without an image size, without
// regions, or when no region has a usable point.
VArray ImageWarpConstraintManagerInterface::inq_line_mask() const
{
    const int width = line_builder->inq_image_width(), height = line_builder->inq_image_height();
    if (width <= 0 || height <= 0 || line_mask_regions.size() == 0)
        return VArray();
    cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
    std::vector<std::vector<cv::Point>> polygons;
    for (int i = 0; i < line_mask_regions.size(); ++i) {
        const VContour& contour = line_mask_regions[i];
        std::vector<cv::Point> polygon;
        for (int k = 0; k < contour.size(); ++k) {
            const VPoint2D& p = contour.inq_point(static_cast<unsigned>(k));
            // Points that are not finite or lie very far out are left out one by one, which keeps
            // the rounded values within the range of int. The rest of the contour is still used.
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) < 1e7 && std::abs(p.y) < 1e7)
                polygon.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
        }
        if (!polygon.empty())
            polygons.push_back(std::move(polygon));
    }
    if (polygons.empty())
        return VArray();
    // The regions filled, their outlines drawn line_mask_margin pixels wide on each side.
    cv::fillPoly(mask, polygons, cv::Scalar(255));
    // The line's thickness is the margin on both sides plus the outline pixel itself: a margin of
    // 3 gives 7.
    cv::polylines(mask, polygons, true, cv::Scalar(255), 2 * line_mask_margin + 1);
    return VArray(mask);
}

// The regions are shared by pointer but their segments are copied, because set_line_segments
// changes a region in place and the snapshot would change with it. A null region gets an empty
// list, so that both lists keep the equal length set_line_state asks for.
ImageWarpLineState ImageWarpConstraintManagerInterface::inq_line_state()
{
    ImageWarpLineState state;
    state.regions = inq_warp_constraint_manager()->inq_constraints();
    for (const auto& region : state.regions)
        state.segments.push_back(region ? region->inq_line_segments() : std::vector<VLineSegment2D>());
    state.builder = std::make_shared<VLineConstraintBuilder>(*line_builder);
    return state;
}

// Brings the current manager back to a snapshot: regions it does not name leave, then each named
// one is put at its index. For a snapshot A, B, C and a present list B, D, A: D leaves, A moves to
// the front, B is then in place, and C is inserted at index 2. A snapshot without a builder or
// with unequal lists changes nothing.
void ImageWarpConstraintManagerInterface::set_line_state(const ImageWarpLineState& state)
{
    if (!state.builder || state.segments.size() != state.regions.size())
        return;
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    // From the back, so that the indices stay valid while regions leave.
    const std::vector<RegionPtr> current = manager->inq_constraints();
    for (int i = static_cast<int>(current.size()); i-- > 0;)
        if (std::find(state.regions.begin(), state.regions.end(), current[static_cast<std::size_t>(i)]) ==
            state.regions.end())
            manager->remove_constraint(i);
    for (std::size_t i = 0; i < state.regions.size(); ++i) {
        const RegionPtr& region = state.regions[i];
        if (!region)
            continue;
        const std::vector<RegionPtr> now = manager->inq_constraints();
        const auto at = std::find(now.begin(), now.end(), region);
        if (at != now.end() && static_cast<std::size_t>(at - now.begin()) == i) {
            region->set_line_segments(state.segments[i]);
            continue;
        }
        if (at != now.end())
            manager->remove_constraint(static_cast<int>(at - now.begin()));
        region->set_line_segments(state.segments[i]);
        // Null entries are skipped, so the list can be shorter than i; the minimum then puts the
        // region at the end instead of past it.
        manager->insert_constraint(std::min(static_cast<int>(i), manager->inq_constraint_count()), region);
    }
    *line_builder = *state.builder;
    rebuild_mesh_lines(0);
    emit auto_contraint_threshold_changed(line_builder->auto_constraint_threshold);
}

void ImageWarpConstraintManagerInterface::add_line_groups(const std::vector<VLineSegment2D>& lines)
{
    line_builder->add_single_line_groups(lines);
}

void ImageWarpConstraintManagerInterface::remove_line_groups(const std::vector<VLineSegment2D>& lines)
{
    line_builder->remove_lines(lines);
}

// Returns the indices of the regions added, while `removed` receives the indices of the detected
// ones taken away, counted in the list as it was before their removal.
VArray ImageWarpConstraintManagerInterface::set_auto_constraint_threshold(float threshold, VArray& removed)
{
    const double previous = line_builder->auto_constraint_threshold;
    line_builder->auto_constraint_threshold = threshold;
    emit auto_contraint_threshold_changed(threshold);
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    removed = VArray(0, 1);
    // Only a raised threshold throws away the detected regions and the builder's groups, so that
    // they are chosen again from the start. A lowered or equal one keeps them and lets the builder
    // add to them. The indices have to be read before the removal.
    if (threshold > previous) {
        removed = manager->inq_detected_line_indices();
        manager->remove_detected_line_constraints();
        line_builder->release_groups();
    }
    const int before = manager->inq_constraint_count();
    const auto transform = line_builder->inq_transform();
    // The builder works on the transform's manager: only while that is the
    // current one (not while constraints are off).
    if (transform && transform->inq_constraint_manager() == manager) {
        // The mask is set for this one update and replaced by an empty one afterwards, so it does
        // not stay behind in the builder, which snapshots and the readers copy.
        line_builder->set_mask(inq_line_mask());
        line_builder->update_constraints();
        line_builder->set_mask(VArray());
        manager->merge_touching_constraints();
    }
    const int after = manager->inq_constraint_count();
    // New regions are taken to be those behind the old count: 4 before and 7 after gives 4, 5 and
    // 6. Merging can leave fewer regions than before, and the size is then held at 0.
    VArray added(std::max(0, after - before), 1);
    for (int i = before; i < after; ++i)
        added(i - before) = i;
    // The builder changes the manager's regions directly: the warp's mesh follows the
    // line segments of the regions as they are now (also emits both signals).
    rebuild_mesh_lines(0);
    return added;
}

double ImageWarpConstraintManagerInterface::inq_mls_weight_parameter()
{
    return inq_warp_constraint_manager()->inq_weight_exponent();
}

void ImageWarpConstraintManagerInterface::set_mls_weight_parameter(double exponent, double scale)
{
    const std::shared_ptr<VWarpConstraintManager> manager = inq_warp_constraint_manager();
    manager->set_weight_exponent(exponent);
    manager->set_weight_scale(scale);
}

double ImageWarpConstraintManagerInterface::inq_mls_max_weight()
{
    return inq_warp_constraint_manager()->inq_max_weight();
}

void ImageWarpConstraintManagerInterface::set_mls_max_weight(double weight)
{
    inq_warp_constraint_manager()->set_max_weight(weight);
}

void ImageWarpConstraintManagerInterface::update_default_parameters()
{
    inq_warp_constraint_manager()->update_default_parameters();
}

double ImageWarpConstraintManagerInterface::inq_region_influence_limit(int index)
{
    const auto region = inq_constraint(index);
    return region ? region->inq_influence_limit() : 0.0;
}

void ImageWarpConstraintManagerInterface::set_region_influence_limit(int index, double limit)
{
    const auto region = inq_constraint(index);
    // The signal goes out only if the region reports that it took the limit.
    if (region && region->set_influence_limit(limit))
        emit constraints_updated();
}

std::vector<std::vector<VLineSegment2D>> ImageWarpConstraintManagerInterface::inq_region_line_segments()
{
    std::vector<std::vector<VLineSegment2D>> out;
    for (const auto& region : inq_warp_constraint_manager()->inq_constraints())
        out.push_back(region->inq_line_segments());
    return out;
}

std::vector<VCharCompressedArray> ImageWarpConstraintManagerInterface::inq_region_masks()
{
    std::vector<VCharCompressedArray> out;
    for (const auto& region : inq_warp_constraint_manager()->inq_constraints())
        out.push_back(*region->inq_mask());
    return out;
}

// A new builder replaces the old one and takes over only the image size and the transform; its
// groups, candidates and threshold start from the defaults. The face slots shrink back to a single
// empty one.
void ImageWarpConstraintManagerInterface::reset()
{
    inq_warp_constraint_manager()->remove_all_constraints();
    face_regions.assign(1, {});
    auto fresh = std::make_unique<VLineConstraintBuilder>();
    fresh->set_image_size(line_builder->inq_image_width(), line_builder->inq_image_height());
    fresh->set_transform(line_builder->inq_transform());
    line_builder = std::move(fresh);
}

// ---- stored forms ---------------------------------------------------------------------

void ImageWarpConstraintManagerInterface::rebuild_mesh_lines(int version)
{
    // The list is refilled in place, each region's own segments followed by its outlines, and the
    // signals come last, so receivers find it complete.
    std::vector<VLineSegment2D>& lines = inq_mesh_line_segments();
    lines.clear();
    for (const auto& region : inq_warp_constraint_manager()->inq_constraints()) {
        // Only version 0x2100 leaves out regions of type 2; callers that are not reading a record
        // pass another number and get them all.
        if (version == 0x2100 && region->inq_region_type() == 2)
            continue;
        const std::vector<VLineSegment2D>& own = region->inq_line_segments();
        lines.insert(lines.end(), own.begin(), own.end());
        for (const auto& group : region->inq_outlines())
            lines.insert(lines.end(), group.begin(), group.end());
    }
    emit mesh_lines_updated();
    emit constraints_updated();
}

// read_stream takes the parts in exactly this order, so a new part must be added at the same place
// in both.
void ImageWarpConstraintManagerInterface::write_stream(ZWStream& stream) const
{
    // The user's regions are saved also while constraints are off.
    main_manager->write(stream);
    inq_limb_constraint_indices().Write(stream);
    VLineSegment2D::write_segments(stream, detected_lines);
    inq_image_rect().write(stream);
    // The automatic straight lines: their form's number, then the builder's groups,
    // candidates and threshold.
    stream.write_uint8(line_builder_form);
    line_builder->write_lines(stream);
}

// Up to the takeover near the end only locals are filled, so a false return leaves this object as
// it was, though the stream has moved on.
bool ImageWarpConstraintManagerInterface::read_stream(ZRStream& stream, const VPoint2DVec& mesh_points,
                                                      unsigned short version)
{
    // The whole record is read into a manager of its own first; the main
    // manager (shared with the warp) takes it over only when all of it was
    // read.
    VWarpConstraintManager manager;
    if (!manager.read(stream, mesh_points, version))
        return false;
    VArray table;
    std::vector<VLineSegment2D> lines;
    if (!table.Read(stream) || !is_face_table(table) || !VLineSegment2D::read_segments(stream, lines))
        return false;
    // The stored rectangle is read past: the rectangle is the photograph's.
    VRect stored_rect;
    stored_rect.read(stream);
    if (stream.inq_state() != ZRStream::STATE_OK)
        return false;
    // The builder's part; a record written before it was kept ends here, and then
    // the stored lines are the candidates again, without groups.
    VLineConstraintBuilder builder(*line_builder);
    // The copy made above keeps the present builder's other state, so an older record replaces its
    // candidates but not its threshold.
    if (stream.at_end()) {
        builder.set_candidate_lines(lines);
    } else {
        std::uint8_t form = 0;
        if (!stream.read_uint8(form) || form != line_builder_form || !builder.read_lines(stream))
            return false;
    }
    // The regions must move in before the table is adopted, because its indices count in the main
    // manager's new list. The mesh lines are gathered last, from the regions just read.
    main_manager->take_from(manager);
    adopt_face_indices(table);
    detected_lines = std::move(lines);
    *line_builder = builder;
    rebuild_mesh_lines(version);
    emit auto_contraint_threshold_changed(line_builder->auto_constraint_threshold);
    return true;
}

// Splits the state in two: tables and lines become properties of the node, while the regions and
// the builder go to the binary side file. A side file that cannot be written is reported, but the
// node is still added and returned.
VXmlNode ImageWarpConstraintManagerInterface::write_xml(VXmlNode& parent, const VString& binary_path, VXmlDoc& doc)
{
    VXmlNode node(doc, "ImageWarpConstraintManager");
    // Only the file's name is stored, without its folder; read_xml joins it to the folder it is
    // given, so a project can be moved as a whole.
    node.add_property("binary_filename", VString(QFileInfo(binary_path.to_qstring()).fileName()));
    node.add_property("limb_constraint_indices", inq_limb_constraint_indices(), doc);
    node.add_property("image_rect", inq_image_rect(), doc);
    node.add_property("mesh_line_segments", inq_mesh_line_segments(), doc);
    node.add_property("detected_lines", detected_lines, doc);
    try {
        VFile file(binary_path, VFile::binary_write);
        if (!main_manager->write(file) || !line_builder->write(file))
            report_diagnostic("ImageWarpConstraintManagerInterface::write_xml -- could not write %s\n",
                              binary_path.c_str());
    } catch (const VException&) {
        report_diagnostic("ImageWarpConstraintManagerInterface::write_xml -- could not open %s\n", binary_path.c_str());
    }
    parent.add_child(node);
    return node;
}

bool ImageWarpConstraintManagerInterface::read_xml(const VXmlNode& node, const VString& folder)
{
    VString name;
    // The name is joined to the folder below, so nothing but a bare file name, as write_xml stores
    // it, is accepted.
    if (!node.inq_prop_val("binary_filename", name) || !ZFilePath::is_bare_name(name.to_qstring())) {
        report_diagnostic("ImageWarpConstraintManagerInterface::read_xml -- refused side file name %s\n",
                          name.c_str());
        return false;
    }
    const VString path = folder + VString("/") + name;
    // Read whole into a manager of its own; the main manager takes it over
    // only when every part was read.
    VWarpConstraintManager manager;
    VLineConstraintBuilder builder(*line_builder);
    try {
        VFile file(path, VFile::binary_read);
        // A side file that ends after the manager comes from before the
        // builder was saved: the builder keeps its state.
        if (!manager.read(file) || (file.inq_bytes_left() > 0 && !builder.read(file))) {
            report_diagnostic("ImageWarpConstraintManagerInterface::read_xml -- could not read %s\n", name.c_str());
            return false;
        }
    } catch (const VException&) {
        report_diagnostic("ImageWarpConstraintManagerInterface::read_xml -- could not open %s\n", name.c_str());
        return false;
    }
    VArray table;
    VRect stored_rect;
    std::vector<VLineSegment2D> mesh_lines, lines;
    // The stored rectangle must be there but is not taken: the rectangle is
    // the photograph's.
    if (!node.inq_prop_val("limb_constraint_indices", table) || !is_face_table(table) ||
        !node.inq_prop_val("image_rect", stored_rect) || !node.inq_prop_val("mesh_line_segments", mesh_lines) ||
        !node.inq_prop_val("detected_lines", lines) || !fit_floats(lines)) {
        report_diagnostic("ImageWarpConstraintManagerInterface::read_xml -- a property is missing or damaged\n");
        return false;
    }
    // Every check has passed by now and nothing below returns false. As in read_stream, the
    // regions have to be in place before the face table is adopted.
    main_manager->take_from(manager);
    *line_builder = builder;
    adopt_face_indices(table);
    // The mesh lines are taken as stored instead of being gathered from the regions, so the two
    // signals that rebuild_mesh_lines would send are emitted here.
    inq_mesh_line_segments() = std::move(mesh_lines);
    detected_lines = std::move(lines);
    emit mesh_lines_updated();
    emit constraints_updated();
    return true;
}

} // namespace BodySculpting

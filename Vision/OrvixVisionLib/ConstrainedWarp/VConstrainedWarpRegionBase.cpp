/*
 * Holds the shared part of a constraint region: its drawn patch, its parameters and the metric
 * calculator that derives mask, outlines and metrics from them. The calculator caches its results,
 * so code here that changes the patch, the line segments or the outline spacing clears it
 * afterwards. Stored regions enter through read_region, which picks the subclass from a type code
 * or tag and lets it read itself. In the stream form the values gather in a BaseRecord first, and
 * adopt_base_fields takes them over once the record is whole. The static factories create,
 * convert, copy and merge regions by choosing between the linear and the vector subclass.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// A size a stored region may claim: not negative, sides within max_side and
// at most 2^30 pixels.
bool plausible_size(int32_t w, int32_t h)
{
    // The product is taken in 64 bits because two permitted sides can overflow 32: 1048576 x
    // 1048576 is 2^40. So 32768 x 32768, exactly 2^30, passes and 32769 x 32768 does not, though
    // each side alone is in range.
    return w >= 0 && h >= 0 && w <= VConstrainedWarpRegionBase::max_side &&
           h <= VConstrainedWarpRegionBase::max_side && static_cast<int64_t>(w) * h <= (int64_t{1} << 30);
}

// A stored line patch must lie within the frame grown by the frame's size on
// every side, so that its mask stays within a few image areas.
bool plausible_line(float x1, float y1, float x2, float y2, float line_width, int32_t w, int32_t h)
{
    // NaN and infinity are sorted out first, so the comparisons below work on ordinary numbers.
    // The values are widened to double, as is the arithmetic after them.
    const double values[] = {x1, y1, x2, y2, line_width};
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    // The line's half width counts towards its reach. In a frame 100 wide, a line of width 10 may
    // have x up to 195 (195 + 5 = 200 = 2 * 100) and down to -95. The caller has checked w and h
    // already, so neither is negative here.
    const double half = line_width / 2.0;
    return line_width >= 0.0f && std::min(x1, x2) - half >= -w && std::max(x1, x2) + half <= 2.0 * w &&
           std::min(y1, y2) - half >= -h && std::max(y1, y2) + half <= 2.0 * h;
}

// A stored brush mask is one byte per pixel: one layer (none when empty).
// More layers would be spread over the region's whole mask and make every
// later change of the patch repeat its work once per layer.
bool is_brush_mask(const VCharCompressedArray& mask)
{
    return mask.inq_no_layers() <= 1;
}

// Finite segments whose coordinates the stream form's floats also hold: a
// segment the side file gives is written back readable.
bool all_finite(const std::vector<VLineSegment2D>& segments)
{
    return std::all_of(segments.begin(), segments.end(), [](const VLineSegment2D& s) { return s.fits_float(); });
}

int truncated_extent(double v)
{
    // Written as a negation so that NaN, which fails every comparison, also ends as 0.
    if (!(v > 0.0))
        return 0;
    // The limit is applied before the cast, since converting a double beyond int's range is
    // undefined.
    return static_cast<int>(std::min(v, static_cast<double>(VConstrainedWarpRegionBase::max_side)));
}

} // namespace

// The patch gets the same width and height as the region, which is what is_valid compares later.
VConstrainedWarpRegionBase::VConstrainedWarpRegionBase(int width_in, int height_in)
    : VConstrainedWarpRegionBase(width_in, height_in,
                                 std::make_unique<ConstraintCompositePatch>(VRect(width_in, height_in)))
{
}

// Takes over the given patch without comparing its frame with the size; is_valid reports a
// mismatch. The metric calculator stays empty here, so a subclass has to supply one before
// outlines or metrics are asked for.
VConstrainedWarpRegionBase::VConstrainedWarpRegionBase(int width_in, int height_in,
                                                       std::unique_ptr<ConstraintCompositePatch> patch_in)
    : patch(std::move(patch_in)), width(width_in), height(height_in),
      strength(VWarpConstraintSettings::initial_region_strength),
      stickiness(VWarpConstraintSettings::initial_region_stickiness),
      outline_spacing(VWarpConstraintSettings::initial_outline_spacing)
{
}

// The enable_shared_from_this base starts fresh, so the copy belongs to its own shared pointer and
// not to the source's owner.
VConstrainedWarpRegionBase::VConstrainedWarpRegionBase(const VConstrainedWarpRegionBase& other)
    : std::enable_shared_from_this<VConstrainedWarpRegionBase>(),
      strength(VWarpConstraintSettings::initial_region_strength),
      stickiness(VWarpConstraintSettings::initial_region_stickiness),
      outline_spacing(VWarpConstraintSettings::initial_outline_spacing)
{
    // During construction this virtual call reaches the base version only, so a subclass's copy
    // constructor must copy the subclass's own fields itself.
    copy_from(other);
}

// Defined here and not in the header because destroying the unique_ptr members needs the full
// patch and calculator types, which the header only forward declares.
VConstrainedWarpRegionBase::~VConstrainedWarpRegionBase() = default;

bool VConstrainedWarpRegionBase::set_outline_spacing(double spacing)
{
    if (!(std::isfinite(spacing) && spacing > 0.0)) {
        report_diagnostic("VConstrainedWarpRegionBase::set_outline_spacing -- spacing %g refused\n", spacing);
        return false;
    }
    // An unchanged spacing counts as success and keeps the caches, so setting the same project
    // value again costs no rebuild.
    if (spacing == outline_spacing)
        return true;
    outline_spacing = spacing;
    if (metric_calculator)
        metric_calculator->clear_cache();
    return true;
}

bool VConstrainedWarpRegionBase::is_valid_strength(double s)
{
    // The last test concerns the 32-bit form that write_base stores: 1e-60 is above 0 as a double
    // but would be written as 0, and a strength must stay above 0.
    return std::isfinite(s) && s > 0.0 && fits_float_positive(s);
}

bool VConstrainedWarpRegionBase::is_valid_stickiness(double s)
{
    // Unlike the strength, 0 is a permitted stickiness.
    return std::isfinite(s) && s >= 0.0 && fits_float(s);
}

bool VConstrainedWarpRegionBase::set_influence_limit(double limit)
{
    // NaN is refused as well, because it fails both comparisons of the range check.
    if (!is_valid_influence_limit(limit)) {
        report_diagnostic("VConstrainedWarpRegionBase::set_influence_limit -- limit %g outside [0, 1], not changed\n",
                          limit);
        return false;
    }
    influence_limit = limit;
    return true;
}

bool VConstrainedWarpRegionBase::set_strength(double s)
{
    if (!is_valid_strength(s)) {
        report_diagnostic("VConstrainedWarpRegionBase::set_strength -- strength %g refused, not changed\n", s);
        return false;
    }
    // The metric caches are left alone: the strength is handed to the calculator as an argument
    // with each metric call.
    strength = s;
    return true;
}

bool VConstrainedWarpRegionBase::set_stickiness(double s)
{
    if (!is_valid_stickiness(s)) {
        report_diagnostic("VConstrainedWarpRegionBase::set_stickiness -- stickiness %g refused, not changed\n", s);
        return false;
    }
    stickiness = s;
    return true;
}

bool VConstrainedWarpRegionBase::is_vector_transformation_type(const VString& name)
{
    // The match is exact. Any other name, an unknown one included, counts as not vector, and
    // create_region then takes the linear branch.
    return name == "Vector" || name == "VectorGlobal";
}

std::vector<VString> VConstrainedWarpRegionBase::inq_transformation_type_names()
{
    // "Borders" is not among these names, and create_region has no branch that makes a borders
    // region.
    return {"Fixed", "Translation", "Rigid", "Similarity", "Affine", "Vector", "VectorGlobal"};
}

void VConstrainedWarpRegionBase::copy_from(const VConstrainedWarpRegionBase& other)
{
    // Copying a region onto itself would replace its patch and calculator with clones for nothing.
    if (&other == this)
        return;
    if (other.patch)
        patch = other.patch->clone();
    influence_limit = other.influence_limit;
    width = other.width;
    height = other.height;
    line_segments = other.line_segments;
    user_made = other.user_made;
    mergeable = other.mergeable;
    strength = other.strength;
    stickiness = other.stickiness;
    outline_spacing = other.outline_spacing;
    // The calculator is cloned last, when the fields above already hold the new values, and is
    // given this region rather than the source.
    if (other.metric_calculator)
        metric_calculator = other.metric_calculator->clone(this);
}

std::shared_ptr<VCharCompressedArray> VConstrainedWarpRegionBase::inq_mask()
{
    // Without a calculator the caller gets a new empty mask, so the pointer is not null on that
    // path.
    return metric_calculator ? metric_calculator->inq_mask() : std::make_shared<VCharCompressedArray>();
}

const VCharCompressedArray& VConstrainedWarpRegionBase::inq_raster_mask() const
{
    // The empty mask is static because a reference is returned and must outlive the call.
    static const VCharCompressedArray empty;
    return patch ? patch->inq_mask() : empty;
}

const std::vector<std::vector<VLineSegment2D>>& VConstrainedWarpRegionBase::inq_outlines()
{
    // Needs a metric calculator; unlike inq_mask, there is no fallback here.
    return metric_calculator->inq_outlines();
}

bool VConstrainedWarpRegionBase::is_valid() const
{
    if (!patch)
        return false;
    const VRect& frame = patch->inq_frame_rect();
    // Exact comparison works because a double holds every 32-bit integer exactly. A frame with a
    // fractional side never matches, which is why create_region truncates the sides for the patch
    // as well.
    return frame.height == static_cast<double>(height) && frame.width == static_cast<double>(width) &&
           !patch->is_empty();
}

void VConstrainedWarpRegionBase::update_default_parameters(const VWarpConstraintSettings& settings)
{
    // The initial value serves as the mark for "not set yet". With a project strength of 25, a
    // region at 10.0 becomes 25 and one at 12 keeps 12. The values are compared exactly, so a
    // strength that is merely close to the initial one is left as it is.
    if (strength == VWarpConstraintSettings::initial_region_strength || strength == 0.0)
        strength = settings.inq_region_strength();
    if (stickiness == VWarpConstraintSettings::initial_region_stickiness || stickiness == 0.0)
        stickiness = settings.inq_region_stickiness();
}

void VConstrainedWarpRegionBase::set_mask(const VCharCompressedArray& mask, bool rebuild)
{
    // A patch that already has a shape keeps it, and the mask is then ignored. The caches are
    // dropped either way, and only after the patch has changed, so a rebuild works from the new
    // shape.
    if (patch && patch->is_empty())
        patch->add_brush_mask(mask);
    clear_metric_cache(rebuild);
}

bool VConstrainedWarpRegionBase::set_line_segments(const std::vector<VLineSegment2D>& segments)
{
    // One bad segment refuses the whole list, so the region never holds part of it. An empty list
    // passes and removes the segments.
    if (!all_finite(segments)) {
        report_diagnostic("VConstrainedWarpRegionBase::set_line_segments -- a segment is not finite, not changed\n");
        return false;
    }
    line_segments = segments;
    if (metric_calculator)
        metric_calculator->clear_cache();
    return true;
}

void VConstrainedWarpRegionBase::clear_metric_cache(bool rebuild)
{
    if (!metric_calculator)
        return;
    metric_calculator->clear_cache();
    // Called for its effect: asking for the mask makes the calculator build it now instead of at
    // its next use. The returned pointer is dropped.
    if (rebuild)
        inq_mask();
}

VArray& VConstrainedWarpRegionBase::calculate_metric(VArray& out, const VPoint2DVec& points, double exponent,
                                                     double max_weight, bool weight_form)
{
    // Needs a metric calculator. The region adds only its current strength; the other arguments go
    // through unchanged.
    return metric_calculator->calculate_metric(out, points, strength, exponent, max_weight, weight_form);
}

VArray& VConstrainedWarpRegionBase::calculate_metric_and_vertex_weights(VArray& out, const VPoint2DVec& points,
                                                                        double exponent, double max_weight,
                                                                        bool weight_form)
{
    return metric_calculator->calculate_metric_and_vertex_weights(out, points, strength, exponent, max_weight,
                                                                  weight_form);
}

// ---- stream form -----------------------------------------------------------

void VConstrainedWarpRegionBase::adopt_base_fields(BaseRecord record)
{
    // The record is passed by value and its segments and patch are moved out, so the caller gives
    // it up. Nothing is checked here: the record must already have passed its reader's checks.
    line_segments = std::move(record.segments);
    influence_limit = record.limit;
    width = record.width;
    height = record.height;
    user_made = record.user_made;
    mergeable = record.mergeable;
    // Records without these two values, such as streams before 0x2102, leave the region's current
    // strength and stickiness in place instead of setting them to the record's 0.0.
    if (record.has_parameters) {
        strength = record.strength;
        stickiness = record.stickiness;
    }
    patch = std::move(record.patch);
    // Comes after the new patch and segments are in place, since anything cached was derived from
    // the old ones.
    if (metric_calculator)
        metric_calculator->clear_cache();
}

void VConstrainedWarpRegionBase::write_base(ZWStream& stream) const
{
    // The order of the fields is the format, and read must follow it step by step. This code is
    // the exception: read_region takes it to choose the subclass, so read starts at the segments.
    stream.write_int32(inq_region_type());
    VLineSegment2D::write_segments(stream, line_segments);
    const bool has_brush = patch && patch->has_brush_patch();
    stream.write_bool(has_brush);
    if (has_brush)
        patch->inq_brush_patch()->inq_mask().write(stream);
    // Doubles are narrowed to 32 bits here, so a limit of 0.1 comes back as about 0.1000000015,
    // while 0.5 and 1.0 come back exactly.
    stream.write_float(static_cast<float>(influence_limit));
    stream.write_int32(width);
    stream.write_int32(height);
    stream.write_bool(user_made);
    stream.write_bool(mergeable);
    stream.write_float(static_cast<float>(strength));
    stream.write_float(static_cast<float>(stickiness));
    if (!patch)
        return;
    // Each line patch is five floats, a gap count and two floats per gap, so a line with two gaps
    // takes ten values.
    stream.write_int32(patch->inq_line_patch_count());
    for (int i = 0; i < patch->inq_line_patch_count(); ++i) {
        const ConstraintLinePatch& line = *patch->inq_line_patch(i);
        stream.write_float(static_cast<float>(line.inq_start_point().x));
        stream.write_float(static_cast<float>(line.inq_start_point().y));
        stream.write_float(static_cast<float>(line.inq_end_point().x));
        stream.write_float(static_cast<float>(line.inq_end_point().y));
        stream.write_float(static_cast<float>(line.inq_width()));
        stream.write_int32(line.inq_gap_count());
        for (const ConstraintLinePatch::Interval& gap : line.inq_gaps()) {
            stream.write_float(static_cast<float>(gap.first));
            stream.write_float(static_cast<float>(gap.second));
        }
    }
}

bool VConstrainedWarpRegionBase::read(ZRStream& stream, int version)
{
    // Everything is collected in this local record, so each early return below leaves the region
    // as it was. The stream itself has moved on by then.
    BaseRecord record;
    if (!VLineSegment2D::read_segments(stream, record.segments))
        return false;
    bool has_mask = false;
    VCharCompressedArray mask;
    // The mask is read only if its flag is set; otherwise the next bytes already belong to the
    // influence limit.
    if (!stream.read_bool(has_mask) || (has_mask && (!mask.read(stream) || !is_brush_mask(mask))))
        return false;
    float limit = 0.0f;
    int32_t w = 0, h = 0;
    // The size is checked before the patch is made from it below, and before plausible_line uses
    // it as its bounds.
    if (!stream.read_float(limit) || !stream.read_int32(w) || !stream.read_int32(h) ||
        !stream.read_bool(record.user_made) || !stream.read_bool(record.mergeable) || !plausible_size(w, h) ||
        !is_valid_influence_limit(limit))
        return false;
    record.limit = limit;
    record.width = w;
    record.height = h;
    // Version 0x2101 has neither parameters nor lines, 0x2102 has the parameters only, and 0x2103
    // has both. A new field needs a version test of its own, or older streams would be read out of
    // step.
    record.has_parameters = version >= 0x2102;
    if (record.has_parameters) {
        float s = 0.0f, k = 0.0f;
        if (!stream.read_float(s) || !stream.read_float(k) || !is_valid_strength(s) || !is_valid_stickiness(k))
            return false;
        record.strength = s;
        record.stickiness = k;
    }

    record.patch = std::make_unique<ConstraintCompositePatch>(VRect(w, h));
    if (has_mask)
        record.patch->set_brush_mask(mask);
    if (version >= 0x2103) {
        int32_t count = 0;
        if (!stream.read_int32(count) || count < 0)
            return false;
        // Lines are made as they arrive: a count the stream does not back
        // fails at its end without claiming anything first.
        for (int32_t i = 0; i < count; ++i) {
            float x1 = 0, y1 = 0, x2 = 0, y2 = 0, line_width = 0;
            int32_t gap_count = 0;
            if (!stream.read_float(x1) || !stream.read_float(y1) || !stream.read_float(x2) ||
                !stream.read_float(y2) || !stream.read_float(line_width) || !stream.read_int32(gap_count) ||
                gap_count < 0 || !plausible_line(x1, y1, x2, y2, line_width, w, h))
                return false;
            std::vector<ConstraintLinePatch::Interval> gaps;
            for (int32_t g = 0; g < gap_count; ++g) {
                float from = 0, to = 0;
                if (!stream.read_float(from) || !stream.read_float(to) || !std::isfinite(from) || !std::isfinite(to))
                    return false;
                gaps.emplace_back(from, to);
            }
            record.patch->add_line_patch(
                std::make_unique<ConstraintLinePatch>(VPoint2D(x1, y1), VPoint2D(x2, y2), line_width, gaps));
        }
    }
    // The subclass's part takes nothing over unless it is whole, and the
    // base fields follow only then: a refused record changes nothing.
    if (!read_type_data(stream))
        return false;
    adopt_base_fields(std::move(record));
    return true;
}

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::read_region(ZRStream& stream,
                                                                                    const VPoint2DVec& mesh_points,
                                                                                    int version)
{
    int32_t code = -1;
    if (!stream.read_int32(code))
        return nullptr;
    std::shared_ptr<VConstrainedWarpRegionBase> region;
    // These codes must agree with what each subclass returns from inq_region_type, because
    // write_base stores that value.
    if (code == 0) {
        region = std::make_shared<VConstrainedWarpRegionLinear>();
    } else if (code == 1) {
        region = std::make_shared<VConstrainedWarpRegionVector>();
    } else if (code == 2) {
        // The borders region is sized by the mesh, not by the record: a largest x of 639.5 gives a
        // width of 639. An empty mesh gives 0 without asking for a maximum.
        const int w = mesh_points.size() > 0 ? truncated_extent(mesh_points.inq_max_x()) : 0;
        const int h = mesh_points.size() > 0 ? truncated_extent(mesh_points.inq_max_y()) : 0;
        region = std::make_shared<VConstrainedWarpRegionBorders>(w, h, mesh_points);
    } else {
        return nullptr;
    }
    if (!region->read(stream, version))
        return nullptr;
    return region;
}

// ---- file form -------------------------------------------------------------

bool VConstrainedWarpRegionBase::write_base(VFile& file) const
{
    // The order differs from the stream form: the brush mask comes before the segments. Strength,
    // stickiness and line patches are not written in this part. The first failed write ends the
    // chain and makes the result false.
    const bool has_brush = patch && patch->has_brush_patch();
    bool ok = file.write(has_brush);
    if (ok && has_brush)
        ok = patch->inq_brush_patch()->inq_mask().write(file);
    return ok && file.write(line_segments) && file.write(influence_limit) && file.write(static_cast<int>(width)) &&
           file.write(static_cast<int>(height)) && file.write(user_made) && file.write(mergeable);
}

bool VConstrainedWarpRegionBase::read_base(VFile& file, BaseRecord& record)
{
    bool has_mask = false;
    VCharCompressedArray mask;
    int w = 0, h = 0;
    // Reads in the order write_base(VFile&) writes. After a failure the record may be partly
    // filled, so the caller must discard it. has_parameters stays false, and adopting the record
    // therefore keeps the region's own strength and stickiness.
    if (!file.read(has_mask) || (has_mask && (!mask.read(file) || !is_brush_mask(mask))) ||
        !file.read(record.segments) ||
        !file.read(record.limit) || !file.read(w) || !file.read(h) || !file.read(record.user_made) ||
        !file.read(record.mergeable) || !plausible_size(w, h) || !is_valid_influence_limit(record.limit) ||
        !all_finite(record.segments))
        return false;
    record.width = w;
    record.height = h;
    record.patch = std::make_unique<ConstraintCompositePatch>(VRect(w, h));
    if (has_mask)
        record.patch->set_brush_mask(mask);
    return true;
}

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::read_region(VFile& file)
{
    const std::int64_t position = file.pos();
    VString tag;
    if (!file.read(tag))
        return nullptr;
    // The tag was read only to choose the class. Going back lets the region's own read start at
    // the tag, and leaves an unknown tag unread for the caller.
    file.seek(static_cast<int>(position));
    std::shared_ptr<VConstrainedWarpRegionBase> region;
    if (tag == "LINEAR")
        region = std::make_shared<VConstrainedWarpRegionLinear>(0, 0, 2);
    else if (tag == "VECTOR")
        region = std::make_shared<VConstrainedWarpRegionVector>(0, 0, false);
    else
        return nullptr;
    if (!region->read(file))
        return nullptr;
    return region;
}

// ---- factories -------------------------------------------------------------

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::create_region(const VRect& rect,
                                                                                      const VString& name)
{
    // Patch and region use the same truncation, so a 640.9 x 480.2 rectangle gives 640 x 480 for
    // both and the frame comparison in is_valid holds.
    return create_region(rect,
                         std::make_unique<ConstraintCompositePatch>(
                             VRect(truncated_extent(rect.width), truncated_extent(rect.height))),
                         name);
}

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::create_region(
    const VRect& rect, std::unique_ptr<ConstraintCompositePatch> patch_in, const VString& name)
{
    const int w = truncated_extent(rect.width), h = truncated_extent(rect.height);
    if (is_vector_transformation_type(name)) {
        // The given patch is taken as it is and not fitted to the rectangle. The name is set
        // afterwards, because the constructor fixes only the family and not the type within it.
        auto region = std::make_shared<VConstrainedWarpRegionVector>(w, h, std::move(patch_in), false);
        region->set_vector_transformation_type(name);
        return region;
    }
    auto region = std::make_shared<VConstrainedWarpRegionLinear>(w, h, std::move(patch_in), 2);
    region->set_linear_transformation_type(name);
    return region;
}

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::create_region_from_mask(
    const VCharCompressedArray& mask, const VString& name)
{
    std::shared_ptr<VConstrainedWarpRegionBase> region = create_region(mask.inq_original_box(), name);
    if (region->patch->is_empty())
        region->patch->add_brush_mask(mask);
    // The patch was changed directly, past set_mask, so the caches have to be dropped by hand.
    region->metric_calculator->clear_cache();
    return region;
}

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::change_transformation_type(
    const std::shared_ptr<VConstrainedWarpRegionBase>& region, const VString& name)
{
    if (!region)
        return nullptr;
    std::shared_ptr<VConstrainedWarpRegionBase> result = region;
    // Within one family the region itself is changed and returned: "Rigid" to "Affine" gives back
    // the same object, so every holder sees the change. Across families, as from "Rigid" to
    // "Vector", a new object is returned and the old one stays as it was, so callers must go on
    // with the result.
    if (is_vector_transformation_type(name) != is_vector_transformation_type(region->inq_transformation_type()))
        result = convert_family(*region);
    if (!result)
        return nullptr;
    if (auto* vector = dynamic_cast<VConstrainedWarpRegionVector*>(result.get()))
        vector->set_vector_transformation_type(name);
    else if (auto* linear = dynamic_cast<VConstrainedWarpRegionLinear*>(result.get()))
        linear->set_linear_transformation_type(name);
    return result;
}

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::clone(const VConstrainedWarpRegionBase& region)
{
    // The type code vouches for the static_cast: a class that answers 1 or 0 must really be, or
    // derive from, the vector or linear region. Any other code gives an empty pointer.
    if (region.inq_region_type() == 1)
        return std::make_shared<VConstrainedWarpRegionVector>(static_cast<const VConstrainedWarpRegionVector&>(region));
    if (region.inq_region_type() == 0)
        return std::make_shared<VConstrainedWarpRegionLinear>(static_cast<const VConstrainedWarpRegionLinear&>(region));
    return nullptr;
}

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::convert_family(
    const VConstrainedWarpRegionBase& region)
{
    if (region.inq_region_type() == 2)
        return nullptr;
    // With the borders code already turned away, linear becomes vector and every other code
    // becomes linear. The from_family argument selects the constructor that accepts a region of
    // the other family.
    if (region.inq_region_type() != 0)
        return std::make_shared<VConstrainedWarpRegionLinear>(region, VConstrainedWarpRegionLinear::from_family);
    return std::make_shared<VConstrainedWarpRegionVector>(region, VConstrainedWarpRegionVector::from_family);
}

std::shared_ptr<VConstrainedWarpRegionBase> VConstrainedWarpRegionBase::merge_regions(
    const std::vector<std::shared_ptr<VConstrainedWarpRegionBase>>& regions)
{
    if (regions.empty() || !regions.front())
        return nullptr;
    // The first region decides type, size, strength and flags; the others add only their shapes.
    // Merging strengths 10 and 20 in that order gives 10. Working on a clone leaves the listed
    // regions unchanged, and a first region that cannot be cloned ends the merge.
    std::shared_ptr<VConstrainedWarpRegionBase> result = clone(*regions.front());
    if (!result)
        return nullptr;
    for (std::size_t i = 1; i < regions.size(); ++i) {
        const ConstraintCompositePatch* other = regions[i] ? regions[i]->patch.get() : nullptr;
        // An empty pointer or a region without a patch is passed over, not treated as a failure.
        if (!other)
            continue;
        if (other->has_brush_patch())
            result->patch->add_brush_mask(other->inq_brush_patch()->inq_mask());
        // Each line patch is cloned because a patch owns its lines through unique pointers, and
        // the source region keeps its own.
        for (int k = 0; k < other->inq_line_patch_count(); ++k)
            result->patch->add_line_patch(other->inq_line_patch(k)->clone());
    }
    // The cloned calculator may hold results for the first region's shape alone, so they are
    // dropped once all shapes are in.
    result->metric_calculator->clear_cache();
    return result;
}

} // namespace OrvixVisionLib

/*
 * Renders a hair texture into a target image in three stages: a blur, a strand highlight and a
 * smoothing along an orientation field. A source image with the hair mask in its alpha channel is
 * kept as a pyramid, beside a pyramid of orientations computed from it. For a render, prepare_pass
 * fills the shared plan and buffers, every worker runs render_pass on its own band, meeting the
 * others at a barrier, and commit_pass records what was drawn. The stage counter remembers the
 * first stage that is out of date, so a changed setting reruns only what depends on it. Settings
 * must stay put between prepare_pass and commit_pass, which both rely on them.
 */
#include "FaceRetouch/Looks/B3HairTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <QMutexLocker>

#include "FaceRetouch/Looks/HairStrandKernels.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapFilter.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRect.h"

namespace {

constexpr int CELL = 8;
constexpr int CELL_STEP = 4;
constexpr int FIRST_SETTING = 197;
constexpr int LAST_SETTING = 201;

// Null, pixel-less and grey images all give false, so callers can pass an unchecked pointer.
bool is_colour(const ZGeneralPixelMap* m)
{
    return m && m->has_pixels() && (m->type == ZGeneralPixelMap::BGRA8 || m->type == ZGeneralPixelMap::BGRA16);
}

bool sixteen(const ZGeneralPixelMap& m)
{
    return m.type == ZGeneralPixelMap::BGRA16;
}

// The mask in the work image's depth (a copy only when the depths differ).
const ZGeneralPixelMap& mask_in_depth(const ZGeneralPixelMap& work, const ZGeneralPixelMap& mask,
                                      ZGeneralPixelMap& converted)
{
    const int wanted = sixteen(work) ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8;
    // The result refers either to the caller's mask or to the converted copy, so both must outlive
    // its use.
    if (mask.type == wanted)
        return mask;
    converted = mask;
    converted.match_depth(wanted);
    return converted;
}

// The mask must be grey and match the work image pixel for pixel; it is never scaled to fit.
bool mask_fits(const ZGeneralPixelMap& work, const ZGeneralPixelMap& mask)
{
    return mask.has_pixels() && mask.is_grey() && mask.width == work.width && mask.height == work.height;
}

// Rows [top, bottom) of a full-resolution rectangle at `level`, the columns of `columns`.
ZIntRect rows_at_level(const ZIntRect& rect, int level, const ZIntRect& columns)
{
    // Both edges are shifted the same way, so bands that meet at full resolution still meet here:
    // at level 3, rows 0 to 100 and 100 to 200 become 0 to 12 and 12 to 25.
    return ZIntRect(columns.left, rect.top >> level, columns.right, rect.bottom >> level);
}

} // namespace

B3HairTexture::B3HairTexture() = default;

B3HairTexture::~B3HairTexture() = default;

// Reads the current settings, not the applied ones. The scale passed in is the one for the level
// being rendered, so strand sizes follow the zoom.
HairStrandSettings B3HairTexture::strand_settings(double s) const
{
    HairStrandSettings h;
    h.reach = settings[197];
    h.gain = settings[198];
    h.mix = settings[199];
    h.smoothing = settings[200];
    h.tolerance = settings[201];
    h.scale = s;
    return h;
}

// ---- the mode editor ------------------------------------------------------------------

void B3HairTexture::prepare_source(std::shared_ptr<ZGeneralPixelMap> work, const ZGeneralPixelMap& mask,
                                   double new_scale)
{
    // The caches go before the checks, so a refused image leaves no source at all, unlike
    // set_source, which keeps the old one.
    release_caches();
    if (!is_colour(work.get()) || !mask_fits(*work, mask))
        return;
    scale = std::isfinite(new_scale) && new_scale > 0 ? new_scale : 1.0;
    ZGeneralPixelMap converted;
    work->copy_alpha_channel(mask_in_depth(*work, mask, converted));
    // The product is taken in 64 bits so that a large image cannot overflow it. Only images below
    // the limit have their mask edge eroded.
    if (int64_t(work->width) * work->height < EROSION_LIMIT)
        erode_alpha_9x9(*work);
    // An image too small for one cell window gets no orientations and no hair texture.
    if (std::shared_ptr<ZGeneralPixelMap> cells = compute_orientation_cells(*work, CELL, CELL_STEP)) {
        // The smoothing width is the scale converted from image pixels to cells: with 500 cell
        // rows for an image 2000 high, a scale of 40 gives 10.
        const double width = double(cells->height) * scale / double(work->height);
        orientation = smooth_orientation_field(*cells, width);
        if (orientation)
            orientation_pyramid = std::make_unique<ZPixelMapPyramid>(orientation, true, false);
    }
    // The work image is moved into the pyramid here, so everything that needs it, such as the
    // orientations, must come earlier.
    source = std::make_unique<ZPixelMapPyramid>(std::move(work), true, false);
    stage = 0;
}

void B3HairTexture::release()
{
    release_caches();
}

void B3HairTexture::set_pass_flag(bool flag)
{
    // The hair texture renders every pass alike.
    pass_flag = flag;
}

// Swaps the image but keeps the orientation field, and does not erode the mask. A refused image
// changes nothing.
void B3HairTexture::set_source(std::shared_ptr<ZGeneralPixelMap> work, const ZGeneralPixelMap& mask)
{
    if (!is_colour(work.get()) || !mask_fits(*work, mask))
        return;
    ZGeneralPixelMap converted;
    work->copy_alpha_channel(mask_in_depth(*work, mask, converted));
    source = std::make_unique<ZPixelMapPyramid>(std::move(work), true, false);
    // No valid level equals -1, so the next prepare_pass drops the buffers made from the old
    // image.
    last_level = -1;
    stage = 0;
}

// Takes a full set of values, or refuses it and changes nothing. The result stays true until
// commit_pass clears the flag, even if a later call restores the applied values.
bool B3HairTexture::set_settings(const std::vector<double>& values, bool on)
{
    if (values.size() != size_t(SETTING_COUNT))
        return false;
    std::copy(values.begin(), values.end(), settings.begin());
    // Switching off zeroes this look's own settings, which then count as a change like any other.
    if (!on)
        std::fill(settings.begin() + FIRST_SETTING, settings.begin() + LAST_SETTING + 1, 0.0);
    // Compared with the values last rendered, not those last set. Written as a negated equality,
    // though a NaN differs from everything either way.
    const auto differs = [this](int i) { return !(settings[size_t(i)] == applied[size_t(i)]); };
    // These three enter the highlight, so the blur can be kept and work restarts at stage 1. The
    // minimum keeps an earlier restart that is already pending.
    if (differs(197) || differs(198) || differs(199)) {
        changed = true;
        stage = std::min(stage, 1);
    }
    // These two only need the smoothing again: from stage 3 a change here goes back to 2, and both
    // buffers are reused.
    if (differs(200) || differs(201)) {
        changed = true;
        stage = std::min(stage, 2);
    }
    enabled = on;
    return changed;
}

// Replaces the mask inside the rectangle only, then refreshes the pyramid there. The orientation
// field is left as it was, but all three stages must run again because the blur reads the source.
void B3HairTexture::update_region(const ZIntRect& rect, const ZGeneralPixelMap& mask)
{
    if (!source)
        return;
    ZGeneralPixelMap& base = source->inq_level(0);
    if (!mask_fits(base, mask))
        return;
    ZIntRect r = rect;
    r.intersect(whole(mask));
    if (r.is_empty())
        return;
    ZGeneralPixelMap converted;
    base.insert_channel(mask_in_depth(base, mask, converted), 3, r);
    source->update_region(r);
    stage = 0;
}

// Returns the stage from before the call, so the caller can tell how much was current.
int B3HairTexture::invalidate_smoothing()
{
    const int old = stage;
    stage = std::min(stage, 2);
    return old;
}

// False for an image too small to have orientations, although prepare_pass still accepts such a
// source and copies it.
bool B3HairTexture::has_source() const
{
    return source != nullptr && orientation_pyramid != nullptr;
}

bool B3HairTexture::is_active() const
{
    if (!enabled)
        return false;
    // One setting of at least 0.01 is enough; smaller and negative values count as off.
    for (int i = FIRST_SETTING; i <= LAST_SETTING; ++i)
        if (settings[size_t(i)] >= 0.01)
            return true;
    return false;
}

// ---- the render passes ----------------------------------------------------------------

void B3HairTexture::drop_buffers()
{
    blurred.reset();
    shaded.reset();
    buffer_rect.set_empty();
}

void B3HairTexture::release_caches()
{
    source.reset();
    orientation_pyramid.reset();
    orientation.reset();
    drop_buffers();
}

void B3HairTexture::prepare_pass(const ZIntRect& area, ZGeneralPixelMap* target, const ZIntRect& view, int level,
                                 int, double margin_factor, uint8_t&, int worker_count)
{
    barrier.disarm();
    barrier.arm(std::max(1, worker_count));
    blur_failed = false;
    stages_run = 0;
    // The empty plan has render off, so after any early return below the workers and commit_pass
    // do nothing.
    plan = Plan();
    if (!source || !is_colour(target) || level < 0 || level >= source->inq_level_count())
        return;
    const ZGeneralPixelMap& base = source->inq_level(0);
    // An 8-bit source cannot fill a 16-bit target.
    if (!sixteen(base) && sixteen(*target))
        return;

    ZIntRect region = view;
    region.intersect(whole(base));
    if (region.is_empty())
        return;
    // The target covers the view at the level from the view's corner: a region larger than
    // the target is cut to it.
    region.right = std::min<int32_t>(region.right, region.left + (target->width << level));
    // For example, a target 100 rows high at level 2 covers 400 source rows.
    region.bottom = std::min<int32_t>(region.bottom, region.top + (target->height << level));

    const double s = scale / double(1 << level);
    const double margin = std::isfinite(margin_factor) ? std::max(0.0, margin_factor) : 0.0;
    // The margin is a multiple of the blur's sigma, s / 3. A scale of 48 at level 2 gives s = 12
    // and sigma 4; with a factor of 3 the margin is 12 pixels at the level, or 48 in the source.
    const int d = int(std::ceil(s / 3 * margin));
    ZIntRect R = area.is_empty() ? region : area;
    R.intersect(region);
    if (R.is_empty())
        return;
    // The margin is d pixels at the level.
    ZIntRect grown = R;
    grown.inflate(d << level);
    grown.intersect(whole(base));
    ZIntRect area_level = R, buffer_level = grown, view_level = region;
    area_level.shift_down(level);
    buffer_level.shift_down_outward(level);
    view_level.shift_down(level);
    {
        // Building pyramid levels changes shared state, so it is done here under the lock; the
        // workers then only use the pointer kept in the plan.
        QMutexLocker lock(&mutex);
        source->prepare_levels(level);
        plan.level_map = &source->inq_level(level);
    }
    buffer_level.intersect(whole(*plan.level_map));
    area_level.intersect(buffer_level);
    if (area_level.is_empty())
        return;

    // The buffers are reusable only for the same region, level and buffer rectangle as the last
    // committed render. Anything else starts again from the blur.
    if (!(region == last_region) || level != last_level || !blurred || !shaded || !(buffer_level == buffer_rect)) {
        stage = 0;
        drop_buffers();
    }
    plan.region = region;
    plan.level = level;
    plan.s = s;
    plan.view_level = view_level;
    plan.area_level = area_level;
    plan.buffer_level = buffer_level;
    plan.render = true;
    if (!orientation_pyramid) {
        plan.copy_only = true;
        return;
    }
    // The orientation level: halve the field until it is lower than the source level.
    int o = 0;
    {
        QMutexLocker lock(&mutex);
        const int count = orientation_pyramid->inq_level_count();
        int height = orientation_pyramid->inq_height();
        // Stops at the first level strictly lower than the source level, or at the last one: a
        // field 1000 high against a level 500 high goes to 500, then 250, which is level 2.
        while (height >= plan.level_map->height && o + 1 < count) {
            height = (height + 1) / 2;
            ++o;
        }
        orientation_pyramid->prepare_levels(o);
        plan.field = &orientation_pyramid->inq_level(o);
    }
    plan.orientation_level = o;
    if (!blurred) {
        const int type = plan.level_map->type;
        blurred = std::make_unique<ZGeneralPixelMap>(buffer_level.inq_width(), buffer_level.inq_height(), type);
        shaded = std::make_unique<ZGeneralPixelMap>(buffer_level.inq_width(), buffer_level.inq_height(), type);
        blurred->clear();
        shaded->clear();
        buffer_rect = buffer_level;
    }
    // A result that is current still goes into the target.
    plan.first_stage = std::min(stage, 2);
}

void B3HairTexture::blur_band(ZGeneralPixelMap& into, const ZGeneralPixelMap& level_map, const ZIntRect& rows,
                              const ZIntPoint& at, double sigma, int)
{
    // A sigma that is zero, negative or NaN means no blur, and the rows are copied unchanged.
    if (!(sigma > 0)) {
        into.copy_region(level_map, rows, at, false);
        return;
    }
    // Each pixel of the blur depends only on the source around it, never on where the band
    // ends, so bands blurred apart give the whole area's blur.
    ZPixelMapFilter filter;
    filter.map = &into;
    filter.alpha_blur(sigma, level_map, rows, at, nullptr);
}

void B3HairTexture::copy_source_band(const ZGeneralPixelMap& level_map, ZGeneralPixelMap& target,
                                     const ZIntRect& rows) const
{
    // Target pixel (0, 0) is the view's corner at this level, so rows are clipped in level
    // coordinates and shifted by it when written.
    const ZIntPoint origin = plan.view_level.inq_top_left();
    ZIntRect r = rows;
    r.intersect(ZIntRect(origin.x, origin.y, origin.x + target.width, origin.y + target.height));
    r.intersect(whole(level_map));
    if (r.is_empty())
        return;
    if (level_map.type == target.type) {
        target.copy_region(level_map, r, ZIntPoint(r.left - origin.x, r.top - origin.y), false);
        return;
    }
    // A 16-bit source into an 8-bit target: the high bytes.
    for (int y = r.top; y < r.bottom; ++y) {
        // Each pixel has four channels, so offsets count 4 per pixel, in 16-bit units for the
        // source and bytes for the target. A value of 0x1234 becomes 0x12.
        const uint16_t* in = reinterpret_cast<const uint16_t*>(level_map.row(y)) + 4 * r.left;
        uint8_t* out = target.row(y - origin.y) + 4 * (r.left - origin.x);
        for (int i = 0; i < 4 * r.inq_width(); ++i)
            out[i] = uint8_t(in[i] >> 8);
    }
}

void B3HairTexture::render_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect&, int, int, double,
                                uint8_t, int worker_index, int)
{
    if (!plan.render || !target)
        return;
    const ZGeneralPixelMap& level_map = *plan.level_map;
    const ZIntRect& area = plan.area_level;
    // This worker's rows at the level; bands that meet share no row.
    ZIntRect rows = rows_at_level(band, plan.level, area);
    // A band outside the area ends up empty, but its worker carries on: the barrier counts every
    // worker, and the others would wait for one that left early.
    rows.top = std::clamp(rows.top, area.top, area.bottom);
    rows.bottom = std::clamp(rows.bottom, rows.top, area.bottom);
    if (plan.copy_only) {
        copy_source_band(level_map, *target, rows);
        return;
    }
    // The rows of the first two stages: the band, and the margin above (below) the area for
    // the band at its top (bottom), so that the bands share the buffers out exactly.
    ZIntRect stage_rows(plan.buffer_level.left, rows.top, plan.buffer_level.right, rows.bottom);
    if (rows.bottom > rows.top) {
        // With an area of rows 10 to 50 in a buffer of rows 4 to 56, two bands meeting at 30 take
        // rows 4 to 30 and 30 to 56.
        if (rows.top == area.top)
            stage_rows.top = plan.buffer_level.top;
        if (rows.bottom == area.bottom)
            stage_rows.bottom = plan.buffer_level.bottom;
    }
    const ZIntPoint buffer_corner = plan.buffer_level.inq_top_left();
    const HairStrandSettings hair = strand_settings(plan.s);
    int run = 0;

    if (plan.first_stage <= 0) {
        try {
            if (stage_rows.bottom > stage_rows.top)
                blur_band(*blurred, level_map, stage_rows,
                          ZIntPoint(stage_rows.left - buffer_corner.x, stage_rows.top - buffer_corner.y), plan.s / 3,
                          worker_index);
        } catch (const std::bad_alloc&) {
            // The failure is recorded instead of thrown, so this worker still reaches the barrier
            // and the others are not left waiting.
            blur_failed = true;
        }
        run |= 1;
        // The whole blur must be finished before any worker starts the highlight. A false result
        // ends this worker's pass.
        if (!barrier.arrive_and_wait())
            return;
        // Every worker sees a failure after the barrier: all of them copy instead.
        if (blur_failed) {
            copy_source_band(level_map, *target, rows);
            if (worker_index == 0)
                stages_run = run;
            return;
        }
    }
    if (plan.first_stage <= 1) {
        if (stage_rows.bottom > stage_rows.top)
            render_strand_highlight(level_map, *blurred, *plan.field, *shaded, stage_rows,
                                    ZIntPoint(-buffer_corner.x, -buffer_corner.y), hair);
        run |= 2;
        // The same holds for the highlight: all of shaded must be written before the smoothing
        // reads it.
        if (!barrier.arrive_and_wait())
            return;
    }
    // The smoothing: the band from shaded into the target, whose corner is the view's.
    const ZIntPoint origin = plan.view_level.inq_top_left();
    if (rows.bottom > rows.top) {
        const ZIntRect out_band = rows.translated(ZIntPoint(-origin.x, -origin.y));
        render_strand_smoothing(level_map.height, *target, *shaded, *plan.field,
                                ZIntPoint(origin.x - buffer_corner.x, origin.y - buffer_corner.y), out_band, hair,
                                origin);
    }
    run |= 4;
    // One worker reports for all, as they run the same stages: 7 means all three, 6 highlight and
    // smoothing, 4 smoothing alone.
    if (worker_index == 0)
        stages_run = run;
}

// Cancels the barrier for a pass that will not be completed, so workers do not have to wait for
// one that never arrives.
void B3HairTexture::abandon_pass()
{
    barrier.cancel();
}

void B3HairTexture::commit_pass(ZGeneralPixelMap*, const ZIntRect&, int, int)
{
    if (!plan.render)
        return;
    // From here set_settings measures changes against what was just rendered.
    applied = settings;
    last_region = plan.region;
    last_level = plan.level;
    changed = false;
    if (blur_failed || plan.copy_only) {
        // Nothing of the look is in the target: the next render starts again.
        stage = 0;
        drop_buffers();
    } else {
        // Stage 3 means everything is current; the next prepare_pass still runs the smoothing, to
        // fill its target.
        stage = 3;
    }
    barrier.disarm();
}

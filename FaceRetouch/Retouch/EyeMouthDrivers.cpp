/*
 * Recolours, whitens and smooths eyes, brows and mouth in the working tile, in place. Most effects
 * follow one path: move the clip into tile coordinates, choose the channel depth from the image
 * type, fill a short-lived pixel operation per outline and hand it to run, which starts the scan.
 * Whitening the mouth takes two steps, since the finders write white points that the caller keeps
 * and passes on to the whitening calls. The lip gap is the exception and is smoothed with line
 * smudges instead of a pixel operation. The workspace argument is not used by these functions.
 */
#include "FaceRetouch/Retouch/EyeMouthDrivers.h"

#include "FaceRetouch/Retouch/EyePixelOperations.h"
#include "FaceRetouch/Retouch/WhitenPixelOperations.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cmath>

// The extern declarations in the header give both tables external linkage; without that include a
// const at namespace scope would be private to this file. Within each triple red is the largest
// and blue the smallest, so the tints lean warm, most strongly in the outer colour.
const int kEyeWhiteTint[9] = {255, 254, 253, 240, 220, 210, 120, 50, 30};
const int kTeethTint[9] = {252, 247, 244, 252, 226, 190, 115, 58, 21};

namespace {

struct Clip {
    int left, top, right, bottom;
};

// Shifts without intersecting: left 300 with origin 256 becomes 44, while an area that starts
// before the tile gives a negative edge.
Clip clip_of(const ZIntRect& area, const ZIntPoint& origin)
{
    return Clip{area.left - origin.x, area.top - origin.y, area.right - origin.x, area.bottom - origin.y};
}

bool eight_bit(const ZGeneralPixelMap& image)
{
    return image.type == ZGeneralPixelMap::BGRA8;
}

// Fields of the operation must be set before this call, since the scan starts here. The values a
// and b are the per-call amounts, and extra can carry an object's address as an integer.
template <typename Op>
void run(Op& op, ZGeneralPixelMap& image, const Clip& c, const std::vector<ZDoublePoint>& points,
         const PixelOutline& outline, int count, uint64_t extra, double a, double b)
{
    op.apply(image, c.left, c.top, c.right, c.bottom, points, outline, count, extra, a, b, 0);
}

// Distance between the points named by entries i and j of the outline's first list, 0
// when either is missing.
int outline_width(const std::vector<ZDoublePoint>& points, const PixelOutline& outline, size_t i, size_t j)
{
    if (outline.first.size() <= std::max(i, j))
        return 0;
    const uint32_t a = outline.first[i], b = outline.first[j];
    // A missing index of -1 reads as 4294967295 in uint32_t, so this range test catches it too.
    if (a >= points.size() || b >= points.size())
        return 0;
    const double d = std::sqrt(points[a].distance_squared(points[b]));
    // The distance is cut to whole pixels: (10, 20) to (40, 60) gives 50. The bounds keep the
    // conversion to int defined.
    return std::isfinite(d) && d < 1e9 ? static_cast<int>(d) : 0;
}

// The integer carries neither type nor constness, so the receiving operation must expect a
// WhitePoint, and the object must stay alive until run returns.
uint64_t as_extra(const WhitePoint* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Colours are premultiplied in 1/256 steps so that the operation can blend with integers and a
// shift. At 8 bits, opacity 0.5 and red 0.5 give opacity 128 and red_term 16320; a red of 100 at
// full weight becomes (100 * 128 + 16320) >> 8 = 113. Opacity 0 gives zero terms and leaves the
// pixels unchanged. Opacity and colours must lie in 0..1, as nothing is clamped here.
template <typename T>
void pencil_brows(ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                  const std::array<PixelOutline, 2>& outlines, const Clip& c, const std::array<PencilColour, 2>& pencils)
{
    constexpr double max = channel_max<T>();
    for (int i = 0; i < 2; ++i) {
        const PencilColour& p = pencils[static_cast<size_t>(i)];
        EyebrowPencilOperation<T> op;
        op.opacity = static_cast<int>(p.opacity * 256);
        op.red_term = static_cast<int>(p.opacity * 256 * max * p.red);
        op.green_term = static_cast<int>(p.opacity * 256 * max * p.green);
        op.blue_term = static_cast<int>(p.opacity * 256 * max * p.blue);
        run(op, image, c, points, outlines[static_cast<size_t>(i)], 6, 0, 0, 0);
    }
}

}  // namespace

void apply_eyebrow_pencil(B3RetouchWorkspace&, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                          const std::array<PixelOutline, 2>& brow_outlines, const ZIntRect& area,
                          const ZIntPoint& tile_origin, const std::array<PencilColour, 2>& pencils)
{
    const Clip c = clip_of(area, tile_origin);
    if (eight_bit(image))
        pencil_brows<uint8_t>(image, points, brow_outlines, c, pencils);
    else
        pencil_brows<uint16_t>(image, points, brow_outlines, c, pencils);
}

namespace {

template <typename Tag>
void colour_irises(ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const std::vector<ZDoublePoint>& points,
                   const std::array<PixelOutline, 2>& outlines, const Clip& c, const double positions[2],
                   const double saturations[2], const double strengths[2], const B3EllipseRegion regions[2])
{
    for (int i = 0; i < 2; ++i) {
        // Written as a negated comparison so that a NaN strength is skipped as well.
        if (outlines[static_cast<size_t>(i)].is_missing() || !(strengths[i] > 0))
            continue;
        IrisColorOperation<Tag> op;
        // Sets the region, the strength and the target colour together, so it must come before
        // run. Position 0.25 with saturation 0 gives red 255 and green and blue 204 at 8 bits; the
        // operation then scales this by the pixel's brightest channel, which keeps the iris's
        // light and dark pattern.
        op.set_colour(&regions[i], positions[i], saturations[i], strengths[i]);
        // A mask value at the channel maximum blocks the change completely. A mask of another
        // depth reads as 0 everywhere and so protects nothing.
        op.protect_mask = mask;
        run(op, image, c, points, outlines[static_cast<size_t>(i)], 5, 0, 0, 0);
    }
}

}  // namespace

void apply_iris_colour(B3RetouchWorkspace&, ZGeneralPixelMap& image, const ZGeneralPixelMap* protect_mask,
                       const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& eye_outlines,
                       const ZIntRect& area, const ZIntPoint& tile_origin, const double positions[2],
                       const double saturations[2], const double strengths[2], const B3EllipseRegion regions[2])
{
    const Clip c = clip_of(area, tile_origin);
    if (eight_bit(image))
        colour_irises<Z8_Pixel_tag>(image, protect_mask, points, eye_outlines, c, positions, saturations, strengths,
                                    regions);
    else
        colour_irises<Z16_Pixel_tag>(image, protect_mask, points, eye_outlines, c, positions, saturations, strengths,
                                     regions);
}

// There is no strength and no test for redness: pixels near the pupil's centre are pulled to grey
// whatever their colour, so the caller decides whether an eye needs this. At the centre with full
// weight, blue 40, green 50 and red 200 all become 32, which is 80 % of 40. The effect fades with
// distance from the centre and ends where the squared unit radius reaches twice inner_ratio_sq.
void correct_red_eye(B3RetouchWorkspace&, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                     const std::array<PixelOutline, 2>& eye_outlines, const ZIntRect& area,
                     const ZIntPoint& tile_origin, const B3EllipseRegion regions[2])
{
    const Clip c = clip_of(area, tile_origin);
    for (int i = 0; i < 2; ++i) {
        if (eight_bit(image)) {
            CorrectRedPixelOperation<uint8_t> op;
            op.iris = &regions[i];
            run(op, image, c, points, eye_outlines[static_cast<size_t>(i)], 5, 0, 0, 0);
        } else {
            CorrectRedPixelOperation<uint16_t> op;
            op.iris = &regions[i];
            run(op, image, c, points, eye_outlines[static_cast<size_t>(i)], 5, 0, 0, 0);
        }
    }
}

namespace {

// Derives each eye's white level and its two tint factors from the eye's record. The record's
// values are in channel units, so they must have been measured at the image's own depth.
template <typename T>
void whiten_eyes_typed(ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const std::vector<ZDoublePoint>& points,
                       const std::array<PixelOutline, 2>& outlines, const Clip& c, const double tint_amounts[2],
                       const double gains[2], const double tolerances[2], const double edge_darkening[2],
                       const B3EyeWhitenRecord records[2], const B3EllipseRegion regions[2])
{
    constexpr int64_t max = channel_max<T>();
    for (int i = 0; i < 2; ++i) {
        const PixelOutline& outline = outlines[static_cast<size_t>(i)];
        if (outline.is_missing())
            continue;
        const double level = static_cast<double>(records[i].sclera_level);
        const double spread = static_cast<double>(records[i].sclera_sq_sum);
        const double g = gains[i];
        // Gain raises the tint brightness mildly: gain 0 gives 0.94 and gain 0.18 gives 1.
        const double k = g / 3 + 0.94;
        WhitenEyePixelOperation<T> op;
        op.protect_mask = mask;
        op.tint_table = kEyeWhiteTint;
        op.gain = g;
        op.iris = &regions[i];
        op.eye_width = outline_width(points, outline, 0, 4);
        // Level 180 with spread 20 gives 220, while level 230 would give 270 and is capped at 255
        // in 8 bits.
        op.white_level = static_cast<int>(std::min<int64_t>(max, records[i].sclera_level + 2 * records[i].sclera_sq_sum));
        // The centre is set two spreads above the level and the edge below it by an amount that
        // edge_darkening scales. With level 180, spread 20, gain 0 and darkening 1 the factors are
        // 220 / 255 * 0.94 = 0.81 and 140 / 255 * 0.94 = 0.52. Darkening 0 puts the edge at the
        // plain level.
        op.centre_tint = (2 * spread + level) / 255 * k;
        op.edge_tint = (level - 2 * edge_darkening[i] * spread) / 255 * k;
        run(op, image, c, points, outline, 5, 0, tint_amounts[i], tolerances[i]);
    }
}

}  // namespace

void whiten_eyes(B3RetouchWorkspace&, ZGeneralPixelMap& image, const ZGeneralPixelMap* protect_mask,
                 const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& eye_outlines,
                 const ZIntRect& area, const ZIntPoint& tile_origin, const double tint_amounts[2],
                 const double gains[2], const double tolerances[2], const double edge_darkening[2],
                 const B3EyeWhitenRecord records[2], const B3EllipseRegion regions[2])
{
    const Clip c = clip_of(area, tile_origin);
    if (eight_bit(image))
        whiten_eyes_typed<uint8_t>(image, protect_mask, points, eye_outlines, c, tint_amounts, gains, tolerances,
                                   edge_darkening, records, regions);
    else
        whiten_eyes_typed<uint16_t>(image, protect_mask, points, eye_outlines, c, tint_amounts, gains, tolerances,
                                    edge_darkening, records, regions);
}

namespace {

// The result comes back through the address passed as extra, not through a field of the operation.
// The white point's sum is handed over as it stands, so resetting it is up to the caller.
void find_white_point(ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points, const PixelOutline& outline,
                      const Clip& c, int count, WhitePoint& white_point)
{
    if (eight_bit(image)) {
        FindWhitePointPixelOperation<uint8_t> op;
        run(op, image, c, points, outline, count, as_extra(&white_point), 0, 0);
    } else {
        FindWhitePointPixelOperation<uint16_t> op;
        run(op, image, c, points, outline, count, as_extra(&white_point), 0, 0);
    }
}

}  // namespace

void find_teeth_white_points(B3RetouchWorkspace&, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                             const std::array<PixelOutline, 2>& lip_outlines, const ZIntRect& area,
                             const ZIntPoint& tile_origin, WhitePoint white_points[2])
{
    const Clip c = clip_of(area, tile_origin);
    // Clears what an earlier call may have left, so that both searches start from the same state.
    white_points[0].sum = 0;
    white_points[1].sum = 0;
    for (int i = 0; i < 2; ++i)
        find_white_point(image, points, lip_outlines[static_cast<size_t>(i)], c, 5, white_points[i]);
    // The same offset at both depths, as 6168 = 24 * 257. Together with the factor 0.9 it leaves
    // 240 (61680 at 16 bits) unchanged and moves other values a tenth of the way there: 200
    // becomes 204 and 250 becomes 249. Values within the channel range stay within it.
    const int x = eight_bit(image) ? 24 : 6168;
    for (int i = 0; i < 2; ++i) {
        WhitePoint& w = white_points[i];
        w.blue = static_cast<int32_t>(w.blue * 0.9 + x);
        w.green = static_cast<int32_t>(w.green * 0.9 + x);
        // Red comes last because it is compared with the already adjusted blue and green. For blue
        // 180, green 210 and red 200 the adjusted values are 186, 213 and 204, and red is raised
        // to 213, so the white point is never bluer or greener than it is red.
        w.red = std::max({static_cast<int32_t>(w.red * 0.9 + x), w.blue, w.green});
    }
}

// Returns the search result as found, without the pull towards grey, and does not reset the sum
// first.
void find_inner_lip_white_point(B3RetouchWorkspace&, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                                const PixelOutline& inner_outline, const ZIntRect& area,
                                const ZIntPoint& tile_origin, WhitePoint& white_point)
{
    find_white_point(image, points, inner_outline, clip_of(area, tile_origin), 7, white_point);
}

namespace {

// Shared by teeth and lips, which differ in outline, gain, white point and the two amounts a
// (tint) and b (tolerance). The width runs between entries 0 and 6 of the outline's first list and
// is 0 when either point is missing.
void whiten_mouth(ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points, const PixelOutline& outline,
                  const Clip& c, double gain, const WhitePoint& white_point, double a, double b)
{
    const int width = outline_width(points, outline, 0, 6);
    if (eight_bit(image)) {
        WhitenPixelOperation<uint8_t> op;
        op.gain = gain;
        op.mouth_width = width;
        op.tint_table = kTeethTint;
        run(op, image, c, points, outline, 7, as_extra(&white_point), a, b);
    } else {
        WhitenPixelOperation<uint16_t> op;
        op.gain = gain;
        op.mouth_width = width;
        op.tint_table = kTeethTint;
        run(op, image, c, points, outline, 7, as_extra(&white_point), a, b);
    }
}

}  // namespace

// Callers pass unscaled settings, since the reduction happens here: a tint amount of 1 reaches the
// operation as 0.8 and a tolerance of 0.4 as 0.2.
void whiten_teeth(B3RetouchWorkspace&, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                  const PixelOutline& inner_outline, const ZIntRect& area, const ZIntPoint& tile_origin,
                  double tint_amount, double gain, double tolerance, const WhitePoint& white_point)
{
    whiten_mouth(image, points, inner_outline, clip_of(area, tile_origin), gain, white_point, 0.8 * tint_amount,
                 0.5 * tolerance);
}

void whiten_lips(B3RetouchWorkspace&, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                 const std::array<PixelOutline, 2>& lip_outlines, const ZIntRect& area, const ZIntPoint& tile_origin,
                 const double gains[2], const WhitePoint white_points[2])
{
    const Clip c = clip_of(area, tile_origin);
    // The lips run one after the other on the same image, so where the outlines overlap the second
    // works on pixels the first has changed. The tolerance is fixed at 0.05.
    for (int i = 0; i < 2; ++i)
        whiten_mouth(image, points, lip_outlines[static_cast<size_t>(i)], c, gains[i], white_points[i], 0, 0.05);
}

void soften_lip_gap(B3RetouchWorkspace&, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                    const PixelOutline& inner_outline, double amount, int, const ZIntRect& area,
                    const ZIntPoint& tile_origin)
{
    if (!(amount > 0) || inner_outline.is_missing())
        return;
    if (inner_outline.first.size() < 7 || inner_outline.second.size() < 7)
        return;
    const ZIntRect clip(area.left - tile_origin.x, area.top - tile_origin.y, area.right - tile_origin.x,
                        area.bottom - tile_origin.y);
    // Rounds to the nearest whole row, with halves going down: amount 0.5 gives 1, amount 1 gives
    // 3 and amount 0.1 gives 0.
    const int c = static_cast<int>(std::ceil(amount * 3 - 0.5));
    ZIntPoint upper[7], lower[7];
    for (int k = 0; k < 7; ++k) {
        const uint32_t a = inner_outline.first[static_cast<size_t>(k)], b = inner_outline.second[static_cast<size_t>(k)];
        // All fourteen points are resolved before the first smudge, so a bad index or coordinate
        // leaves the image untouched rather than half smoothed.
        if (a >= points.size() || b >= points.size())
            return;
        int ax, ay, bx, by;
        using pixel_operation_detail::floor_coordinate;
        if (!floor_coordinate(points[a].x, ax) || !floor_coordinate(points[a].y, ay) ||
            !floor_coordinate(points[b].x, bx) || !floor_coordinate(points[b].y, by))
            return;
        upper[k] = ZIntPoint(ax, ay + c);
        lower[k] = ZIntPoint(bx, by - c);
    }
    // Entry 3 is the middle of the seven points. The gap is measured after the shift by c, and as
    // an absolute value because the shifted lines may have crossed in a nearly closed mouth.
    const double f = std::abs(upper[3].y - lower[3].y) * amount * 0.125 + c;
    if (!(f > 0))
        return;
    // Past this many rounds the polylines have left the image.
    const int rounds = static_cast<int>(std::min<double>(std::ceil(f), image.width + image.height));
    for (int h = 0; h < rounds; ++h) {
        // Stays above 0 because h is below f in each round.
        const double r = (f - h) * 0.5;
        for (ZIntPoint* line : {upper, lower})
            for (int k = 0; k < 6; ++k)
                ZGeneralPixelMap::smudge_line(line[k], line[k + 1], image, r, clip);
        for (int k = 0; k < 7; ++k) {
            upper[k].y -= 1;
            lower[k].y += 1;
        }
    }
}

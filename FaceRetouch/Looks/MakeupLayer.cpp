/*
 * Turns the records of a makeup look into BGRA frames that lie on a face. render_record is called
 * once per record: it fits the face points to the look's reference points, warps the layer image
 * through the triangle mesh, colours it, cuts away teeth and masked areas, and appends the result
 * to `frames`. The first frame fixes the rectangle that later ones share, so free_frames must
 * empty the list before another look is rendered. The stored pose, eye lists and face points then
 * give the position between frames, and the palette methods recolour finished frames in place.
 */
#include "FaceRetouch/Looks/MakeupLayer.h"

#include <algorithm>
#include <cmath>

#include "FaceRetouch/Looks/MakeupEraser.h"
#include "FaceRetouch/Looks/MakeupLookFile.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Maths/ZShapeAligner.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZMeshWarp.h"
#include "Utility/PixelMap/ZPixelMapFilter.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZOut.h"
#include "Vision/OrvixFaceLib/Swatch/ColourCube.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"

namespace {

// Colouring runs its rows in parallel on frames higher than this.
constexpr int PARALLEL_ROWS = 150;

// Channel 0 is the lowest byte, blue, so c matches the byte order of a BGRA pixel.
int channel_of(uint32_t colour, int c)
{
    return int((colour >> (8 * c)) & 0xFFu);
}

// The offset is added before the gain, and a gain of 256 leaves the sum unchanged. Value 100 with
// offset 10 and gain 128 gives 110 * 128 / 256 = 55.
uint8_t gained(int value, int offset, int gain)
{
    const int64_t v = int64_t(value + offset) * gain / 256;
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

bool indices_fit(const std::vector<int>& indices, int point_count)
{
    for (int i : indices)
        if (i < 0 || i >= point_count)
            return false;
    return true;
}

void report(const char* text)
{
    zout() << "MakeupLayer::render_record: " << text << "\n";
}

}  // namespace

MakeupLayer::MakeupLayer(int kind, int layer_side) : layer_kind(kind), side(layer_side) {}

MakeupLayer::~MakeupLayer() = default;

void MakeupLayer::free_frames()
{
    frames.clear();
}

void MakeupLayer::set_pose(double x, double, double scale)
{
    pose_x = x * scale;
}

bool MakeupLayer::set_gloss(double value)
{
    const bool changed = gloss != value;
    gloss = value;
    return changed;
}

// Softness is applied while a frame is rendered, so frames already made keep their old blur; the
// result tells the caller whether the value differs.
bool MakeupLayer::set_lash_softness(double value)
{
    const bool changed = lash_softness != value;
    lash_softness = value;
    return changed;
}

// Moves the points of F, stored as x, y pairs, so that their layout around the control points m
// follows the reference r. A weight of 0 keeps a control point out of the similarity and a weight
// of 1 pins it to its place on the face, but each listed point pulls its neighbours whatever its
// weight. Unusable input leaves F as it was.
void MakeupLayer::fit_control_points(ZVector& F, const ZVector& r, const std::vector<int>& m, const std::vector<int>& w)
{
    const int n = F.inq_count() / 2;
    if (m.empty() || r.inq_count() != F.inq_count() || w.size() != m.size() || !indices_fit(m, n))
        return;

    // The similarity that carries the weighted reference points onto the face.
    ZVector rp = r;
    {
        ZVector x, y;
        for (size_t j = 0; j < m.size(); ++j) {
            if (w[j] == 0)
                continue;
            x.append(F[2 * m[j]]);
            x.append(F[2 * m[j] + 1]);
            y.append(r[2 * m[j]]);
            y.append(r[2 * m[j] + 1]);
        }
        // Four values are two points, the fewest that settle shift, rotation and scale together.
        // The fit also brings r into F's units, which differ at the call in render_record.
        if (x.inq_count() >= 4) {
            ZVector params(4);
            params[2] = 1.0;
            double cx = 0.0, cy = 0.0;
            ZShapeAligner::align(x, y, ZShapeAligner::KEEP_TRANSLATION | ZShapeAligner::KEEP_ROTATION |
                                           ZShapeAligner::KEEP_SCALE,
                                 params, cx, cy);
            rp.apply_similarity(params, cx, cy);
        }
    }

    // The spread of the listed face points sets the reach of their pull.
    double mx = 0.0, my = 0.0;
    for (int i : m) {
        mx += F[2 * i];
        my += F[2 * i + 1];
    }
    mx /= double(m.size());
    my /= double(m.size());
    double vx = 0.0, vy = 0.0;
    for (int i : m) {
        vx += (F[2 * i] - mx) * (F[2 * i] - mx);
        vy += (F[2 * i + 1] - my) * (F[2 * i + 1] - my);
    }
    // Twice the mean squared distance from the centre. With a mean of 50, c is 100 and a control
    // point 10 away pulls with exp(-1), about 0.37.
    const double c = 2.0 * (vx + vy) / double(m.size());

    std::vector<char> anchor(size_t(n), 0);
    for (size_t j = 0; j < m.size(); ++j)
        if (w[j] == 1)
            anchor[size_t(m[j])] = 1;

    // Results go to a copy because the loop keeps reading the original F; writing in place would
    // let points already moved disturb the later ones.
    ZVector result = F;
    // c is 0 when the listed points coincide, and the division below would fail.
    if (c > 0.0) {
        for (int i = 0; i < n; ++i) {
            if (anchor[size_t(i)])
                continue;
            double sx = 0.0, sy = 0.0, sk = 0.0;
            for (int j : m) {
                const double dx = F[2 * i] - F[2 * j], dy = F[2 * i + 1] - F[2 * j + 1];
                const double k = std::exp(-(dx * dx + dy * dy) / c);
                // Each control point j proposes a place for i: its own face position plus the
                // reference offset from j to i. With j at 100 and an offset of 7 it proposes 107;
                // the result is the weighted mean of the proposals.
                sx += k * (rp[2 * i] - rp[2 * j] + F[2 * j]);
                sy += k * (rp[2 * i + 1] - rp[2 * j + 1] + F[2 * j + 1]);
                sk += k;
            }
            // Far from the control points the weights can all underflow to 0, and the point then
            // stays where it was.
            if (sk > 0.0) {
                result[2 * i] = sx / sk;
                result[2 * i + 1] = sy / sk;
            }
        }
    }
    F = std::move(result);
}

// Gives the position between frames from how open the eye is, 0 for wide open and 1 for closed,
// and falls back on the pose when the lid points can't be used. An opening of 0.3 of the width
// gives t = 0.81 - 0.2 = 0.61 and position 0.39. Only distances enter, so it doesn't matter that
// face_points is relative to the frame.
double MakeupLayer::inq_eye_frame_position() const
{
    // A negative side turns into a huge size_t and is caught here too.
    if (eye_lists.empty() || size_t(side) >= eye_lists.size())
        return (pose_x + 1.0) * 0.5;
    const MakeupListPair& lids = eye_lists[size_t(side)];
    const int n = face_points.inq_count() / 2;
    auto fits = [n](const std::vector<int>& list, size_t at) {
        return list.size() > at && list[at] >= 0 && list[at] < n;
    };
    if (!fits(lids.first, 4) || !fits(lids.first, 0) || !fits(lids.first, 2) || !fits(lids.second, 2))
        return (pose_x + 1.0) * 0.5;
    auto point = [this](int i) { return ZDoublePoint(face_points[2 * i], face_points[2 * i + 1]); };
    const ZDoublePoint u0 = point(lids.first[0]), u2 = point(lids.first[2]), u4 = point(lids.first[4]);
    const ZDoublePoint l2 = point(lids.second[2]);
    const double width = std::hypot(u4.x - u0.x, u4.y - u0.y);
    const double opening = std::hypot(u2.x - l2.x, u2.y - l2.y);
    // A lid of no width counts as wide open.
    const double t = width > 0.0 ? 2.7 * opening / width - 0.2 : 1.0;
    return 1.0 - std::clamp(t, 0.0, 1.0);
}

// Appends at most one frame. The early returns leave `frames` as it was, though eye_lists, side
// and rect may already have changed.
void MakeupLayer::render_record(const MakeupLayerImage& image, const MakeupRenderInput& in)
{
    if (!image.pixels || !in.face_points || !in.reference_points || !in.triangles)
        return;
    eye_lists = in.eye_lists ? *in.eye_lists : std::vector<MakeupListPair>();
    side = in.side;

    // One record of several, chosen by the pose.
    if (in.single_record && in.record_count > 1) {
        // The position is brought inside the records before it becomes an index: converting
        // a double out of int's range (or NaN) is undefined. NaN keeps the first record.
        const double last = in.record_count - 1;
        // The added 0.5 rounds to the nearest record: with five records, pose 0 gives 2.5 and
        // picks record 2, while pose 1 gives 4.5 and is held at 4.
        const double at = (pose_x + 1.0) * last * 0.5 + 0.5;
        const int f = at > 0.0 ? int(std::min(at, last)) : 0;
        if (f != in.record_index)
            return;
    }

    const int P = in.face_points->inq_count();
    const int n = P / 2;
    if (P % 2 != 0 || in.reference_points->inq_count() != P || n < 3) {
        report("the look's reference points do not match the face points");
        return;
    }
    if (in.control_weights.size() != in.control_indices.size() || !indices_fit(in.control_indices, n)) {
        report("control points outside the face points");
        return;
    }
    // The warps below use these values as point indices, so one outside the points rejects the
    // record.
    for (int k = 0; k < in.triangles->inq_count(); ++k) {
        if ((*in.triangles)[k] < 0 || (*in.triangles)[k] >= n) {
            report("triangles outside the face points");
            return;
        }
    }

    const ZGeneralPixelMap& source = *image.pixels;
    // Face points at the working level, and an unfitted copy for the teeth.
    ZVector fitted = *in.face_points;
    // Level 2 divides by 4; the clamp keeps the shift count valid.
    fitted /= double(1 << std::clamp(in.pyramid_level, 0, 16));
    ZVector unfitted = fitted;

    // Reference points in 1/256 pixel of the layer image.
    ZVector reference(P);
    // The look stores half pixels, hence 128 and not 256, and the image's corner is taken off to
    // make the points relative to it. A stored 300 with image.x 100 gives 38400 - 25600 = 12800,
    // which is pixel 50.
    for (int k = 0; k < P; ++k)
        reference[k] = double((*in.reference_points)[k]) * 128.0 - double(k % 2 == 0 ? image.x : image.y) * 256.0;

    if (!in.control_indices.empty())
        fit_control_points(fitted, reference, in.control_indices, in.control_weights);

    if (frames.empty()) {
        const ZVector reference_pixels = reference / 256.0;
        rect = warp_mapped_rect_bounds(ZIntRect(0, 0, source.width, source.height), reference_pixels, fitted,
                                       *in.triangles, 5);
        rect.inflate(rect.inq_width() / 20);
        // Taken before the limit and the crop below, so it follows the full width of the look: 700
        // pixels give 10.
        unit = rect.inq_width() / 70.0;
        // Reference points far off the face would ask for a frame of any size.
        if (!in.face_rect.is_empty()) {
            ZIntRect limit = in.face_rect;
            limit.inflate(std::max(limit.inq_width(), limit.inq_height()));
            rect.intersect(limit);
        }
    }
    // The product is formed in 64 bits so that it can't overflow; the cap is 16,777,216 pixels, or
    // 64 MB of BGRA.
    if (rect.is_empty() || int64_t(rect.inq_width()) * rect.inq_height() > (int64_t(1) << 24)) {
        report("the look does not land on the face");
        return;
    }
    // From here both point sets are relative to the frame's corner and must move with it.
    fitted.translate_points(-rect.left, -rect.top);
    unfitted.translate_points(-rect.left, -rect.top);
    face_points = fitted;

    // The layer image drawn through the mesh onto the face.
    auto frame = std::make_unique<ZGeneralPixelMap>(rect.inq_width(), rect.inq_height(), ZGeneralPixelMap::BGRA8);
    frame->clear();
    frame->flags = image.kind == MakeupLayerImage::COLOUR
                       ? (ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRZ)
                       : (ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRX);
    {
        ZGeneralPixelMap source_copy(source);
        ZPixelMapPyramid pyramid(source_copy, true, false);
        // Both point sets are handed over in 1/256 pixel: `reference` already is, and face_points
        // gains 8 fractional bits.
        frame->warp_from_pyramid(pyramid, ZIntVector(reference, 0), ZIntVector(face_points, 8), *in.triangles, 3);
    }

    // Colour and strength.
    for (int c = 0; c < 3; ++c)
        colour_gains[c] = in.colour_gains[c];
    // Five colours make four runs of 64 steps. Between channel values 0 and 200, step 32 gives 100
    // before offset and gain. Entry 255 is 63/64 of the way to the fifth colour.
    uint8_t ramps[3][256];
    if (image.kind == MakeupLayerImage::TONE) {
        for (int c = 0; c < 3; ++c) {
            for (int s = 0; s < 4; ++s) {
                const int a = channel_of(in.colours[s], c), b = channel_of(in.colours[s + 1], c);
                for (int i = 0; i < 64; ++i) {
                    const int e = int((1.0 - i / 64.0) * a + (i / 64.0) * b);
                    ramps[c][64 * s + i] = gained(e, in.colour_offset, in.colour_gains[c]);
                }
            }
        }
    }
    const bool tone = image.kind == MakeupLayerImage::TONE;
    const double opacity = in.opacity;
    ZGeneralPixelMap& f = *frame;
    const bool parallel = f.height > PARALLEL_ROWS;
    // Bands can run side by side because each writes its own rows and the ramps are only read.
    ZRowBands::for_each(ZIntRect(0, 0, f.width, f.height), parallel ? ZRowBands::inq_worker_count() : 1, parallel,
                        [&](const ZIntRect& band, int) {
                            for (int y = band.top; y < band.bottom; ++y) {
                                uint8_t* p = f.data + int64_t(y) * f.stride;
                                for (int x = 0; x < f.width; ++x, p += 4) {
                                    int alpha;
                                    if (tone) {
                                        // A tone image carries the ramp index in byte 0 and alpha
                                        // in byte 1, so both must be read before the colours
                                        // overwrite them.
                                        const int t = p[0];
                                        alpha = p[1];
                                        for (int c = 0; c < 3; ++c)
                                            p[c] = ramps[c][t];
                                    } else {
                                        alpha = p[3];
                                        for (int c = 0; c < 3; ++c)
                                            p[c] = gained(p[c], in.colour_offset, in.colour_gains[c]);
                                    }
                                    p[3] = uint8_t(std::clamp(int(alpha * opacity), 0, 255));
                                }
                            }
                        });

    // Uses the unfitted points, since the teeth lie where the face has them and not where the look
    // was fitted. It must precede the crop, which shifts face_points but not these.
    if (in.teeth_lists)
        erase_teeth(f, unfitted, *in.teeth_lists);

    if (in.mask_view && in.mask_points && in.mask_view->type == ZGeneralPixelMap::Alpha8 &&
        in.mask_points->inq_count() == P) {
        ZVector f16 = face_points * 16.0;
        // The mask has reference points of its own, so the already fitted points are fitted again
        // to those, on a copy that leaves face_points alone.
        fit_control_points(f16, *in.mask_points, in.control_indices, in.control_weights);
        ZGeneralPixelMap mask(f.width, f.height, ZGeneralPixelMap::Alpha8);
        // Pixels the warped mask doesn't reach stay 0 and so remove the makeup there.
        mask.clear();
        mask.warp(*in.mask_view, ZIntVector(*in.mask_points, 0), ZIntVector(f16, 4), *in.triangles, 3);
        for (int y = 0; y < f.height; ++y) {
            uint8_t* p = f.data + int64_t(y) * f.stride;
            const uint8_t* q = mask.data + int64_t(y) * mask.stride;
            // The shift divides by 256, so alpha 200 under mask 128 becomes 100, and 255 under 255
            // becomes 254.
            for (int x = 0; x < f.width; ++x)
                p[4 * x + 3] = uint8_t((p[4 * x + 3] * q[x]) >> 8);
        }
    }

    // Blurring after the teeth and mask cuts softens their edges too, and doing it before the crop
    // lets the visible bounds include the spread.
    if (lash_softness > 0.0) {
        ZPixelMapFilter filter(&f, false);
        filter.gaussian_blur_bgra8(lash_softness);
    }

    if (frames.empty()) {
        // The first frame is cut to its visible pixels; later frames share its rectangle.
        const ZIntRect visible = f.inq_content_bounds(0.0);
        if (!visible.is_empty()) {
            // The bounds name the last visible column and row, so one is added: columns 10 to 49
            // give a box from 10 to 50.
            const ZIntRect box(visible.left, visible.top, visible.right + 1, visible.bottom + 1);
            f.crop(box);
            // The crop is carried over to rect and face_points so that frame, rectangle and points
            // still agree. A frame with nothing visible is kept uncropped.
            rect = box.translated(ZIntPoint(rect.left, rect.top)).intersection(rect);
            face_points.translate_points(-box.left, -box.top);
        }
    }
    // A new frame makes earlier preparing and refining out of date; layers of kind 0 need no
    // preparing.
    needs_prepare = layer_kind != 0;
    frames.push_back(std::move(frame));
    refined = false;
}

// Samples the middle frame, index 2 of five or 1 of two, with its alpha passed along. Without
// frames the palette is left untouched.
void MakeupLayer::extract_base_palette(ZShortVector& palette) const
{
    if (frames.empty())
        return;
    const ZGeneralPixelMap& middle = *frames[frames.size() / 2];
    const std::unique_ptr<ZGeneralPixelMap> alpha = middle.extract_alpha();
    // An empty model samples with the default colour count.
    const SwatchModel model;
    model.extract_palette(middle, alpha.get(), palette, 0.01, 0);
}

// One cube, fitted from the base palette toward the look's, serves all frames, so they keep
// matching colours. The frames are overwritten, so a second call works on colours already changed.
void MakeupLayer::recolour_frames(const ZShortVector& base_palette, const ZShortVector& look_palette, int channels)
{
    ColourCube cube = create_colour_cube(channels);
    fit_colour_cube(cube, look_palette, base_palette);
    for (const std::unique_ptr<ZGeneralPixelMap>& frame : frames)
        apply_colour_cube(*frame, *frame, nullptr, cube, false);
}

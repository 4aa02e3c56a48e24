// The engine's settings and switches, the shape fit call, the rectangles of a render band
// and the catch-light and contact-lens pictures.

#include "FaceRetouch/Engine/Beautifier3.h"

#include <algorithm>
#include <cmath>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3PassHelpers.h"
#include "FaceRetouch/Retouch/BrightenCurve.h"
#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

// A picture file as a BGRA8 map; null for an empty path, a missing file or a file that
// gives no picture.
std::unique_ptr<ZGeneralPixelMap> read_picture(const ZFilePath& path)
{
    if (path.is_empty() || !path.is_file())
        return nullptr;
    std::unique_ptr<ZGeneralPixelMap> map;
    try {
        ZImageReader reader(path);
        map = reader.read_pixel_map(0, 0);
    } catch (const ZException&) {
        // An unreadable picture counts as no picture. Only ZException is caught; a failed
        // allocation still reaches the caller.
        return nullptr;
    }
    if (!map || !map->has_pixels())
        return nullptr;
    // Grey pictures gain their colour channels before the depth is reduced. A layout that is still
    // not BGRA8 after both conversions is rejected by the test that follows.
    if (map->type != ZGeneralPixelMap::BGRA8) {
        if (map->is_grey())
            map->convert_to_colour();
        map->convert_to_8bit();
    }
    if (map->type != ZGeneralPixelMap::BGRA8)
        return nullptr;
    return map;
}

// Packs four x, y corners as fixed-point numbers with 8 fraction bits. The cast comes before the
// multiplication, so fractions are dropped towards zero: 10.7 becomes 10 * 256 = 2560.
ZIntVector corner_vector(const double corners[4][2])
{
    ZIntVector v(8);
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = static_cast<int32_t>(corners[i][0]) * 256;
        v[2 * i + 1] = static_cast<int32_t>(corners[i][1]) * 256;
    }
    return v;
}

// Splits a quad into triangles 0-1-2 and 2-3-0 along the diagonal from corner 0 to corner 2. The
// corners must therefore be listed in order round the quad.
ZIntVector quad_triangles()
{
    ZIntVector t(6);
    const int32_t order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i)
        t[i] = order[i];
    return t;
}

}  // namespace

// An index out of range reads as 0.0, which a caller cannot tell from a setting that is zero.
double Beautifier3::inq_setting(int index) const
{
    return index >= 0 && index < SETTING_COUNT ? settings[index] : 0.0;
}

// These are the values copied at the last full commit in commit_pass; comparing them with the
// current settings shows what changed since that render.
double Beautifier3::inq_applied_setting(int index) const
{
    return index >= 0 && index < SETTING_COUNT ? applied_settings[index] : 0.0;
}

// Only stores the value: neither dirty nor the restart stage is touched, so the caller has to see
// to the re-render. An index out of range is ignored.
void Beautifier3::set_setting_value(int index, double value)
{
    if (index >= 0 && index < SETTING_COUNT)
        settings[index] = value;
}

void Beautifier3::set_applied_setting_value(int index, double value)
{
    if (index >= 0 && index < SETTING_COUNT)
        applied_settings[index] = value;
}

bool Beautifier3::inq_switch(int index) const
{
    return index >= 0 && index < SWITCH_COUNT && feature_switches[index] != 0;
}

void Beautifier3::set_switch_value(int index, bool on)
{
    if (index >= 0 && index < SWITCH_COUNT)
        feature_switches[index] = on ? 1 : 0;
}

// Restarts from stage 0 even if the flag already had this value.
void Beautifier3::set_shape_flag(bool on)
{
    shape_flag = on ? 1 : 0;
    lower_restart_stage(0);
}

// The first B3ReshapeSettings::COUNT settings are the shape's own, in the same order. The
// resulting face_reshaped decides whether later passes warp at all, and prepare_pass builds the
// mesh points right after this call.
void Beautifier3::fit_face_shape(bool quick_basis)
{
    B3ReshapeSettings shape;
    for (int i = 0; i < B3ReshapeSettings::COUNT; ++i)
        shape.entries[i] = settings[i];
    bool reshaped = false;
    // The fit runs in its full quality: the quick form is not used in this program.
    face_model->reshape(false, shape, reshaped, feature_switches[0] != 0, shape_flag != 0, quick_basis);
    face_reshaped = reshaped ? 1 : 0;
}

// Leaves the image as it is when switch 7 is off or settings 165 to 176 are all zero. Otherwise
// brighten_tile is also told whether one of them differs from the last committed render.
void Beautifier3::apply_brighten_settings(ZGeneralPixelMap& image, const ZIntRect& area, const ZIntRect& tile,
                                          int worker)
{
    if (!feature_switches[7])
        return;
    bool any = false;
    bool changed = false;
    for (int i = 165; i <= 176; ++i) {
        any = any || settings[i] != 0.0;
        changed = changed || settings[i] != applied_settings[i];
    }
    if (!any)
        return;
    // A setting of 0 gives the neutral factor 1.0 and each unit adds a tenth: 165 at 2 and 166 at
    // 0 give J = 1.2, K = 1.0, J / K = 1.2 and 1 / J / K = 0.83. Both settings must stay above
    // -10, where a factor would reach 0 and be divided by.
    const double J = 1.0 + 0.1 * settings[165];
    const double K = 1.0 + 0.1 * settings[166];
    BrightenValues values;
    const double p[14] = {settings[168], settings[170], settings[167], settings[171], 0.0,          settings[176],
                          settings[169], J / K,         K,             1.0 / J / K,   settings[172], settings[173],
                          settings[174], settings[175]};
    std::copy(p, p + 14, values.p);
    const uint8_t reference[3] = {179, 128, 102};
    brighten_tile(*workspace, image, nullptr, area, tile.inq_top_left(), values, reference, changed, worker);
}

// Works in photograph pixels up to the shift near the end, so margins and mesh mapping do not
// depend on the level. An empty clip stands for the whole band.
void Beautifier3::compute_band_rects(const ZIntRect& band, const ZIntRect& clip, BandRects& out, double margin_a,
                                     double margin_b, int level, int band_index, int band_count) const
{
    out.inner = band;
    out.clipped = clip.is_empty() ? band : clip;
    // Rounded up so that the margin never falls short: 0.5 * 41 = 20.5 gives 21 pixels.
    const int32_t m = static_cast<int32_t>(std::ceil(margin_a * margin_b));
    out.outer = out.inner;
    out.outer.inflate(m);
    out.clipped_outer = out.clipped;
    if (!out.clipped_outer.is_empty()) {
        out.clipped_outer.inflate(m);
        // Bands meet without margins: only the first keeps its top one and only the last
        // its bottom one.
        if (band_index > 0)
            out.clipped_outer.top = out.clipped.top;
        if (band_index < band_count - 1)
            out.clipped_outer.bottom = out.clipped.bottom;
    }

    // Where the band's pixels come from: the reshaped face mapped back to the photograph.
    const ZVector& reshaped = face_model->inq_deformed_mesh_points();
    const ZVector& original = face_model->inq_mesh_points();
    const ZIntVector& triangles = face_model->inq_mesh_triangles();
    // The mapping runs from the reshaped points back to the original ones. It comes before the cut
    // to the photograph, so it sees the margins in full.
    out.source_outer = map_rect_through_mesh(out.outer, reshaped, original, triangles);
    out.source_clipped_outer = map_rect_through_mesh(out.clipped_outer, reshaped, original, triangles);

    if (source && source->has_pixels()) {
        const ZIntRect whole(0, 0, source->width, source->height);
        out.inner.intersect(whole);
        out.outer.intersect(whole);
        out.source_outer.intersect(whole);
    }
    // Cutting each clipped rectangle to its unclipped partner keeps it nested inside, and also
    // passes on the cut to the photograph made just above.
    out.clipped.intersect(out.inner);
    out.clipped_outer.intersect(out.outer);
    out.source_clipped_outer.intersect(out.source_outer);

    for (ZIntRect* r : {&out.inner, &out.clipped, &out.outer, &out.clipped_outer, &out.source_outer,
                        &out.source_clipped_outer})
        if (!r->is_empty())
            r->shift_down(level);
    // The local rectangles count from the outer rectangle's corner at the level: with outer.left
    // at 40 and inner.left at 50, inner_local.left is 10.
    const ZIntPoint corner(-out.outer.left, -out.outer.top);
    out.inner_local = out.inner.is_empty() ? ZIntRect() : out.inner.translated(corner);
    out.clipped_local = out.clipped.is_empty() ? ZIntRect() : out.clipped.translated(corner);
}

// The prepared image is dropped because prepare_eye_pictures builds one only when none exists. A
// path that gives no picture leaves catch_light_picture null, which turns the catch light off.
void Beautifier3::set_catch_light_image(const ZFilePath& path)
{
    catch_light_path = std::make_unique<ZFilePath>(path);
    catch_light_picture = read_picture(path);
    catch_light_image.reset();
    lower_restart_stage(4);
    dirty = 1;
}

// Both eyes' images are dropped together: prepare_eye_pictures makes new ones only when neither is
// there.
void Beautifier3::set_contact_lens_image(const ZFilePath& path)
{
    contact_lens_path = std::make_unique<ZFilePath>(path);
    contact_lens_picture = read_picture(path);
    contact_lens_images[0].reset();
    contact_lens_images[1].reset();
    lower_restart_stage(4);
    dirty = 1;
}

const ZGeneralPixelMap* Beautifier3::inq_contact_lens_image(int eye) const
{
    return eye == 0 || eye == 1 ? contact_lens_images[eye].get() : nullptr;
}

// One image serves both eyes, so it takes the larger width and the larger height; an empty
// rectangle counts as 0. Eyes of 40 x 18 and 44 x 16 give an image of 44 x 18.
void Beautifier3::prepare_catch_light(const ZIntRect eye_rects[2])
{
    const int a = std::max(eye_rects[0].is_empty() ? 0 : eye_rects[0].inq_width(),
                           eye_rects[1].is_empty() ? 0 : eye_rects[1].inq_width());
    const int b = std::max(eye_rects[0].is_empty() ? 0 : eye_rects[0].inq_height(),
                           eye_rects[1].is_empty() ? 0 : eye_rects[1].inq_height());
    catch_light_image.reset();
    if (a <= 0 || b <= 0)
        return;
    catch_light_image = std::make_unique<ZGeneralPixelMap>(a, b, ZGeneralPixelMap::BGRA8);
    catch_light_image->clear();
    if (!catch_light_picture)
        return;
    // The picture goes into a centred square as tall as the image, whatever its own proportions:
    // for 44 x 18, left is 13 and the square covers columns 13 to 30.
    const int left = (a - b) / 2;
    catch_light_image->warp_rect(*catch_light_picture,
                                 ZIntRect(0, 0, catch_light_picture->width, catch_light_picture->height),
                                 ZIntRect(left, 0, left + b, b));
}

// Reads iris_regions 2 and 3, the irises scaled to the level, so prepare_pass has to set them
// first. An eye with an empty rectangle ends up with a null image.
void Beautifier3::prepare_contact_lenses(const ZIntRect eye_rects[2], double size0, double size1)
{
    const double sizes[2] = {size0, size1};
    // Hides the engine's member of the same name: this one is built over the lens picture, at most
    // once, and shared by both eyes.
    std::unique_ptr<ZPixelMapPyramid> pyramid;
    for (int i = 0; i < 2; ++i) {
        contact_lens_images[i].reset();
        const ZIntRect& r = eye_rects[i];
        if (r.is_empty() || !contact_lens_picture)
            continue;
        contact_lens_images[i] = std::make_unique<ZGeneralPixelMap>(r.inq_width(), r.inq_height(),
                                                                    ZGeneralPixelMap::BGRA8);
        contact_lens_images[i]->clear();
        const B3EllipseRegion& e = iris_regions[2 + i];
        // Scales the iris axes: size 0 makes the lens 1.1 times the iris, size 1 makes it 1.3
        // times.
        const double h = sizes[i] * 0.2 + 1.1;
        const double cx = e.centre_x - r.left, cy = e.centre_y - r.top;
        const double ax = h * e.axis1_x, ay = h * e.axis1_y, bx = h * e.axis2_x, by = h * e.axis2_y;
        // The corners are the centre plus or minus both scaled axes, a parallelogram round the
        // iris ellipse that tilts with it. They run round the shape, as quad_triangles needs.
        const double destination[4][2] = {{cx + ax + bx, cy + ay + by},
                                          {cx + ax - bx, cy + ay - by},
                                          {cx - ax - bx, cy - ay - by},
                                          {cx - ax + bx, cy - ay + by}};
        const double w = contact_lens_picture->width, ht = contact_lens_picture->height;
        const double from[4][2] = {{0, 0}, {0, w}, {ht, w}, {ht, 0}};
        if (!pyramid)
            pyramid = std::make_unique<ZPixelMapPyramid>(*contact_lens_picture, true, false);
        contact_lens_images[i]->warp_from_pyramid(*pyramid, corner_vector(from), corner_vector(destination),
                                                  quad_triangles(), 3);
    }
}

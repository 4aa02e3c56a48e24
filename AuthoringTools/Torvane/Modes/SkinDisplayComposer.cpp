/*
 * Keeps a display-size picture, four layer maps and their blend between redraws, and works out how
 * little of them must be made again. A redraw runs in order: set_frame fixes the view, size and
 * meshes, has_picture tells whether set_picture must supply a new picture, and compose does the
 * rest. There, stale layers go through draw_layer, inq_display_box turns source changes into
 * display boxes, and the union of those boxes is blended. A layer with revision 0 counts as not
 * drawn. The finish works on a separate copy, so the kept blend stays reusable.
 */
#include "AuthoringTools/Torvane/Modes/SkinDisplayComposer.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRect.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using BodySculpting::BodyModel;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VWarpImage;

namespace {

// Replaces what `out` held with x and y in turn: points (1, 2) and (3, 4) give 1, 2, 3, 4.
// inq_display_box relies on this when it reads vertex k at 2k and 2k + 1.
void append_points(std::vector<double>& out, const VPoint2DVec& points)
{
    out.clear();
    out.reserve(size_t(2 * points.size()));
    for (int i = 0; i < points.size(); ++i) {
        out.push_back(points[i].x);
        out.push_back(points[i].y);
    }
}

// Equal element by element; a value that is not a number equals nothing, so that a warp
// that cannot be drawn is drawn (and refused) every time, as before.
bool same_values(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

bool same_view(const VRect& a, const VRect& b)
{
    return a.centre.x == b.centre.x && a.centre.y == b.centre.y && a.width == b.width && a.height == b.height &&
           a.angle == b.angle;
}

// The box's rows of `from` into the same place of `to` (maps of one type), on the OpenMP
// workers when they hold more than 16384 pixels: display-size copies are many megabytes.
void copy_box(ZGeneralPixelMap& to, const ZGeneralPixelMap& from, const ZIntRect& box)
{
    const size_t bytes = size_t(box.inq_width()) * size_t(from.bytes_per_pixel);
    const long long pixels = (long long)box.inq_width() * box.inq_height();
#pragma omp parallel for schedule(static) if (pixels > 16384)
    // Each row is written by one worker only, so the rows need no locking. The box must already
    // lie inside both maps: nothing here clips it.
    for (int y = box.top; y < box.bottom; ++y)
        std::memcpy(to.row(y) + ptrdiff_t(box.left) * to.bytes_per_pixel,
                    from.row(y) + ptrdiff_t(box.left) * from.bytes_per_pixel, bytes);
}

ZIntRect joined(const ZIntRect& a, const ZIntRect& b)
{
    if (a.is_empty())
        return b;
    return b.is_empty() ? a : a.united(b);
}

} // namespace

// Both are defined here because unique_ptr must see the whole of ZGeneralPixelMap to delete it,
// and the header only declares that class.
SkinDisplayComposer::SkinDisplayComposer() = default;
SkinDisplayComposer::~SkinDisplayComposer() = default;

bool SkinDisplayComposer::Frame::same_as(const Frame& other) const
{
    return same_view(view, other.view) && width == other.width && height == other.height && type == other.type &&
           warped == other.warped && same_values(base, other.base) && same_values(final, other.final) &&
           triangles == other.triangles;
}

void SkinDisplayComposer::forget()
{
    for (Layer& layer : layers)
        layer = Layer();
    picture.reset();
    output.reset();
    finished.reset();
    picture_kept = false;
    // With this cleared, the next set_frame cannot return early on an equal frame.
    frame_kept = false;
    warper = nullptr;
}

void SkinDisplayComposer::set_frame(BodySculpting::ImageWarper* warper_in, const VRect& view,
                                    const ZGeneralPixelMap& display)
{
    // The pointer is kept because draw_layer uses it later, so the warper must live until compose
    // is done or another set_frame replaces it.
    warper = warper_in;
    frame = Frame();
    frame.view = view;
    frame.width = display.width;
    frame.height = display.height;
    frame.type = display.type;
    frame.warped = warper != nullptr;
    if (warper != nullptr) {
        // The warp is updated before its meshes are read; otherwise the frame would be compared by
        // old vertices and a changed warp could pass as the same.
        warper->update_warp();
        const BodySculpting::ImageMeshes& meshes = *warper->inq_image_meshes();
        append_points(frame.base, meshes.inq_base_vertices());
        append_points(frame.final, meshes.inq_final_vertices());
        const ZIntVector corners = meshes.inq_base_mesh().inq_triangle_indices();
        frame.triangles.assign(corners.data(), corners.data() + corners.inq_count());
    }
    // An equal frame leaves layers, picture and revisions as they are, which is what allows
    // compose to redraw parts only.
    if (frame_kept && frame.same_as(kept_frame))
        return;
    // Drawn in another frame: every layer is drawn again, the picture is wanted anew.
    kept_frame = frame;
    frame_kept = true;
    for (Layer& layer : layers)
        layer.revision = 0;
    picture_kept = false;
}

// Revision 0 never matches, so a default PictureSource always asks for a new drawing. The frame
// itself is covered by picture_kept, which set_frame clears when the frame changes.
bool SkinDisplayComposer::has_picture(const PictureSource& source) const
{
    return picture_kept && source.revision != 0 && picture_source.revision == source.revision &&
           picture_source.muted == source.muted;
}

void SkinDisplayComposer::set_picture(const ZGeneralPixelMap& drawn, const PictureSource& source)
{
    if (!picture || picture->width != drawn.width || picture->height != drawn.height || picture->type != drawn.type)
        picture = std::make_unique<ZGeneralPixelMap>(drawn.width, drawn.height, drawn.type);
    picture->copy_pixels(drawn);
    picture_source = source;
    picture_kept = true;
    // The next compose blends the whole display again, since any pixel of the new picture may
    // differ.
    pending = std::make_unique<ZIntRect>(whole(*picture));
}

// Expects compose_output to have allocated the layer's map already. A box narrows the drawing only
// when there is a warper; without one the whole layer is rendered from the view alone.
void SkinDisplayComposer::draw_layer(int i, ZPixelMapPyramid& source, const ZIntRect* box)
{
    ZGeneralPixelMap& map = *layers[i].map;
    if (warper == nullptr) {
        VWarpImage::render_image(source, map, frame.view, VWarpImage::display_background());
        return;
    }
    const BodySculpting::ImageMeshes& meshes = *warper->inq_image_meshes();
    if (box == nullptr)
        warper->render_current_warp(source, map, frame.view);
    else if (!VWarpImage::render_mesh_warp_within(source, map, frame.view, meshes.inq_base_mesh(),
                                                  meshes.inq_final_vertices(), *box))
        // A warp that cannot be drawn shows the layer unwarped, as a whole render does.
        warper->render_current_warp(source, map, frame.view);
}

ZIntRect SkinDisplayComposer::inq_display_box(const ZIntRect& changed, const ZPixelMapPyramid& source) const
{
    const ZIntRect display(0, 0, frame.width, frame.height);
    if (changed.is_empty() || display.is_empty())
        return ZIntRect();
    if (!frame.warped || frame.base.size() != frame.final.size())
        return display;
    // The vertices where the rasteriser takes them: the source's rows from the top, and the
    // display's through the view, rows from the top too.
    VPoint2DVec final_points(static_cast<int>(frame.final.size() / 2));
    for (int i = 0; i < final_points.size(); ++i)
        final_points[i] = OrvixVisionLib::VPoint2D(frame.final[size_t(2 * i)], frame.final[size_t(2 * i + 1)]);
    const VPoint2DVec shown =
        VWarpImage::map_points_to_view(final_points, VRect(double(frame.width), double(frame.height)), frame.view);
    const double source_height = source.inq_height();
    const int level_count = source.inq_level_count();
    const int vertex_count = final_points.size();
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (size_t t = 0; t + 2 < frame.triangles.size(); t += 3) {
        const int32_t q[3] = {frame.triangles[t], frame.triangles[t + 1], frame.triangles[t + 2]};
        // A corner outside the vertex list makes the mesh unusable for narrowing, so the answer
        // falls back to the whole display before any vertex is read with it.
        if (std::any_of(q, q + 3, [vertex_count](int32_t k) { return k < 0 || k >= vertex_count; }))
            return display;
        double sx[3], sy[3], dx[3], dy[3];
        for (int c = 0; c < 3; ++c) {
            sx[c] = frame.base[size_t(2 * q[c])];
            // Mesh y runs upwards while `changed` counts rows from the top, so y is flipped: in a
            // source 100 high, y = 10 becomes row 90.
            sy[c] = source_height - frame.base[size_t(2 * q[c] + 1)];
            dx[c] = shown[q[c]].x;
            dy[c] = frame.height - shown[q[c]].y;
        }
        // The pyramid level the rasteriser samples for the triangle (half the base-2
        // logarithm of the area ratio), one deeper for the rounding of its corners.
        const double source_area = std::fabs((sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]));
        const double shown_area = std::fabs((dx[1] - dx[0]) * (dy[2] - dy[0]) - (dx[2] - dx[0]) * (dy[1] - dy[0]));
        int level = 0;
        if (shown_area > 0.0 && source_area > 0.0) {
            // For a source area of 2000 over a shown area of 100 the ratio is 20, half its base-2
            // logarithm is about 2.16, and the level is 2 if the pyramid has at least three
            // levels.
            const double l = std::floor(0.7213475204444817 * std::log(source_area / shown_area));
            level = l > 0.0 ? static_cast<int>(std::min(l, double(std::max(0, level_count - 1)))) : 0;
        }
        // The cap keeps the shift below within an int. Level 2 becomes 3 here, which gives a
        // margin of (4 << 3) + 4 = 36 source pixels.
        level = std::min(level + 1, 24);
        // A display pixel of the triangle samples within its source corners, give or take
        // a display pixel, through a level pixel that averages a block of the source and
        // its bilinear neighbour (nearest inside at the borders): four level pixels cover it.
        const double margin = double(4 << level) + 4.0;
        const auto low = [](const double (&v)[3]) { return std::min({v[0], v[1], v[2]}); };
        const auto high = [](const double (&v)[3]) { return std::max({v[0], v[1], v[2]}); };
        // The test uses the triangle's bounding box widened by the margin, so it may keep a
        // triangle that the change misses; the price is only some extra drawing.
        if (high(sx) + margin < changed.left || low(sx) - margin > changed.right || high(sy) + margin < changed.top ||
            low(sy) - margin > changed.bottom)
            continue;
        left = std::min(left, low(dx));
        right = std::max(right, high(dx));
        top = std::min(top, low(dy));
        bottom = std::max(bottom, high(dy));
    }
    // When no triangle was kept, left is still plus infinity and right minus infinity, and the
    // change reaches no display pixel.
    if (!(left <= right) || !(top <= bottom))
        return ZIntRect();
    // Pixels whose centres lie on the triangles' edges, and a little more.
    const double limit = 1e9;
    // The clamp comes before the casts because converting a double beyond the range of int32_t is
    // undefined. With left = 10.4 and right = 20.2 the box runs from 8 up to, not including, 24.
    ZIntRect box(static_cast<int32_t>(std::clamp(std::floor(left) - 2.0, -limit, limit)),
                 static_cast<int32_t>(std::clamp(std::floor(top) - 2.0, -limit, limit)),
                 static_cast<int32_t>(std::clamp(std::ceil(right) + 3.0, -limit, limit)),
                 static_cast<int32_t>(std::clamp(std::ceil(bottom) + 3.0, -limit, limit)));
    box.intersect(display);
    return box;
}

// Callers should go on with the returned pointer: it is display_map only when that could take the
// result, and otherwise the composer's own map, which stays valid only until the composer replaces
// or forgets it.
const ZGeneralPixelMap* SkinDisplayComposer::compose(BodyModel& model, ZPixelMapPyramid* const (&sources)[layer_count],
                                                     const Finish* finish, ZGeneralPixelMap* display_map)
{
    const ZGeneralPixelMap* result = compose_output(model, sources, finish);
    if (result == nullptr || display_map == nullptr || display_map == result || display_map->width != result->width ||
        display_map->height != result->height || display_map->type != result->type)
        return result;
    copy_box(*display_map, *result, whole(*result));
    return display_map;
}

const ZGeneralPixelMap* SkinDisplayComposer::compose_output(BodyModel& model,
                                                            ZPixelMapPyramid* const (&sources)[layer_count],
                                                            const Finish* finish)
{
    // picture_kept is tested first, since the picture may be null when it is false.
    if (!picture_kept || picture->width != frame.width || picture->height != frame.height ||
        picture->type != frame.type)
        return nullptr;
    for (ZPixelMapPyramid* source : sources)
        if (source == nullptr)
            return nullptr;
    const ZIntRect display = whole(*picture);
    redrawn = Redrawn();
    ZIntRect dirty = pending ? *pending : ZIntRect();
    // Taken only after the early returns, so a refused compose leaves the picture's box waiting
    // for the next one.
    pending.reset();
    for (int i = 0; i < layer_count; ++i) {
        ZPixelMapPyramid& source = *sources[i];
        Layer& layer = layers[i];
        // The picture's layers blend with the picture in its pixel type; the skin maps keep
        // their one byte.
        const int type = i < 2 ? frame.type : source.inq_level(0).type;
        if (!layer.map || layer.map->width != frame.width || layer.map->height != frame.height || layer.map->type != type) {
            layer.map = std::make_unique<ZGeneralPixelMap>(frame.width, frame.height, type);
            // A new map holds nothing of the layer yet, and revision 0 sends it to the whole
            // drawing below.
            layer.revision = 0;
        }
        const uint64_t revision = source.inq_revision();
        if (layer.revision == revision)
            continue;
        if (layer.revision != 0 && frame.warped) {
            const ZIntRect box = inq_display_box(source.inq_changed_since(layer.revision), source);
            // An update that reaches no display pixel draws nothing, yet its revision is still
            // recorded below, so it is not examined again.
            if (!box.is_empty()) {
                draw_layer(i, source, &box);
                ++redrawn.part_layers;
            }
            dirty = joined(dirty, box);
        } else {
            draw_layer(i, source, nullptr);
            ++redrawn.whole_layers;
            dirty = display;
        }
        layer.revision = revision;
    }
    if (!output || output->width != frame.width || output->height != frame.height || output->type != frame.type) {
        output = std::make_unique<ZGeneralPixelMap>(frame.width, frame.height, frame.type);
        dirty = display;
    }
    // The weight and the threshold reach every skin pixel.
    const double weight = model.inq_photometric_parameters().skin_smooth_weight;
    const int threshold = model.has_skin_map() ? model.inq_shared_skin_map()->inq_threshold() : 0;
    // The negated equality also counts a weight that is not a number as changed. On the first
    // compose blended_model is null, so everything is blended.
    if (&model != blended_model || !(weight == blended_weight) || threshold != blended_threshold)
        dirty = display;
    blended_model = &model;
    blended_weight = weight;
    blended_threshold = threshold;
    dirty.intersect(display);
    if (dirty.is_empty())
        return finish_output(finish);
    redrawn.blended_left = dirty.left;
    redrawn.blended_top = dirty.top;
    redrawn.blended_right = dirty.right;
    redrawn.blended_bottom = dirty.bottom;
    copy_box(*output, *picture, dirty);
    ZGeneralPixelMap under = ZGeneralPixelMap::view_of(*picture, dirty);
    ZGeneralPixelMap out = ZGeneralPixelMap::view_of(*output, dirty);
    // The views share one box, so a pixel has the same place in all of them. The four layers are
    // written out by hand, so a change of layer_count must be followed here and in the call below.
    ZGeneralPixelMap shown[layer_count] = {
        ZGeneralPixelMap::view_of(*layers[0].map, dirty), ZGeneralPixelMap::view_of(*layers[1].map, dirty),
        ZGeneralPixelMap::view_of(*layers[2].map, dirty), ZGeneralPixelMap::view_of(*layers[3].map, dirty)};
    BodySculpting::ImageRetexturer::update_retextured(model, shown[2], shown[3], under, shown[0], shown[1], out);
    return finish_output(finish);
}

const ZGeneralPixelMap* SkinDisplayComposer::finish_output(const Finish* finish)
{
    if (finish == nullptr || !finish->apply)
        return output.get();
    // The finish goes over a copy of the whole blend every time: what it gives is not
    // kept from one redraw to the next.
    if (!finished || finished->width != output->width || finished->height != output->height ||
        finished->type != output->type)
        finished = std::make_unique<ZGeneralPixelMap>(output->width, output->height, output->type);
    copy_box(*finished, *output, whole(*output));
    // Runs on the copy because later partial blends build on `output`: finishing that in place
    // would finish its unchanged pixels again at the next redraw.
    finish->apply(*finished);
    return finished.get();
}

/*
 * Paints brush dabs into a stroke mask the size of the photograph and turns a finished stroke into
 * edit values of a skin map. The current tool and brush settings are pushed into one segmenter,
 * which writes the dabs, and the face mask caps values near the face. A stroke starts with
 * clear_stroke, grows through dab or dab_segment, is copied by snapshot_stroke and ends in
 * apply_stroke_to_skin_map, which reads the copy and not the live mask. Hover previews share the
 * live mask and are taken off it again through take_preview_rect.
 */
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"

#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRows.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using BodySculpting::SkinMap;
using OrvixVisionLib::VEllipse;
using OrvixVisionLib::VPoint2D;

namespace {

// The index of a name is its SkinToolKind value, so the order must match the enum; entry 0 stands
// for no tool.
constexpr std::array<const char*, 8> tool_names = {
    "", "add skin", "remove skin", "smooth skin", "remove blemish", "restore", "dodge", "burn",
};

} // namespace

SkinBrushEngine::SkinBrushEngine(ZPixelMapPyramid& image_pyramid, double radius_in, const VEllipse& face_ellipse)
    : radius(radius_in), neutral_level(SkinMap::inq_neutral_edit_value())
{
    const int w = image_pyramid.inq_width();
    const int h = image_pyramid.inq_height();
    stroke_mask = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::Alpha8);
    stroke_mask->clear();
    base_mask = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::Alpha8);
    base_mask->clear();
    kind = SkinToolAddSkin;
    // The segmenter is given raw pointers to both masks, so they are made first; as the later
    // member it is also destroyed before them.
    segmenter = std::make_unique<GraphCutSegmenter>(stroke_mask.get(), base_mask.get(), &image_pyramid);
    build_face_mask(face_ellipse, h);
    apply_brush_settings();
}

// Defined here, where the types held by the unique pointers are complete; the header only declares
// them.
SkinBrushEngine::~SkinBrushEngine() = default;

QString SkinBrushEngine::inq_tool_name(int k)
{
    return k >= 0 && k < int(tool_names.size()) ? QString::fromLatin1(tool_names[k]) : QString();
}

SkinToolKind SkinBrushEngine::inq_tool_kind(const QString& name)
{
    // The search skips entry 0, so an empty name ends as no tool in the same way as an unknown
    // one.
    for (int k = 1; k < int(tool_names.size()); ++k)
        if (name == QLatin1String(tool_names[k]))
            return static_cast<SkinToolKind>(k);
    return SkinToolNone;
}

void SkinBrushEngine::set_tool(const QString& name)
{
    kind = inq_tool_kind(name);
    if (is_markup_tool())
        stroke_mask->clear();
    apply_brush_settings();
}

void SkinBrushEngine::set_radius(double radius_in)
{
    radius = radius_in;
    apply_brush_settings();
}

void SkinBrushEngine::set_detector_size(double size)
{
    detector_size = size;
    apply_brush_settings();
}

void SkinBrushEngine::set_strength(double strength_in)
{
    strength = strength_in;
    // For the other tools the level does not depend on strength, so only smooth skin needs it
    // refreshed here; a strength of 0.5 gives 64.
    if (kind == SkinToolSmoothSkin)
        segmenter->limit = static_cast<int32_t>(strength * 128.0);
}

QString SkinBrushEngine::inq_opposite_tool() const
{
    switch (kind) {
    case SkinToolAddSkin: return inq_tool_name(SkinToolRemoveSkin);
    case SkinToolRemoveSkin: return inq_tool_name(SkinToolAddSkin);
    case SkinToolDodge: return inq_tool_name(SkinToolBurn);
    case SkinToolBurn: return inq_tool_name(SkinToolDodge);
    default: return QString();
    }
}

int SkinBrushEngine::inq_brush_level() const { return segmenter->limit; }

double SkinBrushEngine::inq_size_value(double radius_in, double face_width)
{
    // A radius of a quarter of the face width gives 0: for a width of 200, radius 50 gives 0 and
    // radius 100 gives 1.
    return 4.0 * radius_in / std::max(1.0, face_width) - 1.0;
}

QString SkinBrushEngine::take_brush_notice()
{
    // notice_given is never reset, so one engine hands out the notice at most once, however often
    // the tool changes.
    if (!notice_due || notice_given)
        return QString();
    notice_given = true;
    return QCoreApplication::translate("SkinBrushEngine",
                                       "Edge-following skin brushes are not available yet: add skin, remove "
                                       "skin and smooth skin paint a soft round brush.");
}

// Pushes the current tool's settings into the segmenter; the setters call it after storing their
// value. With no tool it returns early and the segmenter keeps its former settings.
void SkinBrushEngine::apply_brush_settings()
{
    // size, hardness, detector mode, brush level per tool; strength always full.
    double hardness = 0.0;
    bool detector = false;
    int level = 255;
    switch (kind) {
    case SkinToolNone: return;
    // The levels keep markup inside its value range: with neutral 64, add skin paints at most 63
    // and reaches 64 + 63 = 127, while remove skin paints at most 64 and reaches 0.
    case SkinToolAddSkin: hardness = detector_size; detector = true; level = 127 - neutral_level; break;
    case SkinToolRemoveSkin: hardness = detector_size; detector = true; level = neutral_level; break;
    case SkinToolSmoothSkin: hardness = 0.3; detector = true; level = static_cast<int>(strength * 128.0); break;
    case SkinToolRemoveBlemish: hardness = 1.0; break;
    case SkinToolRestore:
    case SkinToolDodge:
    case SkinToolBurn: hardness = 0.0; break;
    }
    segmenter->set_brush(radius, hardness, 1.0, detector, false);
    segmenter->limit = level;
    segmenter->set_value(1);
    if (detector && !GraphCutSegmenter::follows_colour_edges())
        notice_due = true;
}

void SkinBrushEngine::build_face_mask(const VEllipse& ellipse, int image_height)
{
    face_box.set_empty();
    face_mask.reset();
    // Written as negated comparisons so that NaN sizes are rejected too. Without a face mask,
    // limit_by_face_mask does nothing.
    if (!(ellipse.width > 0.0) || !(ellipse.height > 0.0))
        return;
    const OrvixVisionLib::VPoint2DVec corners = ellipse.inq_bounding_rect().inq_corners();
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (int k = 0; k < corners.size(); ++k) {
        const VPoint2D& p = corners[k];
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const int left = static_cast<int>(std::lround(x0));
    const int right = static_cast<int>(std::lround(x1));
    // Vision y points up and rows count down, so the upper edge y1 becomes the top: with height
    // 1000, y from 400 to 700 gives rows 300 to 600.
    const int top = image_height - static_cast<int>(std::lround(y1));
    const int bottom = image_height - static_cast<int>(std::lround(y0));
    if (right <= left || bottom <= top)
        return;
    face_box = ZIntRect(left, top, right, bottom);
    const int w = face_box.inq_width();
    const int h = face_box.inq_height();
    face_mask = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::Alpha8);
    const OrvixVisionLib::VTransform2DAff t = ellipse.inq_transform();
    const double cx = ellipse.centre.x;
    const double cy = ellipse.centre.y;
    for (int i = 0; i < h; ++i) {
        uint8_t* row = face_mask->row(i);
        for (int j = 0; j < w; ++j) {
            // The box centre is laid on the ellipse centre and the row is flipped back to y up
            // before the transform is applied.
            const VPoint2D q = t.apply(VPoint2D(j - w / 2.0 + cx, (h - 1 - i) - h / 2.0 + cy));
            const double d2 = q.x * q.x + q.y * q.y;
            // The value rises with the squared distance from 0 at the centre to 0.25 x 508 = 127
            // at the limit, then jumps to 255, which caps nothing.
            row[j] = d2 <= 0.25 ? static_cast<uint8_t>(d2 * 508.0) : uint8_t(255);
        }
    }
}

void SkinBrushEngine::limit_by_face_mask(const ZIntRect& rect, int tool_kind, ZGeneralPixelMap* target,
                                         const ZIntPoint& target_origin)
{
    if (tool_kind == SkinToolRestore || !face_mask || !rect.intersects(face_box))
        return;
    ZIntRect r = rect.intersection(face_box);
    // The face box may reach beyond the picture or the target, so the rows are clipped before they
    // are indexed.
    if (target)
        r.intersect(ZIntRect(target_origin.x, target_origin.y, target_origin.x + target->width,
                             target_origin.y + target->height));
    else
        r.intersect(ZIntRect(0, 0, stroke_mask->width, stroke_mask->height));
    if (r.is_empty())
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        // Row pointers are shifted by the box's left edge so that x stays a photograph column in
        // both maps.
        const uint8_t* f = face_mask->row(y - face_box.top) - face_box.left;
        if (target) {
            uint8_t* m = target->row(y - target_origin.y) - target_origin.x;
            for (int x = r.left; x < r.right; ++x)
                m[x] = std::min(m[x], f[x]);
        } else {
            uint8_t* m = stroke_mask->row(y);
            // The stroke mask holds distances from neutral, not edit values, so the cap is lowered
            // by the neutral level: a face value of 127 allows 63, and one of 64 or less allows no
            // paint.
            for (int x = r.left; x < r.right; ++x)
                m[x] = std::min<int>(m[x], std::clamp(int(f[x]) - neutral_level, 0, 255));
        }
    }
}

ZIntRect SkinBrushEngine::dab(int x, int y)
{
    if (kind == SkinToolNone)
        return ZIntRect();
    // The position is remembered even if the dab turns out to touch nothing, so the next segment
    // still starts from it.
    last_dab = ZIntPoint{x, y};
    has_last_dab = true;
    ZIntRect touched;
    // learn_next is true only for the first dab after clear_stroke; later dabs of the stroke pass
    // false.
    const ZIntRect r = segmenter->fill_region(x, y, touched, learn_next);
    learn_next = false;
    if (r.is_empty())
        return r;
    // Only add skin keeps its live stroke out of the face; every tool's result is kept out
    // when it is applied.
    if (kind == SkinToolAddSkin)
        limit_by_face_mask(r, kind);
    segmenter->set_rect(r);
    return r;
}

double SkinBrushEngine::inq_dab_spacing() const { return std::max(1.0, radius / 4.0); }

ZIntRect SkinBrushEngine::dab_segment(int x, int y)
{
    if (!has_last_dab)
        return dab(x, y);
    const ZIntPoint from = last_dab;
    const double dx = double(x) - from.x;
    const double dy = double(y) - from.y;
    // Only the part of the segment within a brush radius of the photograph can paint: a
    // drag far beyond it (zoomed out) is cut to that box, so it costs no more than a move
    // across the photograph. Outside the box the end point is only remembered.
    const double reach = radius + 1.0;
    double t0 = 0.0, t1 = 1.0;
    // Clips the segment against one side of the box: p is the movement towards that side and q the
    // distance to it. A negative p means entering and raises t0, a positive one leaving and lowers
    // t1. With radius 50, a move from x = -200 to 100 enters at 149 / 300, about 0.5. A move
    // parallel to the side is kept only if it starts on the inner side.
    const auto keep = [&t0, &t1](double p, double q) {
        if (p == 0.0)
            return q >= 0.0;
        const double t = q / p;
        if (p < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        return t0 <= t1;
    };
    const bool crosses = keep(-dx, from.x + reach) && keep(dx, stroke_mask->width - 1 + reach - from.x) &&
                         keep(-dy, from.y + reach) && keep(dy, stroke_mask->height - 1 + reach - from.y);
    if (!crosses) {
        last_dab = ZIntPoint{x, y};
        return ZIntRect();
    }
    // Steps of at most the spacing; the segment's start was dabbed already, its end is
    // always dabbed, so a move shorter than the spacing dabs just the new point.
    const double length = std::hypot(dx, dy) * (t1 - t0);
    // For radius 20 the spacing is 5, so 12 pixels take 3 steps of 4. At least one step is made,
    // so a click without movement still dabs.
    const int steps = std::max(1, static_cast<int>(std::ceil(length / inq_dab_spacing())));
    ZIntRect united;
    for (int k = 1; k <= steps; ++k) {
        const double t = t0 + (t1 - t0) * k / steps;
        united.unite(dab(from.x + static_cast<int>(std::lround(dx * t)), from.y + static_cast<int>(std::lround(dy * t))));
    }
    // dab left the last clipped point here; the true end replaces it, so that the next segment
    // starts where the pointer really was.
    last_dab = ZIntPoint{x, y};
    return united;
}

ZIntRect SkinBrushEngine::preview_dab(int x, int y)
{
    if (kind == SkinToolNone)
        return ZIntRect();
    ZIntRect touched;
    // Unlike dab, this leaves learn_next and the last dab alone, so hovering does not disturb the
    // stroke. The rectangle replaces the former one, so an earlier preview must have been taken
    // off first.
    preview_rect = segmenter->fill_region(x, y, touched, true);
    limit_by_face_mask(preview_rect, kind);
    return preview_rect;
}

ZIntRect SkinBrushEngine::take_preview_rect()
{
    const ZIntRect r = preview_rect;
    // This zeroes the whole rectangle, including any stroke paint under the preview.
    if (!r.is_empty())
        stroke_mask->fill_rect_8bit(0, r);
    preview_rect.set_empty();
    return r;
}

void SkinBrushEngine::clear_stroke()
{
    if (!stroke_mask)
        return;
    // The returned value is dropped; the call is made for its effect of emptying the stroke
    // rectangle.
    segmenter->inq_rect(ZIntRect());
    stroke_mask->clear();
    learn_next = true;
    has_last_dab = false;
}

// Clears the pixels only: the stroke rectangle, the last dab and learn_next stay as they are,
// unlike in clear_stroke.
void SkinBrushEngine::reset_stroke_mask() { stroke_mask->clear(); }

ZIntRect SkinBrushEngine::inq_stroke_rect() const { return segmenter->inq_changed_rect(); }

std::unique_ptr<ZGeneralPixelMap> SkinBrushEngine::snapshot_stroke(const ZIntRect& rect) const
{
    // The copy starts at the clipped corner. A rectangle beginning at x = -5 must therefore be
    // clipped likewise before it goes with the copy to apply_stroke_to_skin_map, or the stroke
    // would land 5 pixels to the left.
    const ZIntRect r = rect.intersection(ZIntRect(0, 0, stroke_mask->width, stroke_mask->height));
    if (r.is_empty())
        return nullptr;
    auto copy = std::make_unique<ZGeneralPixelMap>(r.inq_width(), r.inq_height(), ZGeneralPixelMap::Alpha8);
    for (int i = 0; i < r.inq_height(); ++i)
        std::memcpy(copy->row(i), stroke_mask->row(r.top + i) + r.left, std::size_t(r.inq_width()));
    return copy;
}

void SkinBrushEngine::apply_stroke_to_skin_map(SkinMap& skin_map, const ZGeneralPixelMap& snapshot,
                                               const ZIntRect& rect, int tool_kind)
{
    segmenter->inq_rect(ZIntRect());
    if (rect.is_empty() || snapshot.type != ZGeneralPixelMap::Alpha8)
        return;
    // The snapshot is indexed from the rectangle's corner; only the part it covers counts.
    const ZIntRect covered(rect.left, rect.top, rect.left + snapshot.width, rect.top + snapshot.height);
    std::unique_ptr<ZGeneralPixelMap> region = skin_map.copy_edit_region(rect.intersection(covered));
    if (!region)
        return;
    // The region is indexed from this rectangle's corner, so it has to match the area that
    // copy_edit_region copied.
    const ZIntRect r = rect.intersection(covered).intersection(
        ZIntRect(0, 0, skin_map.inq_edit_map()->width, skin_map.inq_edit_map()->height));
    const int n = neutral_level;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* s_row = snapshot.row(y - rect.top) - rect.left;
        uint8_t* m_row = region->row(y - r.top) - r.left;
        for (int x = r.left; x < r.right; ++x) {
            const int s = s_row[x];
            int m = m_row[x];
            switch (tool_kind) {
            // Add and remove change only what the stroke touched (elsewhere in its box the
            // neutral level would wipe earlier edits), and a value that would leave 0 .. 255
            // is held at the end instead of wrapping to the opposite meaning.
            case SkinToolAddSkin:
                if (s > 0)
                    m = std::max(m, std::min(n + s, 255));
                break;
            case SkinToolRemoveSkin:
                if (s > 0)
                    m = std::min(m, std::max(n - s, 0));
                break;
            case SkinToolSmoothSkin:
                // Below 127 the old markup is replaced by 127 + s; from 127 on, strokes add up.
                // Two strokes of 64 over a neutral pixel give 191 and then 255.
                if (s > 0)
                    m = m < 127 ? std::min(s + 127, 255) : std::min(255, s + m);
                break;
            case SkinToolRemoveBlemish:
                // Only the strong part of the dab counts, and it lifts lower values to 127; values
                // already in the smoothing range stay.
                if (s >= 128 && m < 127)
                    m = 127;
                break;
            case SkinToolRestore:
                // Half the stroke value is taken off, so a full 255 lowers the edit by 127 and
                // several strokes are needed to clear a high value.
                if (s > 0)
                    m = std::max(0, m - s / 2);
                break;
            case SkinToolDodge:
            case SkinToolBurn:
                if (s > 0) {
                    // Both tools share one rule that only raises: s = 10 gives 74, s = 63 gives
                    // 127, and stronger strokes stay at 127, below the smoothing values.
                    const int c = s < n ? n + s : 127;
                    if (m < c)
                        m = c;
                }
                break;
            default: break;
            }
            m_row[x] = static_cast<uint8_t>(m);
        }
    }
    // The cap is applied to the copied region before it is pasted, so the skin map never holds the
    // uncapped values.
    limit_by_face_mask(r, tool_kind, region.get(), r.inq_top_left());
    skin_map.paste_edit_region(*region, r);
}

void SkinBrushEngine::show_stroke_preview(QImage& display, const SkinMap& skin_map, const ZIntRect& rect) const
{
    if (display.format() != QImage::Format_Indexed8 || !is_markup_tool())
        return;
    const ZGeneralPixelMap* p_map = skin_map.inq_probability_map();
    const ZGeneralPixelMap* e_map = skin_map.inq_edit_map();
    // One x and y index both maps, so their sizes must agree.
    if (!p_map || !e_map || p_map->width != e_map->width || p_map->height != e_map->height)
        return;
    const int h = e_map->height;
    ZIntRect r = rect.intersection(ZIntRect(0, 0, std::min({e_map->width, display.width(), stroke_mask->width}),
                                            std::min({h, display.height(), stroke_mask->height})));
    // The row flip below uses the map height for the display as well, so a display of another
    // height is refused.
    if (r.is_empty() || display.height() != h)
        return;
    const int n = neutral_level;
    const bool add = kind == SkinToolAddSkin;
    // bits() may detach a shared image, so it is called once here, before the threads start; each
    // of them then writes rows of its own.
    uint8_t* bits = display.bits();
    const qsizetype line = display.bytesPerLine();
    const int64_t pixels = int64_t(r.inq_width()) * r.inq_height();
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* s_row = stroke_mask->row(y);
        const uint8_t* p_row = p_map->row(y);
        const uint8_t* e_row = e_map->row(y);
        uint8_t* d_row = bits + qsizetype(h - 1 - y) * line;
        for (int x = r.left; x < r.right; ++x) {
            const int s = s_row[x];
            if (s == 0)
                continue;
            const int m = e_row[x];
            // The same add and remove rules as in apply_stroke_to_skin_map, computed on the fly
            // without changing the edit map.
            const int v = add ? std::max(m, std::min(n + s, 255)) : std::min(std::max(n - s, 0), m);
            d_row[x] = skin_map.inq_combined_value(p_row[x], static_cast<uint8_t>(v));
        }
    }
}

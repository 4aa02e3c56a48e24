#pragma once

#include "Utility/Geometry/ZIntRect.h"

#include <QString>

#include <cstdint>
#include <memory>

class GraphCutSegmenter;
class QImage;
class ZGeneralPixelMap;
class ZPixelMapPyramid;

namespace OrvixVisionLib {
class VEllipse;
}
namespace BodySculpting {
class SkinMap;
}

// The skin tools, as the modes and QML name them.
enum SkinToolKind : int {
    SkinToolNone = 0,
    SkinToolAddSkin = 1,
    SkinToolRemoveSkin = 2,
    SkinToolSmoothSkin = 3,
    SkinToolRemoveBlemish = 4,
    SkinToolRestore = 5,
    SkinToolDodge = 6,
    SkinToolBurn = 7,
};

// The brush machinery of the skin editing mode and its left-canvas companion: the current
// skin tool with its radius, strength and detector size, an 8-bit stroke mask of the
// photograph's size painted dab by dab, and a face mask that keeps strokes out of the face.
// A finished stroke is applied to a skin map's edit layer with one rule per tool.
//
// Pixel positions count rows from the top of the photograph; rectangles are pixel boxes with
// right and bottom exclusive. Markup values: 64 neutral, 0 .. 63 less skin, 65 .. 127 more
// skin, 128 .. 255 skin to be smoothed.
class SkinBrushEngine
{
public:
    // The stroke mask takes the size of the pyramid's level 0; the face mask is made from
    // the ellipse (vision coordinates, y up). Starts with "add skin".
    SkinBrushEngine(ZPixelMapPyramid& image_pyramid, double radius, const OrvixVisionLib::VEllipse& face_ellipse);
    ~SkinBrushEngine();
    SkinBrushEngine(const SkinBrushEngine&) = delete;
    SkinBrushEngine& operator=(const SkinBrushEngine&) = delete;

    // ---- tool settings ---------------------------------------------------------------
    // An unknown name leaves no tool selected. Choosing add or remove skin clears the
    // stroke mask.
    void set_tool(const QString& name);
    void set_radius(double radius_in);
    void set_detector_size(double size);
    // For smooth skin also the brush level: trunc(strength x 128).
    void set_strength(double strength_in);

    SkinToolKind inq_tool_kind() const { return kind; }
    double inq_radius() const { return radius; }
    double inq_strength() const { return strength; }
    double inq_detector_size() const { return detector_size; }
    bool is_markup_tool() const { return kind == SkinToolAddSkin || kind == SkinToolRemoveSkin; }
    bool is_touchup_tool() const { return kind >= SkinToolSmoothSkin && kind <= SkinToolBurn; }
    double inq_left_cursor_radius() const { return is_markup_tool() ? radius : 0.0; }
    double inq_right_cursor_radius() const { return is_touchup_tool() ? radius : 0.0; }
    // "remove skin" for add skin and back, "burn" for dodge and back, else empty.
    QString inq_opposite_tool() const;
    static QString inq_tool_name(int kind);
    static SkinToolKind inq_tool_kind(const QString& name);
    int inq_neutral_level() const { return neutral_level; }
    // The segmenter's level: the largest value one dab writes.
    int inq_brush_level() const;
    const GraphCutSegmenter& inq_segmenter() const { return *segmenter; }
    // The size value of a brush radius for a face of the given width: 4r / F - 1, a face
    // width below 1 counting as 1.
    static double inq_size_value(double radius, double face_width);
    // Add skin, remove skin and smooth skin follow colour edges only with a colour model;
    // without one, the first call after such a tool was chosen returns a notice for the
    // user, every later call an empty string.
    QString take_brush_notice();

    // ---- strokes ---------------------------------------------------------------------
    // One dab at pixel (x, y); the rectangle it touched, also united into the stroke rectangle.
    ZIntRect dab(int x, int y);
    // Dabs from the stroke's last dab to pixel (x, y), a quarter of the radius apart (at
    // least one pixel), so that a quick mouse move leaves a line rather than separate dabs;
    // the stroke's first dab is a single one. The rectangle all of them touched.
    ZIntRect dab_segment(int x, int y);
    // The spacing of the dabs along a segment, in pixels.
    double inq_dab_spacing() const;
    // One hover-preview dab, always kept out of the face; it becomes the preview rectangle.
    ZIntRect preview_dab(int x, int y);
    // Takes the hover preview off the stroke mask and returns where it was.
    ZIntRect take_preview_rect();
    // Empties the stroke rectangle and clears the stroke mask (at a stroke's start).
    void clear_stroke();
    void reset_stroke_mask();
    ZIntRect inq_stroke_rect() const;
    const ZGeneralPixelMap& inq_stroke_mask() const { return *stroke_mask; }
    const ZGeneralPixelMap* inq_face_mask() const { return face_mask.get(); }
    const ZIntRect& inq_face_box() const { return face_box; }
    // A copy of the stroke mask under the rectangle (clipped to the mask); null when empty.
    std::unique_ptr<ZGeneralPixelMap> snapshot_stroke(const ZIntRect& rect) const;
    // The snapshot (indexed from the rectangle's corner) into the skin map's edit layer with
    // the tool's rule, kept out of the face (except for restore); then updates the edit
    // pyramid there and empties the stroke rectangle.
    void apply_stroke_to_skin_map(BodySculpting::SkinMap& skin_map, const ZGeneralPixelMap& snapshot,
                                  const ZIntRect& rect, int tool_kind);
    // The effect of an add- or remove-skin stroke in progress into the left canvas's
    // skin display (8-bit indexed, rows bottom-up against the maps); other images and
    // other tools are left alone.
    void show_stroke_preview(QImage& display, const BodySculpting::SkinMap& skin_map, const ZIntRect& rect) const;

    // Keeps the stroke mask (no target) or the target map, whose corner lies at
    // `target_origin`, out of the face over the rectangle. Nothing for restore.
    void limit_by_face_mask(const ZIntRect& rect, int tool_kind, ZGeneralPixelMap* target = nullptr,
                            const ZIntPoint& target_origin = {0, 0});

private:
    void apply_brush_settings();
    void build_face_mask(const OrvixVisionLib::VEllipse& ellipse, int image_height);

    SkinToolKind kind = SkinToolAddSkin;
    double radius = 0.0;
    double strength = 1.0;
    double detector_size = 0.3;
    int neutral_level = 64;
    bool learn_next = true;
    bool notice_due = false;
    bool notice_given = false;
    std::unique_ptr<ZGeneralPixelMap> stroke_mask;
    // All zero: dabs of one stroke are measured from an empty mask, so they never add up.
    std::unique_ptr<ZGeneralPixelMap> base_mask;
    std::unique_ptr<ZGeneralPixelMap> face_mask;
    ZIntRect face_box;
    std::unique_ptr<GraphCutSegmenter> segmenter;
    ZIntRect preview_rect;
    // The stroke's last dab, where the next segment starts; none before the first.
    ZIntPoint last_dab;
    bool has_last_dab = false;
};

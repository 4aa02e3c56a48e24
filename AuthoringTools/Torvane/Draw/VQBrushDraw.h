#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QColor>
#include <QImage>
#include <QList>

class QPointF;

namespace OrvixVisionLib {
class VArray;
class VCharCompressedArray;
class VCompressedArray;
class VImage;
} // namespace OrvixVisionLib

// A live brush over the photograph: an 8-bit coverage mask of the photograph's size into
// which the editing mode stamps discs along the pointer's path, hard or soft edged and
// never over locked pixels. The mask is an indexed image whose 256-entry colour table
// shows coverage i in the brush colour at opacity max_alpha x i / 255 (or, after
// set_palette, in the palette's colours), so a change of colour or opacity rewrites the
// table only. Painting draws the stamped bounds only, in image coordinates, so the mask
// follows zoom and pan. Afterwards the mask is handed on as the vision library's
// compressed arrays. Never picked; no hover or drag.
//
// Positions outside the mask are never read or written: reads there give 0, writes and
// the parts of stamps or loaded arrays beyond the mask are dropped.
class VQBrushDraw : public VQDraw
{
public:
    // An empty 0 x 0 mask, radius and hardness 0.
    VQBrushDraw();
    // A width x height mask of zeros; lock_mask_in (not owned, may be null) marks the
    // pixels (non-zero in its first layer) that no stamp changes.
    VQBrushDraw(int width, int height, const QColor& colour_in, const OrvixVisionLib::VImage* lock_mask_in);
    ~VQBrushDraw() override;

    // Stores the colour and rebuilds the opacity ramp of the colour table.
    void set_colour(const QColor& colour_in);
    // Rebuilds the ramp when the value changes.
    void set_max_alpha(unsigned char alpha);
    unsigned char inq_max_alpha() const { return max_alpha; }
    // The palette's colours for mask values 0, 1, ..., every later value transparent,
    // until the next set_colour or set_max_alpha.
    void set_palette(const QList<QColor>& palette);
    QColor inq_colour() const { return colour; }
    void set_radius(double r) { radius = r; }
    double inq_radius() const { return radius; }
    // Clamped to 0 ... 1.
    void set_hardness(double h);
    double inq_hardness() const { return hardness; }
    void set_lock_mask(const OrvixVisionLib::VImage* lock) { lock_mask = lock; }

    // Stamps a disc of the radius about the image point (truncated to a pixel) and
    // returns its footprint: the new values of the pixels it changed over the disc's
    // box clipped to the mask (zeros elsewhere in the box). Hardness 1 sets 255 inside
    // the disc; a softer brush adds a Gaussian fall-off at each stamp.
    OrvixVisionLib::VCharCompressedArray stamp(const QPointF& centre);
    // The mask value at the pixel holding the point; 0 outside the mask.
    int inq_value(const QPointF& point) const;
    // Writes the pixel holding the point (clamped to 0 ... 255); nothing outside the
    // mask. The bounds stay as they are.
    void set_value(const QPointF& point, int value);
    // set_colour, then every mask value becomes the colour's alpha; the bounds become
    // empty, so nothing is painted until the next stamp.
    void fill(const QColor& colour_in);

    // Height x width, value / 255 inside the bounds and 0 outside.
    OrvixVisionLib::VArray to_array() const;
    // The mask values of the bounds over the whole mask's box; before any stamp an empty
    // region of interest without data.
    OrvixVisionLib::VCharCompressedArray to_char_compressed_array() const;
    // The same divided by 255.
    OrvixVisionLib::VCompressedArray to_compressed_array() const;
    // The bounds become the array's region of interest clipped to the mask; inside them
    // every pixel takes the array's value, outside them 0.
    void set_from(const OrvixVisionLib::VCharCompressedArray& array);

    // Nothing stamped (or loaded) since the last fill or the start.
    bool has_empty_bounds() const;
    int inq_min_x() const { return min_x; }
    int inq_min_y() const { return min_y; }
    int inq_max_x() const { return max_x; }
    int inq_max_y() const { return max_y; }
    const QImage& inq_mask() const { return mask; }

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 18; }

private:
    void rebuild_colour_table();
    bool is_locked(int row, int col) const;
    void set_empty_bounds();

    QImage mask;
    QColor colour;
    double radius = 5.0;
    double hardness = 1.0;
    int min_x = 0;
    int min_y = 0;
    int max_x = 0;
    int max_y = 0;
    const OrvixVisionLib::VImage* lock_mask = nullptr;
    unsigned char max_alpha = 255;
};

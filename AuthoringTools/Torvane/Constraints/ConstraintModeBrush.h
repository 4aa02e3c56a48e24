#pragma once

#include "AuthoringTools/Torvane/Constraints/ConstraintMode.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QColor>

class VQBrushDraw;
class VQCircleCursor;

namespace OrvixVisionLib {
class VCharCompressedArray;
class VConstrainedWarpRegionBase;
} // namespace OrvixVisionLib

// The brush tool: a press and drag paints discs of the brush size and hardness along the
// pointer's path into a live brush mask (VQBrushDraw), never over the drawn areas of other
// regions; the release hands the painted area (the pixels covered at least half) to the
// selected region, or makes a new region of it. A ring shows the brush's size under the
// pointer.
class ConstraintModeBrush : public ConstraintMode
{
    Q_OBJECT

public:
    static constexpr const char* tool_name = "brush";
    // Coverage from which a pixel counts as painted.
    static constexpr int painted_level = 128;

    explicit ConstraintModeBrush(ConstrainedWarpingInterface* owner_in);
    ~ConstraintModeBrush() override;

    QString inq_name() const override { return QString::fromLatin1(tool_name); }
    void press(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, Qt::KeyboardModifiers modifiers) override;
    void move(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, bool pressed,
              Qt::KeyboardModifiers modifiers) override;
    void release(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, Qt::KeyboardModifiers modifiers) override;
    void cancel(VQCanvas* canvas) override;
    void forget_drawers() override;
    bool is_busy() const override { return stroke != nullptr; }

    // The painted pixels of a coverage mask: 255 where the coverage reaches painted_level,
    // 0 elsewhere, over the same boxes.
    static OrvixVisionLib::VCharCompressedArray painted_mask(const OrvixVisionLib::VCharCompressedArray& coverage);
    const VQBrushDraw* inq_stroke() const { return stroke; }

protected:
    // The live mask's colour.
    virtual QColor inq_stroke_colour() const;
    // The pixels the stroke may not paint; empty for none.
    virtual OrvixVisionLib::VImage inq_stroke_lock();
    // What the finished stroke's painted mask does.
    virtual void finish_stroke(const OrvixVisionLib::VCharCompressedArray& painted);

private:
    // Stamps from the last point to p, a quarter radius apart.
    void paint_to(const OrvixVisionLib::VPoint2D& p);
    void show_cursor(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p);
    void drop_drawers();

    // Listed on the canvas while a stroke is painted (the stroke) or the pointer is over
    // the canvas (the ring).
    VQBrushDraw* stroke = nullptr;
    VQCircleCursor* cursor = nullptr;
    OrvixVisionLib::VImage lock;
    OrvixVisionLib::VPoint2D last;
};

#pragma once

#include "AuthoringTools/Torvane/Constraints/ConstraintMode.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

class VQContourDraw;

// The line tool: a press starts a straight line, the pointer drags its end (the line one
// brush diameter wide shows as it will be), the release adds it to the selected region or
// as a new region. A line shorter than two pixels is dropped.
class ConstraintModeLine : public ConstraintMode
{
    Q_OBJECT

public:
    static constexpr const char* tool_name = "line";

    explicit ConstraintModeLine(ConstrainedWarpingInterface* owner_in);
    ~ConstraintModeLine() override;

    QString inq_name() const override { return QString::fromLatin1(tool_name); }
    void press(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, Qt::KeyboardModifiers modifiers) override;
    void move(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, bool pressed,
              Qt::KeyboardModifiers modifiers) override;
    void release(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, Qt::KeyboardModifiers modifiers) override;
    void cancel(VQCanvas* canvas) override;
    void forget_drawers() override;
    bool is_busy() const override { return start.valid; }

private:
    void show_preview(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p);

    OrvixVisionLib::VPoint2D start;
    double width = 0.0;
    // Listed on the canvas while a line is drawn.
    VQContourDraw* preview = nullptr;
};

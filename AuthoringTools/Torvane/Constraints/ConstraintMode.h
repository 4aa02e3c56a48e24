#pragma once

#include <QObject>
#include <QString>

class ConstrainedWarpingInterface;
class QKeyEvent;
class VQCanvas;

namespace OrvixVisionLib {
class VPoint2D;
}

// The base of the constraint section's drawing tools ("brush", "line", "select",
// "subtract"). The left-canvas mode of the section hands the current tool the pointer in
// photograph coordinates; a tool shows its work under way with drawers of its own on that
// canvas and turns the finished gesture into a change of the regions through the
// constrained-warping interface (one undo step per gesture).
class ConstraintMode : public QObject
{
    Q_OBJECT

public:
    explicit ConstraintMode(ConstrainedWarpingInterface* owner_in);
    ~ConstraintMode() override;

    virtual QString inq_name() const = 0;

    // A left-button press, a move (with the button held or not) and the release. A
    // gesture that reaches a release makes its change.
    virtual void press(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, Qt::KeyboardModifiers modifiers);
    virtual void move(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, bool pressed,
                      Qt::KeyboardModifiers modifiers);
    virtual void release(VQCanvas* canvas, const OrvixVisionLib::VPoint2D& p, Qt::KeyboardModifiers modifiers);
    // The gesture under way is dropped and the tool's drawers leave the canvas.
    virtual void cancel(VQCanvas* canvas);
    // The canvas deleted every drawer it listed: the tool forgets its own.
    virtual void forget_drawers();
    // True when the tool used the key.
    virtual bool key_press(QKeyEvent* event);
    // True while a gesture is under way.
    virtual bool is_busy() const { return false; }

protected:
    ConstrainedWarpingInterface* owner = nullptr;
};

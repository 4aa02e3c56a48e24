#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

// The left-canvas companion of the skin editing mode, where the belly button is placed.
// Shows the photograph washed out.
class TorvaneModeEditSkinMarkup : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditSkinMarkup(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_SKIN_MARKUP"); }

    // Where the belly-button handle stands (image point, y up).
    const OrvixVisionLib::VPoint2D& inq_belly_button_handle() const { return belly_button_handle; }
    void set_belly_button_handle(const OrvixVisionLib::VPoint2D& point);
    // The canvas painted again, when the mode is on one.
    void repaint();

signals:
    // A touch-up change of the picture: the skin mode redraws the right canvas.
    void touchup_brush_used();

private:
    OrvixVisionLib::VPoint2D belly_button_handle;
};

/*
 * Moves the belly-button point and redoes what depends on it. Redo and undo both go through
 * move_to and differ only in the point: the model gets it first, the retexturer then works from
 * the model, and the handle and the canvas follow.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupMoveBellyButton.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include <QObject>

// The old point is read from the model here, so the command must be made before anything writes
// the new point into the model, or undo would have nowhere to go back to.
CommandSkinMarkupMoveBellyButton::CommandSkinMarkupMoveBellyButton(TorvaneModeEditSkinMarkup* mode_in,
                                                                   BodySculpting::BodyModel* model_in,
                                                                   const OrvixVisionLib::VPoint2D& new_point_in)
    : mode(mode_in), model(model_in), old_point(model_in->inq_belly_button()), new_point(new_point_in)
{
    setText(QObject::tr("move belly button"));
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
}

void CommandSkinMarkupMoveBellyButton::move_to(const OrvixVisionLib::VPoint2D& point)
{
    model->set_belly_button(point, true);
    // Any link of this chain may be null; the torso image is then left alone, but the point and
    // the handle still move.
    if (TorvaneMain* main = mode->inq_main())
        if (BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator())
            if (BodySculpting::ImageRetexturer* retexturer = manipulator->inq_image_retexturer()) {
                // The backups go back first, so the tuck is applied to the restored torso and not
                // on top of the result for the previous point.
                retexturer->restore_torso_backups(false);
                retexturer->prepare_torso(*model);
                retexturer->apply_tummy_tuck(*model);
            }
    mode->set_belly_button_handle(point);
    mode->repaint();
    emit mode->touchup_brush_used();
}

void CommandSkinMarkupMoveBellyButton::redo()
{
    move_to(new_point);
}

void CommandSkinMarkupMoveBellyButton::undo()
{
    move_to(old_point);
}

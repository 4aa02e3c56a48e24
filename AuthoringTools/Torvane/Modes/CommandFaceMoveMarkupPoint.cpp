#include "AuthoringTools/Torvane/Modes/CommandFaceMoveMarkupPoint.h"

#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFaceMarkup.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

using OrvixVisionLib::VPoint2D;

CommandFaceMoveMarkupPoint::CommandFaceMoveMarkupPoint(TorvaneModeEditFaceMarkup* mode_in, const VPoint2D& old_point_in,
                                                       const VPoint2D& new_point_in, int index_in)
    : mode(mode_in), old_point(old_point_in), new_point(new_point_in), index(index_in),
      brush_offsets(mode_in->inq_brush_offset_snapshot())
{
    setText(QObject::tr("move face point"));
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
}

void CommandFaceMoveMarkupPoint::move_to(const VPoint2D& point, bool restore_offsets)
{
    TorvaneMain* main = mode->inq_main();
    TorvaneCursorStack* cursors = main != nullptr ? main->inq_cursor_stack() : nullptr;
    TorvaneModalDlg* modal = main != nullptr ? main->inq_modal() : nullptr;
    if (cursors != nullptr)
        cursors->set_override_cursor(Qt::WaitCursor);
    if (modal != nullptr)
        modal->display_message(OrvixVisionLib::VString(QObject::tr("recalculating")), -1.0);

    if (BodySculpting::FaceManipulator* faces = mode->inq_face_manipulator())
        faces->move_face_point(index, point, false);
    mode->recalculate();
    mode->update_points();
    mode->refresh_overlays();
    if (restore_offsets) {
        BodySculpting::ImageManipulator* manipulator = main != nullptr ? main->inq_image_manipulator() : nullptr;
        BodySculpting::ImageWarper* warper = manipulator != nullptr ? manipulator->inq_image_warper() : nullptr;
        // Offsets of another mesh (the photograph's mesh was rebuilt since) are not put back.
        if (warper != nullptr) {
            warper->update_warp();
            if (brush_offsets.size() == warper->inq_image_meshes()->inq_brush_offsets().size())
                warper->inq_image_meshes()->set_brush_offsets(brush_offsets, true);
        }
    }
    emit mode->render_face();

    if (modal != nullptr)
        modal->hide_message();
    if (cursors != nullptr)
        cursors->restore_override_cursors();
}

void CommandFaceMoveMarkupPoint::redo()
{
    move_to(new_point, false);
}

void CommandFaceMoveMarkupPoint::undo()
{
    move_to(old_point, true);
}

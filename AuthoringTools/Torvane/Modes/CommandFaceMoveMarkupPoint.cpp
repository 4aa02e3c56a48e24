/*
 * Moves one face feature point between two stored places and brings everything that depends on it
 * up to date. Redo and undo both run through move_to(), which writes the point, recalculates the
 * mode, refreshes its points and overlays and asks for a new render. Undo also puts back the brush
 * offsets that the constructor took from the mode's snapshots.
 */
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

// The offsets, vertices and mask are kept together because the offsets only have meaning on the
// mesh they were taken from. The mode is used at once and must not be null.
CommandFaceMoveMarkupPoint::CommandFaceMoveMarkupPoint(TorvaneModeEditFaceMarkup* mode_in, const VPoint2D& old_point_in,
                                                       const VPoint2D& new_point_in, int index_in)
    : mode(mode_in), old_point(old_point_in), new_point(new_point_in), index(index_in),
      brush_offsets(mode_in->inq_brush_offset_snapshot()), brush_vertices(mode_in->inq_brush_vertex_snapshot()),
      brush_mask(mode_in->inq_brush_mask_snapshot())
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
    // The cursor and the message are optional, so a missing main window, cursor stack or dialog
    // skips only that part and the point still moves.
    if (cursors != nullptr)
        cursors->set_override_cursor(Qt::WaitCursor);
    if (modal != nullptr)
        modal->display_message(OrvixVisionLib::VString(QObject::tr("recalculating")), -1.0);

    // The point has to be in place before recalculate(), which would otherwise work from the old
    // position.
    if (BodySculpting::FaceManipulator* faces = mode->inq_face_manipulator())
        faces->move_face_point(index, point, false);
    mode->recalculate();
    mode->update_points();
    mode->refresh_overlays();
    if (restore_offsets) {
        BodySculpting::ImageManipulator* manipulator = main != nullptr ? main->inq_image_manipulator() : nullptr;
        BodySculpting::ImageWarper* warper = manipulator != nullptr ? manipulator->inq_image_warper() : nullptr;
        // An empty snapshot means there is nothing to give back, and the warp's present offsets
        // stay.
        if (warper != nullptr && brush_offsets.size() > 0) {
            // The warp is brought up to date first, so that the comparison below is made with the
            // mesh that belongs to the restored point and not with the one before it.
            warper->update_warp();
            BodySculpting::ImageMeshes* meshes = warper->inq_image_meshes();
            // The face's constraint region shapes the mesh: when it was rebuilt since the
            // press the offsets are carried over as a rebuild carries them.
            const bool same_mesh = !(brush_vertices != meshes->inq_base_vertices()) &&
                                   brush_offsets.size() == meshes->inq_brush_offsets().size();
            // The offsets go back unchanged only when the base vertices are equal and the counts
            // agree. If, say, 400 offsets were kept and the mesh now has 420, they are remapped
            // from the old vertices and mask onto the new ones.
            meshes->set_brush_offsets(same_mesh ? brush_offsets
                                                : BodySculpting::ImageMeshes::inq_remapped_offsets(
                                                      meshes->inq_base_vertices(), meshes->inq_grid_mask(),
                                                      brush_vertices, brush_offsets, brush_mask),
                                      true);
        }
    }
    // Rendering comes after the offsets are back, so the face effects are drawn with them.
    emit mode->render_face();

    if (modal != nullptr)
        modal->hide_message();
    if (cursors != nullptr)
        cursors->restore_override_cursors();
}

// The stored offsets date from before the move, so redo leaves the warp's own offsets alone.
void CommandFaceMoveMarkupPoint::redo()
{
    move_to(new_point, false);
}

void CommandFaceMoveMarkupPoint::undo()
{
    move_to(old_point, true);
}

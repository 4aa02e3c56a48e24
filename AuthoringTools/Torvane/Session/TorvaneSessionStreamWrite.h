#pragma once

#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QString>

namespace BodySculpting {
class ImageManipulator;
}

// Writes a project file that TorvaneSessionStreamRead reads back into the same document:
// the body-model project's packets (the base), then the document's own:
//   0x1200 the current and second person index (int32 each)
//   0x1701 every original model's photometric parameters, in model order, then the
//          retexturer's state when the image manipulator has one
//   0x1900 the face editor's project, when there is one
//   0x2000 the picture adjustments, when the image manipulator holds them
//   0x2200 the shape sliders' values and dragged bodies, when given
//   0x2A00 the warp tools section's edits, when given
//   0x2103 the warp constraints, when the image manipulator has a warper
//   0x2800 that the warp constraints are off (one byte, 0), only while they are
//   0x2B00 the picture border strength chosen while no border was held, when chosen
//   0x2300 the mesh-brush offsets, when the image manipulator has a warper
//   0x2400 the mode name and view rectangle, when a mode is given
//   0x2500 the lite flag (one byte)
//   0x2600 the face section's kept values and state, when given
//   0x2700 the picture section's kept parameters and state, when given
//   0x2900 the skin section's kept state, when given
//   0x2C00 the photograph the project was made from, when given
// The caller opens the stream, runs `write` and checks the stream's state.
class TorvaneSessionStreamWrite : public BodySculpting::BodyModelProjectStreamWrite
{
public:
    // What the session adds to the project; without it (null) its packets are left out.
    struct SessionState {
        int current_person = 0;
        int second_person = 0;
        bool lite_mode = false;
        QString mode_name;
        OrvixVisionLib::VRect view_rect;
        ZByteBuffer face_editor_data;
        // The shape sliders' payload (TorvaneShapeSliderPacket); empty: no packet.
        ZByteBuffer shape_sliders;
        // The tools section's edits (TorvaneModeEditShape::write_tools_edits); empty: no packet.
        ZByteBuffer tools_edits;
        // The face section's kept values (TorvaneModeEditFace); empty: no packet.
        ZByteBuffer face_section;
        // The picture section's kept parameters (TorvaneModeEditPicture); empty: no packet.
        ZByteBuffer picture_section;
        // The skin section's stash (TorvaneModeEditSkin); empty: no packet.
        ZByteBuffer skin_section;
        // The absolute path of the photograph the project was made from; empty: no packet.
        QString source_photograph;
    };

    // The image manipulator and the session state may be null; neither is owned, and both
    // must outlive `write`.
    TorvaneSessionStreamWrite(const BodySculpting::BodyModelProject& project_in,
                              BodySculpting::ImageManipulator* image_manipulator_in,
                              const SessionState* session_state_in);
    ~TorvaneSessionStreamWrite() override;

protected:
    void write_extra_packets() override;

private:
    BodySculpting::ImageManipulator* image_manipulator = nullptr;
    const SessionState* session_state = nullptr;
};

#pragma once

#include "AuthoringTools/Torvane/Modes/CommandMarkupFace.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"

// Adds the person of a face (found by the face finder or placed by the user) to the
// open project and makes it the current person; the markup goes on to the choice of
// male or female. Nothing is added, and the step is dropped, when the face box has no
// area or overlaps a person's face too much.
class CommandMarkupFaceNew : public CommandMarkupFace
{
public:
    static constexpr int command_id = 50;

    CommandMarkupFaceNew(TorvaneMain* main_in, const OrvixFaceLib::VFaceDetection& face_in);

    int id() const override { return command_id; }
    const OrvixFaceLib::VFaceDetection& inq_face() const { return face; }

protected:
    bool apply() override;
    void after_redo() override;
    void after_undo() override;

private:
    OrvixFaceLib::VFaceDetection face;
    // The progress object's gender-stage visit before the first redo.
    bool was_in_gender_mode = false;
};

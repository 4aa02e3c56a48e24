#pragma once

#include "AuthoringTools/Torvane/Modes/CommandMarkupFace.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

// Moves and resizes a person's face box. The whole person goes with it (skeleton,
// curves, belly button), carried by the similarity that takes the old box onto the new
// one, so that the markup placed from the face stays where it was relative to it. The
// step is dropped when the box does not change or the person does not exist.
class CommandMarkupFaceBox : public CommandMarkupFace
{
public:
    static constexpr int command_id = 51;

    CommandMarkupFaceBox(TorvaneMain* main_in, int person_in, const OrvixVisionLib::VRect& rect_in);

    int id() const override { return command_id; }
    int inq_person() const { return person; }
    const OrvixVisionLib::VRect& inq_rect() const { return rect; }

protected:
    bool apply() override;
    void after_redo() override;
    void after_undo() override;

private:
    int person = 0;
    OrvixVisionLib::VRect rect;
};

#pragma once

#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QString>

class TorvaneSession;

namespace BodySculpting {
class ImageManipulator;
}

// Reads a project file into a freshly made, empty body-model project and into the objects
// of the open document (the session and the main object's image manipulator). The body
// model project's own packets are read by the base; the packets that only a saved
// document carries are skipped for now, so the document opens with the mode and view
// chosen by the session.
class TorvaneSessionStreamRead : public BodySculpting::BodyModelProjectStreamRead
{
public:
    // The session may be null (reading without an open document).
    TorvaneSessionStreamRead(BodySculpting::BodyModelProject* project_in,
                             BodySculpting::ImageManipulator* image_manipulator_in, TorvaneSession* session_in);
    ~TorvaneSessionStreamRead() override;

    int handle_packet(ZRStream& in, int type, int length) override;

    // The editing mode the document was saved in; empty when the file does not say.
    const QString& inq_mode_name() const { return mode_name; }
    // The view saved with it; empty when the file does not say.
    const OrvixVisionLib::VRect& inq_view_rect() const { return view_rect; }

private:
    TorvaneSession* session = nullptr;
    BodySculpting::ImageManipulator* image_manipulator = nullptr;
    QString mode_name;
    OrvixVisionLib::VRect view_rect;
};

#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"

TorvaneSessionStreamRead::TorvaneSessionStreamRead(BodySculpting::BodyModelProject* project_in,
                                                   BodySculpting::ImageManipulator* image_manipulator_in,
                                                   TorvaneSession* session_in)
    : BodySculpting::BodyModelProjectStreamRead(*project_in), session(session_in),
      image_manipulator(image_manipulator_in)
{
}

TorvaneSessionStreamRead::~TorvaneSessionStreamRead() = default;

int TorvaneSessionStreamRead::handle_packet(ZRStream& in, int type, int length)
{
    // Packets the project does not know are skipped by the framework.
    return BodySculpting::BodyModelProjectStreamRead::handle_packet(in, type, length);
}

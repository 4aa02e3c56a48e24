#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"

namespace BodySculpting {

CurvePriorities::CurvePriorities(BodyModelProject* project_in)
    : project(project_in)
{
}

} // namespace BodySculpting

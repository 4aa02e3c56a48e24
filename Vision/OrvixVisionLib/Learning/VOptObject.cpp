#include "Vision/OrvixVisionLib/Learning/VOptObject.h"

namespace OrvixVisionLib {

VOptObject::~VOptObject() = default;

bool VOptObject::prepare_opt_parameters()
{
    opt_object_name = inq_opt_object_name();
    const unsigned int count = inq_no_opt_parameters();
    if (count == 0)
        return false;
    no_opt_parameters = count;
    opt_parameters.assign(count, VOptParam());
    return init_opt_parameters();
}

} // namespace OrvixVisionLib

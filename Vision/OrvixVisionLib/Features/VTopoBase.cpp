/*
 * Holds what the dense feature maps share: a lookup at fractional positions that forwards to the
 * whole-pixel one, a default valid region covering the full map, and a factory that builds a map
 * from its class name.
 */
#include "Vision/OrvixVisionLib/Features/VTopoBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VTopoFilterBank.h"
#include "Vision/OrvixVisionLib/Features/VTopoPatch.h"
#include "Vision/OrvixVisionLib/Features/VTopoRgbXy.h"
#include "Vision/OrvixVisionLib/Features/VTopoSIFT.h"
#include "Vision/OrvixVisionLib/Features/VTopoSIFT2Scale.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <vector>

namespace OrvixVisionLib {

VTopoBase::~VTopoBase() = default;

VArray VTopoBase::inq_descriptor(double x, double y) const
{
    // Goes to the derived class's integer overload, which does the bounds checking; 2.5 becomes 3.
    return inq_descriptor(round_to_int(x), round_to_int(y));
}

VRect VTopoBase::inq_valid_region() const
{
    VRect rect;
    rect.set_from_top_left(VPoint2D(0.0, 0.0), inq_width(), inq_height(), 0.0);
    return rect;
}

std::shared_ptr<VTopoBase> VTopoBase::new_instance(const VString& sub_type)
{
    // A new map type needs an entry here and a branch below. Without the entry the name is
    // refused; without the branch it passes this test and ends in the unreported null at the
    // bottom.
    static const std::vector<VString> names = {"VTopoPatch", "VTopoRgbXy", "VTopoFilterBank", "VTopoSIFT2Scale",
                                               "VTopoSIFT"};
    if (!sub_type.is_in(names)) {
        report_diagnostic("VTopoBase::new_instance -- this type of object does not exist\n");
        return nullptr;
    }
    const VString lower = sub_type.inq_lower();
    if (lower == "vtopopatch")
        return std::make_shared<VTopoPatch>();
    if (lower == "vtoporgbxy")
        return std::make_shared<VTopoRgbXy>();
    if (lower == "vtopofilterbank")
        return std::make_shared<VTopoFilterBank>();
    if (lower == "vtoposift")
        return std::make_shared<VTopoSIFT>();
    if (lower == "vtoposift2scale")
        return std::make_shared<VTopoSIFT2Scale>();
    return nullptr;
}

} // namespace OrvixVisionLib

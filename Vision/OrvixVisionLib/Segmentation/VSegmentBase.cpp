/*
 * Checks a requested segmenter name against the list of valid names and creates the matching
 * object.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentSLIC.h"

#include <algorithm>

namespace OrvixVisionLib {

VSegmentBase::~VSegmentBase() = default;

const std::vector<VString>& VSegmentBase::inq_valid_types()
{
    static const std::vector<VString> types = {"VSegmentSLIC"};
    return types;
}

std::shared_ptr<VSegmentBase> VSegmentBase::new_instance(const VString& sub_type)
{
    const auto& types = inq_valid_types();
    if (std::find(types.begin(), types.end(), sub_type) == types.end()) {
        report_diagnostic("VSegmentBase:: new instance -- proposed type is not valid\n");
        return nullptr;
    }
    // The list holds a single name, so no branch is needed; a name added there without one here
    // would also produce a VSegmentSLIC.
    return std::make_shared<VSegmentSLIC>();
}

} // namespace OrvixVisionLib

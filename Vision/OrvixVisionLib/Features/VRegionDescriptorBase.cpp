#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace OrvixVisionLib {

VRegionDescriptorBase::~VRegionDescriptorBase() = default;

VArray VRegionDescriptorBase::compute(const VArrayBase& image)
{
    return compute(VArray(image));
}

bool VRegionDescriptorBase::train(const std::vector<VArray>&)
{
    return false;
}

bool VRegionDescriptorBase::train(const VArray& example)
{
    return train(std::vector<VArray>{example});
}

bool VRegionDescriptorBase::flip_x()
{
    flip_x_flag = !flip_x_flag;
    return flip_x_flag;
}

bool VRegionDescriptorBase::load(const VString&)
{
    return true;
}

void VRegionDescriptorBase::set_region_size(int height, int width, bool fixed)
{
    region_height = height;
    region_width = width;
    fixed_size = fixed;
}

VArray VRegionDescriptorBase::inq_descriptor_parameters_summary() const
{
    report_diagnostic("VRegionDescriptorBase::inq_descriptor_parameters_summary - using default returing empty array");
    return VArray();
}

} // namespace OrvixVisionLib

#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace BodySculpting {

ImageAdjuster::ImageAdjuster(const ZGeneralPixelMap* original_in)
    : parameters(make_picture_adjustment_parameters()), original(original_in)
{
}

const PictureAdjustmentParameter* ImageAdjuster::inq_parameter(int index, const char* operation) const
{
    if (index < 0 || index >= static_cast<int>(parameters.size())) {
        OrvixVisionLib::report_diagnostic("ImageAdjuster::%s -- index %d out of range\n", operation, index);
        return nullptr;
    }
    return &parameters[static_cast<std::size_t>(index)];
}

double ImageAdjuster::inq_parameter_value(int index) const
{
    const PictureAdjustmentParameter* p = inq_parameter(index, "inq_parameter_value");
    return p ? p->value : 0.0;
}

double ImageAdjuster::inq_normalised_value(int index) const
{
    const PictureAdjustmentParameter* p = inq_parameter(index, "inq_normalised_value");
    return p ? (p->value - p->minimum) / (p->maximum - p->minimum) : 0.0;
}

double ImageAdjuster::inq_normalised_neutral(int index) const
{
    const PictureAdjustmentParameter* p = inq_parameter(index, "inq_normalised_neutral");
    return p ? BodySculpting::inq_normalised_neutral(*p) : 0.0;
}

bool ImageAdjuster::is_all_neutral() const
{
    for (const PictureAdjustmentParameter& p : parameters)
        if (!is_neutral(p))
            return false;
    return true;
}

bool ImageAdjuster::is_neutral_except_7_8() const
{
    for (const PictureAdjustmentParameter& p : parameters)
        if (p.type != 7 && p.type != 8 && !is_neutral(p))
            return false;
    return true;
}

} // namespace BodySculpting

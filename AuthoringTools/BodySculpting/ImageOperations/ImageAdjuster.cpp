#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cstdint>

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

void ImageAdjuster::write_parameters(ZWStream& stream) const
{
    stream.write_int32(static_cast<int>(parameters.size()));
    for (const PictureAdjustmentParameter& p : parameters)
        stream.write_float(static_cast<float>(p.value));
}

bool ImageAdjuster::read_parameters(ZRStream& stream)
{
    int32_t count = 0;
    if (!stream.read_int32(count) || count < 0)
        return false;
    // Read into a copy, so that a short stream changes nothing.
    std::vector<double> values;
    values.reserve(parameters.size());
    for (int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!stream.read_float(value))
            return false;
        if (values.size() < parameters.size())
            values.push_back(value);
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        parameters[i].value = values[i];
    return true;
}

} // namespace BodySculpting

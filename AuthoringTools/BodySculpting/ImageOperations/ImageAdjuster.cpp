#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"

namespace BodySculpting {

ImageAdjuster::ImageAdjuster(const ZGeneralPixelMap* original_in)
    : parameters(make_picture_adjustment_parameters()), original(original_in)
{
}

double ImageAdjuster::inq_parameter_value(int) const { return 0.0; }
double ImageAdjuster::inq_normalised_value(int) const { return 0.0; }
double ImageAdjuster::inq_normalised_neutral(int) const { return 0.0; }
bool ImageAdjuster::is_all_neutral() const { return true; }
bool ImageAdjuster::is_neutral_except_7_8() const { return true; }

} // namespace BodySculpting

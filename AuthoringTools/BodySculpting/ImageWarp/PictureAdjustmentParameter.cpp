/*
 * Supplies the picture adjustments with their ranges and answers where a value stands against
 * neutral. The list is made by calling the single-type function in type order, so an index into it
 * equals the type; value and neutral stay at 0.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"

namespace BodySculpting {

PictureAdjustmentParameter make_picture_adjustment_parameter(int type)
{
    PictureAdjustmentParameter p;
    p.type = type;
    switch (type) {
    case 0:
    case 1:
    case 5:
        p.minimum = -0.2;
        p.maximum = 0.2;
        break;
    case 2:
        p.minimum = -2.5;
        p.maximum = 2.5;
        break;
    case 3:
    case 7:
    case 8:
        p.minimum = 0.0;
        p.maximum = 1.0;
        break;
    case 4:
    case 6:
    case 9:
    case 10:
    case 11:
        p.minimum = -1.0;
        p.maximum = 1.0;
        break;
    default:
        break;
    }
    return p;
}

std::vector<PictureAdjustmentParameter> make_picture_adjustment_parameters()
{
    std::vector<PictureAdjustmentParameter> list;
    list.reserve(12);
    for (int type = 0; type < 12; ++type)
        list.push_back(make_picture_adjustment_parameter(type));
    return list;
}

bool is_neutral(const PictureAdjustmentParameter& parameter) { return parameter.value == parameter.neutral; }

// Gives neutral as a fraction of the range: type 2 yields (0 + 2.5) / 5 = 0.5, type 3 yields 0.
// Maximum must differ from minimum.
double inq_normalised_neutral(const PictureAdjustmentParameter& parameter)
{
    return (parameter.neutral - parameter.minimum) / (parameter.maximum - parameter.minimum);
}

} // namespace BodySculpting

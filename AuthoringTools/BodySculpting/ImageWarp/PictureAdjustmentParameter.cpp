#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"

namespace BodySculpting {

PictureAdjustmentParameter make_picture_adjustment_parameter(int type)
{
    PictureAdjustmentParameter p;
    p.type = type;
    return p;
}

std::vector<PictureAdjustmentParameter> make_picture_adjustment_parameters()
{
    std::vector<PictureAdjustmentParameter> list;
    for (int type = 0; type < 12; ++type)
        list.push_back(make_picture_adjustment_parameter(type));
    return list;
}

bool is_neutral(const PictureAdjustmentParameter& parameter) { return parameter.value == parameter.neutral; }

double inq_normalised_neutral(const PictureAdjustmentParameter&) { return 0.0; }

} // namespace BodySculpting

#pragma once

#include <vector>

namespace BodySculpting {

// One of the twelve global picture adjustments ("black & white", "sepia",
// "auto levels", "contrast", "exposure", "temperature", "tint",
// "vibrance", "saturation", "recover exposure", "fill light", "blacks"):
// its range, current value and the value at which it has no effect. The
// type is its position in the list.
struct PictureAdjustmentParameter {
    double minimum = 0.0;
    double maximum = 0.0;
    double value = 0.0;
    double neutral = 0.0;
    int type = 0;
};

// The descriptor of a type with its range (a type above 11 only its type).
PictureAdjustmentParameter make_picture_adjustment_parameter(int type);
// Types 0 ... 11 in order.
std::vector<PictureAdjustmentParameter> make_picture_adjustment_parameters();
bool is_neutral(const PictureAdjustmentParameter& parameter);
double inq_normalised_neutral(const PictureAdjustmentParameter& parameter);

} // namespace BodySculpting

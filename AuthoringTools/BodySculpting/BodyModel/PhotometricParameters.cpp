/*
 * Tells which leg angle and replace flag belong to a body area and stores the settings in two
 * forms. The stream form carries all nine fields in a fixed order, the XML form six of them. Both
 * readers collect the values outside the record, test angles and weights for being finite and then
 * assign, so a refused input changes nothing.
 */
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

using namespace OrvixVisionLib;

namespace BodySculpting {

double PhotometricParameters::set_tuck_belly(double x)
{
    // Values outside the range move to the nearer end: 1.3 is stored and returned as 1.0, -0.2 as
    // 0.0.
    tuck_belly = std::clamp(x, 0.0, 1.0);
    return tuck_belly;
}

double PhotometricParameters::inq_leg_angle(int type) const
{
    // The belly, type 2, has no angle and falls to the default. 3 and 4 are also the right and
    // left leg's curve set numbers in compute_hand_foot_contour.
    switch (type) {
    case 3: return right_leg_angle;
    case 4: return left_leg_angle;
    default: return 0.0;
    }
}

bool PhotometricParameters::inq_replace_flag(int type) const
{
    switch (type) {
    case 2: return replace_belly_flag;
    case 3: return replace_right_leg_flag;
    case 4: return replace_left_leg_flag;
    default: return false;
    }
}

void PhotometricParameters::write_stream(ZWStream& stream) const
{
    // Left comes before right, for angles and flags alike, and read_stream must keep the same
    // order. The doubles are narrowed to float, so 0.1 comes back as about 0.1000000015.
    stream.write_float(static_cast<float>(left_leg_angle));
    stream.write_float(static_cast<float>(right_leg_angle));
    stream.write_bool(replace_belly_flag);
    stream.write_bool(replace_left_leg_flag);
    stream.write_bool(replace_right_leg_flag);
    stream.write_float(static_cast<float>(tuck_belly));
    stream.write_float(static_cast<float>(skin_smooth_weight));
    stream.write_float(extra_flag ? 1.0f : 0.0f);
    // A float holds whole numbers exactly up to 16777216; a larger one may come back rounded.
    stream.write_float(static_cast<float>(belly_button_replacement));
}

bool PhotometricParameters::read_stream(ZRStream& stream)
{
    float left = 0, right = 0, tuck = 0, smooth = 0, extra = 0, button = 0;
    bool belly = false, left_leg = false, right_leg = false;
    if (!stream.read_float(left) || !stream.read_float(right) || !stream.read_bool(belly) ||
        !stream.read_bool(left_leg) || !stream.read_bool(right_leg) || !stream.read_float(tuck) ||
        !stream.read_float(smooth) || !stream.read_float(extra) || !stream.read_float(button))
        return false;
    // Angles and weights go into the photometric arithmetic as they are.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(tuck) || !std::isfinite(smooth))
        return false;
    left_leg_angle = left;
    right_leg_angle = right;
    replace_belly_flag = belly;
    replace_left_leg_flag = left_leg;
    replace_right_leg_flag = right_leg;
    tuck_belly = tuck;
    skin_smooth_weight = smooth;
    // Anything but zero sets the flag, a NaN included, since extra is not among the values tested
    // above.
    extra_flag = extra != 0.0f;
    // Truncated toward zero; a value no int can hold (or NaN) reads as 0.
    belly_button_replacement = button > -2147483648.0f && button < 2147483648.0f ? static_cast<int32_t>(button) : 0;
    return true;
}

VXmlNode PhotometricParameters::write_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "photometric_parameters");
    node.add_property("left_leg_angle", left_leg_angle);
    node.add_property("right_leg_angle", right_leg_angle);
    node.add_property("replace_belly_flag", replace_belly_flag);
    node.add_property("replace_left_leg_flag", replace_left_leg_flag);
    node.add_property("replace_right_leg_flag", replace_right_leg_flag);
    node.add_property("skin_smooth_weight", skin_smooth_weight);
    return node;
}

bool PhotometricParameters::read_xml(const VXmlNode& node)
{
    // Starting from a copy lets the fields without an XML property (tuck_belly, extra_flag and
    // belly_button_replacement) survive the final assignment.
    PhotometricParameters p = *this;
    node.inq_prop_val("left_leg_angle", p.left_leg_angle);
    node.inq_prop_val("right_leg_angle", p.right_leg_angle);
    node.inq_prop_val("replace_belly_flag", p.replace_belly_flag);
    node.inq_prop_val("replace_left_leg_flag", p.replace_left_leg_flag);
    node.inq_prop_val("replace_right_leg_flag", p.replace_right_leg_flag);
    node.inq_prop_val("skin_smooth_weight", p.skin_smooth_weight);
    if (!std::isfinite(p.left_leg_angle) || !std::isfinite(p.right_leg_angle) || !std::isfinite(p.skin_smooth_weight))
        return false;
    *this = p;
    return true;
}

} // namespace BodySculpting

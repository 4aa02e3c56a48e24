#pragma once

#include <cstdint>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

// The skin-section settings of one person: which body areas (2 belly, 3
// right leg, 4 left leg) are replaced by a photometric exemplar and at which
// leg angles, the tummy-tuck amount, the skin-smoothing weight and the chosen
// belly-button replacement (0 none).
//
// Stream form, big-endian: the two leg angles as floats, the three replace
// flags as bytes, tuck_belly, skin_smooth_weight, extra_flag (1.0 or 0.0) and
// belly_button_replacement, each as a float.
struct PhotometricParameters
{
    double left_leg_angle = 0.0;
    double right_leg_angle = 0.0;
    bool replace_belly_flag = false;
    bool replace_left_leg_flag = false;
    bool replace_right_leg_flag = false;
    double tuck_belly = 0.0;
    double skin_smooth_weight = 0.0;
    bool extra_flag = true;
    int32_t belly_button_replacement = 0;

    // Clamped to [0, 1]; returns the stored value.
    double set_tuck_belly(double x);
    // right_leg_angle for 3, left_leg_angle for 4, otherwise 0.
    double inq_leg_angle(int type) const;
    // The belly's flag for 2, the right leg's for 3, the left leg's for 4.
    bool inq_replace_flag(int type) const;

    void write_stream(ZWStream& stream) const;
    // False, with the record unchanged, when the stream ends early or an
    // angle or weight is not finite.
    bool read_stream(ZRStream& stream);
    // Element "photometric_parameters": the leg angles, the replace flags and
    // skin_smooth_weight. The reader keeps what is missing; a value that is
    // not finite refuses the element (false, record unchanged).
    OrvixVisionLib::VXmlNode write_xml(OrvixVisionLib::VXmlDoc& doc) const;
    bool read_xml(const OrvixVisionLib::VXmlNode& node);
};

} // namespace BodySculpting

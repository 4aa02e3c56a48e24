#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstdint>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VFile;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

// How one body curve hangs on its bone: the bone, the side, the stretch of
// the bone its frame covers, the number of spline segments, how the frame's
// ends meet the neighbouring bones and how far from the bone the curve
// typically lies (as fractions of the bone's length). A plain value type.
//
// End types (stored by name): 0 "both_ends_perp", 1 "start_only_perp" (the
// finish is mitred with the next bone), 2 "end_only_perp" (the start is
// mitred with the previous bone), 3 "neither_perp".
//
// `max_dist` is kept in memory only; no stored form carries it.
class BodyCurveParams
{
public:
    enum EndType : std::int32_t {
        both_ends_perp = 0,
        start_only_perp = 1,
        end_only_perp = 2,
        neither_perp = 3,
    };

    BodyCurveParams() = default;

    // The end type's stored name; "" for a value outside 0 ... 3.
    static const char* type_name(std::int32_t type);
    // The value of a stored name; false (value untouched) for any other text.
    static bool type_from_name(const OrvixVisionLib::VString& name, std::int32_t& type);

    // Whether the frame's start (finish) end is perpendicular to the bone.
    bool is_start_perpendicular() const { return type != end_only_perp && type != neither_perp; }
    bool is_end_perpendicular() const { return type != start_only_perp && type != neither_perp; }

    // Node "BodyCurveParams" with "bone_name", "mean_dist", "left_of_bone",
    // "no_splines", "start_parameter", "end_parameter" and "type".
    OrvixVisionLib::VXmlNode write_to_xml(OrvixVisionLib::VXmlDoc& doc) const;
    // Absent properties and unknown type names keep the current values; the
    // bone name falls back on the first entry of "bone_names" and the segment
    // count prefers "no_splines_per_bone". Always true.
    bool read_from_xml(const OrvixVisionLib::VXmlNode& node);
    // Big-endian: the name (UTF-8, zero-terminated), mean_dist as a float,
    // left_of_bone as a byte, no_splines as int32, the two parameters as
    // floats, the type's name.
    void write(ZWStream& stream) const;
    // The record is taken only when the stream holds all of it (false and
    // nothing changed otherwise).
    bool read(ZRStream& stream);
    // A one-name string list, mean_dist, left_of_bone, no_splines, the two
    // parameters and the type's name, each in its file form.
    bool write(OrvixVisionLib::VFile& file) const;
    bool read(OrvixVisionLib::VFile& file);
    void print() const;

    bool operator==(const BodyCurveParams& other) const = default;

    OrvixVisionLib::VString bone_name = "right_lower_arm";
    std::int32_t no_splines = 15;
    bool left_of_bone = true;
    double start_parameter = 0.0;
    double end_parameter = 1.0;
    std::int32_t type = both_ends_perp;
    double mean_dist = 0.3;
    double max_dist = 2.0;
};

} // namespace BodySculpting

#pragma once

#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VCharCompressedArray;
class VFile;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

// The outlines of a person's hands and feet, each part a list of contours in
// image coordinates: part (left ? 0 : 1) + (hand ? 0 : 2), that is left hand,
// right hand, left foot, right foot. A record normally holds four lists; one
// made from another number of contours holds that many, and a part beyond the
// lists held reads as an empty list.
//
// Stream form (big-endian): the initialised flag as one byte, the number of
// lists (int32), then each list's own stream form.
class HandsFeet
{
public:
    static constexpr int no_parts = 4;

    // Four lists of one empty open contour each, not initialised.
    HandsFeet();
    // One list per contour (a count other than four is reported), initialised.
    explicit HandsFeet(const OrvixVisionLib::VContourVec& contours);

    bool inq_initialised() const { return initialised; }
    int inq_no_lists() const { return static_cast<int>(parts.size()); }
    // A copy of the part's list (empty beyond the lists held).
    OrvixVisionLib::VContourVec inq_part(bool left, bool hand) const;
    // The four parts in order.
    std::vector<OrvixVisionLib::VContourVec> inq_parts() const;

    // The part becomes the mask's traced outlines, each simplified with the
    // tolerance 1.414. A record short of the part is first given empty lists.
    void set_part_from_mask(bool left, bool hand, const OrvixVisionLib::VCharCompressedArray& mask);
    // Type 0 left hand, 1 right hand, 2 left foot, 3 right foot; others do nothing.
    void set_part_from_mask(int type, const OrvixVisionLib::VCharCompressedArray& mask);
    // Empties the list of parts.
    void clear() { parts.clear(); }

    void write_stream(ZWStream& stream) const;
    // Replaces lists and flag; false, with the record unchanged, when the
    // count is negative or the stream ends early.
    bool read_stream(ZRStream& stream);
    // Element "hands_feet": "initialised" and "left_hand_contours",
    // "right_hand_contours", "left_foot_contours", "right_foot_contours"
    // (a missing part is written as an empty list).
    OrvixVisionLib::VXmlNode write_xml(OrvixVisionLib::VXmlDoc& doc) const;
    // Always ends with four lists; those from the first one that cannot be
    // read onwards are empty. True when all four were read.
    bool read_xml(const OrvixVisionLib::VXmlNode& node);
    // The flag, then the count and each list's file form.
    bool write_binary(OrvixVisionLib::VFile& file) const;
    // A count the file cannot hold is refused before anything is allocated;
    // false, with the record unchanged, on any failure.
    bool read_binary(OrvixVisionLib::VFile& file);

private:
    static int part_index(bool left, bool hand) { return (left ? 0 : 1) + (hand ? 0 : 2); }

    std::vector<OrvixVisionLib::VContourVec> parts;
    bool initialised = false;
};

} // namespace BodySculpting

/*
 * Holds hand and foot outlines as a vector of contour lists and moves them between masks, a
 * stream, an XML element and a binary file. A part's place in the vector comes from part_index,
 * and each access by part first compares it with the vector's length, since that length may differ
 * from four. The stream and file readers fill a local vector, check its points and then replace
 * the members, whereas read_xml works on the members directly.
 */
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"

#include "AuthoringTools/BodySculpting/BodyModel/StoredValues.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Segmentation/VMaskContours.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cstdint>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Ordered as part_index counts, so a name must keep its place: part_index(false, true) is 1, the
// right hand.
const char* const part_names[HandsFeet::no_parts] = {"left_hand_contours", "right_hand_contours",
                                                      "left_foot_contours", "right_foot_contours"};

// Outlines closer than this to their chords are dropped point by point.
constexpr double simplify_tolerance = 1.414;

// Stops at the first list that are_stored_contours refuses. A vector without lists passes, so a
// stored count of 0 is accepted.
bool are_stored_lists(const std::vector<VContourVec>& lists)
{
    for (const VContourVec& list : lists)
        if (!are_stored_contours(list))
            return false;
    return true;
}

} // namespace

HandsFeet::HandsFeet()
{
    for (int k = 0; k < no_parts; ++k) {
        VContourVec list;
        list.append_contour(VContour());
        parts.push_back(std::move(list));
    }
}

HandsFeet::HandsFeet(const VContourVec& contours)
{
    if (contours.size() != no_parts)
        report_diagnostic("HandsFeet::HandFeet wrong number of contours passed in constructor, will lead to errors");
    // A wrong count is reported but does not stop the filling: three contours give three lists,
    // and index 3, the right foot, then reads as empty.
    for (const VContour& contour : contours.inq_contours()) {
        VContourVec list;
        list.append_contour(contour);
        parts.push_back(std::move(list));
    }
    initialised = true;
}

VContourVec HandsFeet::inq_part(bool left, bool hand) const
{
    const auto k = static_cast<std::size_t>(part_index(left, hand));
    return k < parts.size() ? parts[k] : VContourVec();
}

std::vector<VContourVec> HandsFeet::inq_parts() const
{
    return {inq_part(true, true), inq_part(false, true), inq_part(true, false), inq_part(false, false)};
}

void HandsFeet::set_part_from_mask(bool left, bool hand, const VCharCompressedArray& mask)
{
    const auto k = static_cast<std::size_t>(part_index(left, hand));
    // After clear(), setting the left foot (index 2) grows the vector to three lists, the first
    // two empty. A longer vector keeps its length.
    if (parts.size() <= k)
        parts.resize(k + 1);
    parts[k] = trace_mask_contours(mask).inq_simplified(simplify_tolerance);
}

void HandsFeet::set_part_from_mask(int type, const VCharCompressedArray& mask)
{
    if (type < 0 || type >= no_parts)
        return;
    // Undoes part_index: type 2 is even, so left, and not below 2, so a foot.
    set_part_from_mask(type % 2 == 0, type < 2, mask);
}

void HandsFeet::write_stream(ZWStream& stream) const
{
    stream.write_bool(initialised);
    // The count is the number of lists held, not no_parts, so a record of another length comes
    // back with that length.
    stream.write_int32(static_cast<int>(parts.size()));
    for (const VContourVec& list : parts)
        list.write(stream);
}

bool HandsFeet::read_stream(ZRStream& stream)
{
    bool flag = false;
    int32_t count = 0;
    if (!stream.read_bool(flag) || !stream.read_int32(count) || count < 0) {
        report_diagnostic("HandsFeet::read_stream -- the record is not valid\n");
        return false;
    }
    // Lists are appended as they arrive: the count alone allocates nothing.
    std::vector<VContourVec> lists;
    for (int32_t k = 0; k < count; ++k) {
        VContourVec list;
        if (!list.read(stream)) {
            report_diagnostic("HandsFeet::read_stream -- the record is not valid\n");
            return false;
        }
        lists.push_back(std::move(list));
    }
    if (!are_stored_lists(lists)) {
        report_diagnostic("HandsFeet::read_stream -- an outline point is not finite\n");
        return false;
    }
    // Reached once all lists have been read and checked, which is what leaves the record unchanged
    // on the earlier returns.
    parts = std::move(lists);
    initialised = flag;
    return true;
}

VXmlNode HandsFeet::write_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "hands_feet");
    node.add_property("initialised", initialised);
    for (int k = 0; k < no_parts; ++k) {
        const auto index = static_cast<std::size_t>(k);
        node.add_property(part_names[k], index < parts.size() ? parts[index] : VContourVec(), doc);
    }
    return node;
}

bool HandsFeet::read_xml(const VXmlNode& node)
{
    parts.clear();
    const bool has_flag = node.has_property("initialised");
    node.inq_prop_val("initialised", initialised);
    // Without the flag property no list is looked up and all four end empty.
    bool read = has_flag;
    VContourVec list;
    for (int k = 0; k < no_parts; ++k) {
        if (read) {
            // The first list that is missing, unreadable or refused turns read false for the rest
            // of the loop. With a failure at k = 1 the left hand keeps its outlines, the other
            // three are pushed empty and the result is false.
            read = node.has_child(part_names[k]) && node.inq_prop_val(part_names[k], list) &&
                   are_stored_contours(list);
            if (!read)
                list = VContourVec();
        }
        parts.push_back(list);
    }
    return read;
}

bool HandsFeet::write_binary(VFile& file) const
{
    if (!file.write(initialised) || !file.write(static_cast<int>(parts.size())))
        return false;
    for (const VContourVec& list : parts)
        if (!list.write_file(file))
            return false;
    return true;
}

bool HandsFeet::read_binary(VFile& file)
{
    bool flag = false;
    int count = 0;
    if (!file.read(flag) || !file.read(count))
        return false;
    // Every list takes at least its four-byte count.
    if (count < 0 || static_cast<std::int64_t>(count) * 4 > file.inq_bytes_left()) {
        report_diagnostic("HandsFeet::read_binary -- the list count %d is not valid\n", count);
        return false;
    }
    // The vector can be sized in one go because the check above bounds the count: with 40 bytes
    // left, at most 10 lists are accepted.
    std::vector<VContourVec> lists(static_cast<std::size_t>(count));
    for (VContourVec& list : lists)
        if (!list.read_file(file))
            return false;
    if (!are_stored_lists(lists)) {
        report_diagnostic("HandsFeet::read_binary -- an outline point is not finite\n");
        return false;
    }
    parts = std::move(lists);
    initialised = flag;
    return true;
}

} // namespace BodySculpting

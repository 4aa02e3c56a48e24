/*
 * Stores, reads back and prints the parameters that tie a body curve to its bone, in three forms:
 * an XML node, a binary stream and a VFile record. The end type goes through type_name and
 * type_from_name in each form, so its number never reaches the stored data. The XML reader looks
 * properties up by name and updates the object field by field, while the other two readers take a
 * fixed sequence of fields into a copy and assign it at the end. For those two, writer and reader
 * must keep the same field order.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveParams.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cstdio>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Stored names in value order.
constexpr const char* type_names[] = {"both_ends_perp", "start_only_perp", "end_only_perp", "neither_perp"};

} // namespace

const char* BodyCurveParams::type_name(std::int32_t type)
{
    // The range check keeps a stray integer such as 4 from indexing past the table, which must
    // grow with the enum.
    return type >= 0 && type <= 3 ? type_names[type] : "";
}

bool BodyCurveParams::type_from_name(const VString& name, std::int32_t& type)
{
    // Compared in the order the readers have always used.
    if (name == "both_ends_perp")
        type = both_ends_perp;
    else if (name == "end_only_perp")
        type = end_only_perp;
    else if (name == "neither_perp")
        type = neither_perp;
    else if (name == "start_only_perp")
        type = start_only_perp;
    else
        return false;
    // Unknown text has returned before this point without writing type, so the readers can pass
    // their own field and ignore the result.
    return true;
}

VXmlNode BodyCurveParams::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "BodyCurveParams");
    node.add_property("bone_name", bone_name);
    node.add_property("mean_dist", mean_dist);
    node.add_property("left_of_bone", left_of_bone);
    node.add_property("no_splines", static_cast<int>(no_splines));
    node.add_property("start_parameter", start_parameter);
    node.add_property("end_parameter", end_parameter);
    node.add_property("type", type_name(type));
    return node;
}

bool BodyCurveParams::read_from_xml(const VXmlNode& node)
{
    // The list is consulted only when the single name is absent, and its size is checked because
    // an empty list has no item 0.
    if (node.has_property("bone_name")) {
        node.inq_prop_val("bone_name", bone_name);
    } else {
        VStringVector names;
        if (node.has_child("bone_names") && node.inq_prop_val("bone_names", names) && names.inq_size() > 0)
            bone_name = names.inq_item(0);
    }
    node.inq_prop_val("mean_dist", mean_dist);
    node.inq_prop_val("left_of_bone", left_of_bone);
    // Seeded with the current count, so a node with neither property leaves, say, 15 segments at
    // 15.
    int n = no_splines;
    if (node.has_property("no_splines_per_bone"))
        node.inq_prop_val("no_splines_per_bone", n);
    else
        node.inq_prop_val("no_splines", n);
    no_splines = n;
    node.inq_prop_val("start_parameter", start_parameter);
    node.inq_prop_val("end_parameter", end_parameter);
    VString name;
    if (node.inq_prop_val("type", name))
        type_from_name(name, type);
    return true;
}

void BodyCurveParams::write(ZWStream& stream) const
{
    bone_name.write(stream);
    // Narrowing to float loses digits: 0.3 comes back as about 0.30000001, so a record read back
    // need not compare equal to the original.
    stream.write_float(static_cast<float>(mean_dist));
    stream.write_bool(left_of_bone);
    stream.write_int32(no_splines);
    stream.write_float(static_cast<float>(start_parameter));
    stream.write_float(static_cast<float>(end_parameter));
    VString(type_name(type)).write(stream);
}

bool BodyCurveParams::read(ZRStream& stream)
{
    // Starting from the current object keeps max_dist, which the record lacks, through the final
    // assignment.
    BodyCurveParams p = *this;
    float mean = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
    VString name;
    p.bone_name.read(stream);
    stream.read_float(mean);
    stream.read_bool(p.left_of_bone);
    stream.read_int32(p.no_splines);
    stream.read_float(start);
    stream.read_float(end);
    name.read(stream);
    // One look at the state after the last field covers the whole sequence; the floats are copied
    // over only after it.
    if (stream.inq_state() != ZRStream::STATE_OK)
        return false;
    p.mean_dist = mean;
    p.start_parameter = start;
    p.end_parameter = end;
    type_from_name(name, p.type);
    *this = p;
    return true;
}

bool BodyCurveParams::write(VFile& file) const
{
    return file.write(VStringVector(bone_name)) && file.write(mean_dist) && file.write(left_of_bone) &&
           file.write(static_cast<int>(no_splines)) && file.write(start_parameter) && file.write(end_parameter) &&
           file.write(VString(type_name(type)));
}

bool BodyCurveParams::read(VFile& file)
{
    BodyCurveParams p = *this;
    VStringVector names;
    int n = 0;
    VString name;
    if (!(file.read(names) && file.read(p.mean_dist) && file.read(p.left_of_bone) && file.read(n) &&
          file.read(p.start_parameter) && file.read(p.end_parameter) && file.read(name)))
        return false;
    // An empty name list is accepted and leaves the current bone name.
    if (names.inq_size() > 0)
        p.bone_name = names.inq_item(0);
    p.no_splines = n;
    type_from_name(name, p.type);
    *this = p;
    return true;
}

void BodyCurveParams::print() const
{
    std::printf("Body Curve Params: ");
    std::fflush(stdout);
    report_message("%s", bone_name.c_str());
    std::printf("No splines : %d\n", static_cast<int>(no_splines));
    std::printf("Left of bone: %d\n", left_of_bone ? 1 : 0);
    std::printf("Start parameter: %f\n", start_parameter);
    std::printf("End parameter: %f\n", end_parameter);
    std::printf("Body Curve Type: %d\n", static_cast<int>(type));
    std::printf("Mean distance: %f\n", mean_dist);
    std::printf("Max distance: %f\n", max_dist);
}

} // namespace BodySculpting

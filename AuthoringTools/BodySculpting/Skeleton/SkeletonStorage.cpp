// The skeleton's three stored forms: an XML node, a VFile record and a
// big-endian stream record. All hold the joints in order (name, flags,
// position), the bones in order (the names of their two ends, name, valid)
// and the scale estimate.

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/BodyModel/StoredValues.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonScaleEstimator.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cstdint>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The smallest records of the file form: a joint is an empty name (4), two
// flags (4 + 4) and a point (8 + 8 + 4); a bone three empty names and a flag.
constexpr std::int64_t min_file_joint_bytes = 32;
// Skeleton::read divides the bytes left by these sizes to refuse a count that the file could not
// hold. Here 3 * 4 + 4 = 16.
constexpr std::int64_t min_file_bone_bytes = 16;

// A bone as read, with its ends still given by name; add_stored_bones resolves them once the
// joints exist. valid starts as true, the value used when an XML bone lacks that property.
struct StoredBone {
    VString from;
    VString to;
    VString name;
    bool valid = true;
};

} // namespace

// ---- SkeletonVertex and SkeletonEdge ------------------------------------------------

VXmlNode SkeletonVertex::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "skeleton_vertex");
    node.add_property("name", name);
    node.add_property("pinned_flag", pinned_flag);
    node.add_property("moveable_flag", moveable_flag);
    node.add_property("position", position);
    return node;
}

// A missing property leaves the member as it was and does not fail the read, so the result is true
// in each case.
bool SkeletonVertex::read_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("name", name);
    node.inq_prop_val("pinned_flag", pinned_flag);
    node.inq_prop_val("moveable_flag", moveable_flag);
    node.inq_prop_val("position", position);
    return true;
}

bool SkeletonVertex::write(VFile& file) const
{
    return file.write(name) && file.write(pinned_flag) && file.write(moveable_flag) && file.write(position);
}

// Reads in the order that write uses and stops at the first failure. The joint may then be partly
// filled, and Skeleton::read drops it.
bool SkeletonVertex::read(VFile& file)
{
    return file.read(name) && file.read(pinned_flag) && file.read(moveable_flag) && file.read(position);
}

void SkeletonVertex::write(ZWStream& stream) const
{
    name.write(stream);
    stream.write_bool(pinned_flag);
    stream.write_bool(moveable_flag);
    position.write(stream);
}

bool SkeletonVertex::read(ZRStream& stream)
{
    // The four reads run without separate checks; the stream's state after the last one decides
    // the result.
    name.read(stream);
    stream.read_bool(pinned_flag);
    stream.read_bool(moveable_flag);
    position.read(stream);
    return stream.inq_state() == ZRStream::STATE_OK;
}

// Holds just the bone's own values. Skeleton::write_to_xml adds the names of the two ends, which
// serve as the link to the joints.
VXmlNode SkeletonEdge::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "skeleton_edge");
    node.add_property("name", name);
    node.add_property("valid", valid);
    return node;
}

bool SkeletonEdge::write(VFile& file) const
{
    // Follows the two end names that Skeleton::write puts before it, giving the order from, to,
    // name, valid that the reader expects.
    return file.write(name) && file.write(valid);
}

void SkeletonEdge::write(ZWStream& stream) const
{
    name.write(stream);
    stream.write_bool(valid);
}

// ---- Skeleton: assembling what was read ----------------------------------------------------

namespace {

// Builds the bones of a skeleton whose joints are read; a bone end that names
// no joint is reported and fails the read.
bool add_stored_bones(Skeleton& s, const std::vector<StoredBone>& bones, const char* method)
{
    for (const StoredBone& b : bones) {
        // Ends are looked up by name, so the joints must already be in s. On failure the bones
        // added so far stay in s, which the callers then discard.
        SkeletonVertex* from = s.find_vertex(b.from);
        SkeletonVertex* to = s.find_vertex(b.to);
        if (from == nullptr || to == nullptr || from == to) {
            report_diagnostic("%s -- bone %s does not join two joints of the skeleton\n", method, b.name.c_str());
            return false;
        }
        s.add_edge(b.name, b.from, b.to);
        // The new bone is the last one, at index count - 1; its flag is set here because add_edge
        // is not given it.
        s.inq_edge(static_cast<unsigned>(s.inq_no_edges() - 1))->set_valid(b.valid);
    }
    return true;
}

// An estimate array holds one value per bone, or none.
bool fits_bones(const VArray& a, int bones)
{
    // Empty arrays are accepted because a skeleton may be stored without an estimate.
    return a.is_empty() || (a.is_vector() && a.inq_no_elements() == bones);
}

} // namespace

// The last step of all three readers. It checks the finished skeleton and only then moves it into
// this one, so a refused read leaves the old contents in place. After success read_skeleton has
// been moved from.
bool Skeleton::adopt(Skeleton& read_skeleton, const char* method)
{
    const SkeletonScaleEstimate& e = read_skeleton.scale_estimate;
    const int bones = read_skeleton.inq_no_edges();
    // Proportions and shares are matched to bones by index, so a different count would assign them
    // to the wrong bones or leave some without a value.
    if (!fits_bones(e.props, bones) || !fits_bones(e.foreshortening, bones)) {
        report_diagnostic("%s -- the scale estimate does not hold one value per bone\n", method);
        return false;
    }
    for (const SkeletonVertex* v : read_skeleton.inq_vertices())
        if (!is_stored_point(v->inq_position())) {
            report_diagnostic("%s -- joint %s is not at a finite position\n", method, v->inq_name().c_str());
            return false;
        }
    // parameters is not stored but derived from props while reading, so it is checked here along
    // with the stored values.
    if (!is_stored_value(e.scale) || !is_stored_array(e.props) || !is_stored_array(e.foreshortening) ||
        !is_stored_array(e.parameters)) {
        report_diagnostic("%s -- the scale estimate holds a value that is not finite\n", method);
        return false;
    }
    *this = std::move(read_skeleton);
    return true;
}

// ---- XML ------------------------------------------------------------------------------------

VXmlNode Skeleton::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "skeleton");
    VXmlNode joints(doc, "skeleton_vertices");
    // The count is written for information; read_from_xml goes through the child nodes and does
    // not use it.
    joints.add_property("no_vertices", inq_no_vertices());
    for (const SkeletonVertex* v : inq_vertices())
        joints.add_child(v->write_to_xml(doc));
    node.add_child(joints);
    VXmlNode bones(doc, "skeleton_edges");
    bones.add_property("no_edges", inq_no_edges());
    for (const SkeletonEdge* b : inq_edges()) {
        VXmlNode bone = b->write_to_xml(doc);
        // The end names come from the joints themselves, so they match what the reader will look
        // up.
        bone.add_property("connect_from", b->inq_vertex1()->inq_name());
        bone.add_property("connect_to", b->inq_vertex2()->inq_name());
        bones.add_child(bone);
    }
    node.add_child(bones);
    // Must stay the third child, since the reader finds the estimate by its position after the
    // bones.
    scale_estimate.write_xml(node, doc);
    return node;
}

bool Skeleton::read_from_xml(const VXmlNode& node)
{
    const char* method = "Skeleton::read_from_xml";
    // The children are taken by position: joints, bones, then the estimate.
    const VXmlNode joints = node.inq_first_child();
    const VXmlNode bones = joints.is_null() ? VXmlNode() : joints.inq_next_sibling();
    if (joints.is_null() || bones.is_null()) {
        report_diagnostic("%s -- the skeleton node lacks its joints or bones\n", method);
        return false;
    }
    // Everything is built in a local skeleton, so an early return leaves this one untouched.
    Skeleton s;
    for (VXmlNode j = joints.inq_first_child(); !j.is_null(); j = j.inq_next_sibling()) {
        auto joint = std::make_unique<SkeletonVertex>();
        joint->read_from_xml(j);
        // Calls the graph base's own add_vertex and hands over ownership of the joint. Joints are
        // added in node order, which fixes their indices.
        s.VGraph::add_vertex(std::move(joint));
    }
    std::vector<StoredBone> stored;
    for (VXmlNode b = bones.inq_first_child(); !b.is_null(); b = b.inq_next_sibling()) {
        StoredBone bone;
        b.inq_prop_val("name", bone.name);
        b.inq_prop_val("valid", bone.valid);
        b.inq_prop_val("connect_from", bone.from);
        b.inq_prop_val("connect_to", bone.to);
        stored.push_back(bone);
    }
    if (!add_stored_bones(s, stored, method))
        return false;
    // When the third child is absent or has another name, the estimate is computed from the bones
    // just read. A skeleton without the standard bones then gets an empty estimate, which adopt
    // accepts.
    const VXmlNode estimate = bones.inq_next_sibling();
    if (!estimate.is_null() && estimate.inq_name() == "SkeletonScaleEstimate") {
        s.scale_estimate.read_xml(estimate);
    } else {
        SkeletonScaleEstimator estimator;
        s.scale_estimate = estimator.estimate(s);
    }
    return adopt(s, method);
}

// ---- VFile ------------------------------------------------------------------------------------

bool Skeleton::write(VFile& file) const
{
    // ok carries the first failure through the rest of the method: once it is false, the && chains
    // skip all further writes.
    bool ok = file.write(inq_no_vertices());
    for (const SkeletonVertex* v : inq_vertices())
        ok = ok && v->write(file);
    ok = ok && file.write(inq_no_edges());
    // The two end names go before the bone's own record.
    for (const SkeletonEdge* b : inq_edges())
        ok = ok && file.write(b->inq_vertex1()->inq_name()) && file.write(b->inq_vertex2()->inq_name()) &&
             b->write(file);
    return ok && scale_estimate.write(file);
}

bool Skeleton::read(VFile& file)
{
    const char* method = "Skeleton::read";
    Skeleton s;
    int joints = 0;
    // The count is read first, so the bytes left are those after it: with 3200 left, at most 3200
    // / 32 = 100 joints are accepted. A false count is refused here, before the loop starts.
    if (!file.read(joints) || joints < 0 || joints > file.inq_bytes_left() / min_file_joint_bytes) {
        report_diagnostic("%s -- the joint count does not fit the file\n", method);
        return false;
    }
    for (int k = 0; k < joints; ++k) {
        auto joint = std::make_unique<SkeletonVertex>();
        if (!joint->read(file)) {
            report_diagnostic("%s -- the file ends inside joint %d\n", method, k);
            return false;
        }
        s.VGraph::add_vertex(std::move(joint));
    }
    int bones = 0;
    // The same test for bones, now on what the joints have left: 160 bytes allow at most 10.
    if (!file.read(bones) || bones < 0 || bones > file.inq_bytes_left() / min_file_bone_bytes) {
        report_diagnostic("%s -- the bone count does not fit the file\n", method);
        return false;
    }
    std::vector<StoredBone> stored;
    for (int k = 0; k < bones; ++k) {
        StoredBone b;
        if (!file.read(b.from) || !file.read(b.to) || !file.read(b.name) || !file.read(b.valid)) {
            report_diagnostic("%s -- the file ends inside bone %d\n", method, k);
            return false;
        }
        stored.push_back(b);
    }
    // Bones are joined before the estimate is read, because adopt compares the estimate's arrays
    // with the number of bones.
    if (!add_stored_bones(s, stored, method))
        return false;
    if (!s.scale_estimate.read(file)) {
        report_diagnostic("%s -- the scale estimate cannot be read\n", method);
        return false;
    }
    return adopt(s, method);
}

// ---- stream ------------------------------------------------------------------------------------

void Skeleton::write(ZWStream& stream) const
{
    // The record order is that of the file form, with counts written as 32-bit integers.
    stream.write_int32(inq_no_vertices());
    for (const SkeletonVertex* v : inq_vertices())
        v->write(stream);
    stream.write_int32(inq_no_edges());
    for (const SkeletonEdge* b : inq_edges()) {
        b->inq_vertex1()->inq_name().write(stream);
        b->inq_vertex2()->inq_name().write(stream);
        b->write(stream);
    }
    // The scale is narrowed to a float in this form, so reading it back can give a slightly
    // different value than the file form does.
    scale_estimate.write_stream(stream);
}

bool Skeleton::read(ZRStream& stream)
{
    const char* method = "Skeleton::read";
    Skeleton s;
    // Counts come from outside: records are appended as they arrive, so a
    // false count cannot claim memory the stream does not back.
    std::int32_t joints = 0;
    if (!stream.read_int32(joints) || joints < 0) {
        report_diagnostic("%s -- no valid joint count\n", method);
        return false;
    }
    for (std::int32_t k = 0; k < joints; ++k) {
        auto joint = std::make_unique<SkeletonVertex>();
        // A false count ends here, at the first joint the stream cannot supply.
        if (!joint->read(stream)) {
            report_diagnostic("%s -- the stream ends inside joint %d\n", method, k);
            return false;
        }
        s.VGraph::add_vertex(std::move(joint));
    }
    std::int32_t bones = 0;
    if (!stream.read_int32(bones) || bones < 0) {
        report_diagnostic("%s -- no valid bone count\n", method);
        return false;
    }
    // Grows by one bone per record and reserves nothing from the count.
    std::vector<StoredBone> stored;
    for (std::int32_t k = 0; k < bones; ++k) {
        StoredBone b;
        b.from.read(stream);
        b.to.read(stream);
        b.name.read(stream);
        stream.read_bool(b.valid);
        // Checked after each bone, so the loop stops at the first incomplete record and that bone
        // is not kept.
        if (stream.inq_state() != ZRStream::STATE_OK) {
            report_diagnostic("%s -- the stream ends inside bone %d\n", method, k);
            return false;
        }
        stored.push_back(b);
    }
    if (!add_stored_bones(s, stored, method))
        return false;
    // The estimate is read straight into the local skeleton; a failure here drops that skeleton
    // along with its joints and bones.
    if (!s.scale_estimate.read_stream(stream)) {
        report_diagnostic("%s -- the scale estimate cannot be read\n", method);
        return false;
    }
    return adopt(s, method);
}

} // namespace BodySculpting

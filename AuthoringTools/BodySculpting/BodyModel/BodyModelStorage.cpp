// The body model's stored forms: an XML element, a big-endian stream record
// with the positioners' priors beside it, a VFile record, and the body-model
// stream file. Every reader builds a scratch model and takes it over only
// when the whole record read.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStream.h"
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"
#include "AuthoringTools/BodySculpting/BodyModel/StoredValues.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/DefaultCurveSets.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cstdint>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// A stored set count: the standard sets are the only sets a model holds.
bool fits_standard_sets(std::int64_t count, const char* method)
{
    // The readers index the rebuilt sets with the stored count, so this bound keeps that index in
    // range. Zero and counts below the standard pass; the sets beyond a short count stay as the
    // rebuild made them. The 64-bit parameter lets container sizes and 32-bit counts be compared
    // without wrapping.
    if (count < 0 || count > standard_curve_set_count()) {
        report_diagnostic("%s -- %lld curve sets stored; a body model holds at most %d\n", method,
                          static_cast<long long>(count), standard_curve_set_count());
        return false;
    }
    return true;
}

bool has_statistics(const BodyCurveSetComputeStats* statistics)
{
    // Null and empty statistics count alike: in both cases the readers skip the recomputation that
    // would follow the stored curves.
    return statistics != nullptr && !statistics->is_empty();
}

} // namespace

BodyModel::BodyModel(const VXmlNode& node, BodyCurveSetComputeStats* statistics, BodyModelProject* project_in,
                     bool rebuild)
    : BodyModel(project_in)
{
    // The result is dropped. Since read_xml changes members after its last check, a refused
    // element leaves the model as the delegated constructor made it.
    read_xml(node, statistics, rebuild);
}

void BodyModel::take_skeleton_and_sets(BodyModel& read)
{
    // The sets were built against the scratch model's skeleton, so the curves are relinked to this
    // model's bones last, once skeleton and sets are both in place. Afterwards the scratch model's
    // skeleton and sets are moved from and must not be used; its other members are still intact.
    skeleton = std::move(read.skeleton);
    set_curve_sets(std::move(read.curve_sets));
    relink_curve_bones();
}

// ---- XML ------------------------------------------------------------------------------------

VXmlNode BodyModel::write_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "body_model");
    // The skeleton must be the first child and the curve sets the second, because read_xml finds
    // these two by position. The later children are looked up by name and may be absent.
    node.add_child(skeleton.write_to_xml(doc));
    VXmlNode sets(doc, "curve_sets");
    // The reader does not use this number; it counts the child elements instead.
    sets.add_property("no_curve_sets", inq_no_curves());
    for (const auto& set : curve_sets)
        sets.add_child(set->write_to_xml(doc));
    node.add_child(sets);
    VXmlNode belly(doc, "belly_button");
    belly.add_property("", belly_button);
    node.add_child(belly);
    if (face)
        node.add_child(face->write_xml(doc));
    if (contours)
        node.add_child(contours->write_xml(doc));
    if (hands_feet)
        node.add_child(hands_feet->write_xml(doc));
    return node;
}

bool BodyModel::read_xml(const VXmlNode& node, BodyCurveSetComputeStats* statistics, bool rebuild)
{
    const char* method = "BodyModel::read_xml";
    BodyModel read(project);
    const VXmlNode skeleton_node = node.inq_first_child();
    if (skeleton_node.is_null() || !read.skeleton.read_from_xml(skeleton_node)) {
        report_diagnostic("%s -- the element holds no readable skeleton\n", method);
        return false;
    }
    // The nodes are gathered first so that their number can be checked before any set is built or
    // indexed.
    std::vector<VXmlNode> set_nodes;
    for (VXmlNode child = skeleton_node.inq_next_sibling().inq_first_child(); !child.is_null();
         child = child.inq_next_sibling())
        set_nodes.push_back(child);
    if (!fits_standard_sets(static_cast<std::int64_t>(set_nodes.size()), method))
        return false;
    if (!set_nodes.empty()) {
        // The rebuild has to come before the loop, since each stored element is read into a set
        // that already exists at the same index.
        read.rebuild_curve_sets(statistics);
        for (std::size_t i = 0; i < set_nodes.size(); ++i)
            if (!read.curve_sets[i]->read_from_xml(set_nodes[i], rebuild)) {
                report_diagnostic("%s -- curve set %d cannot be read\n", method, static_cast<int>(i));
                return false;
            }
        // Refitting waits until the last set is read and works on the scratch model, so this
        // model's curves are untouched if a later part of the element is refused.
        if (has_statistics(statistics))
            read.refit_curve_sets();
    }

    VPoint2D belly;
    const bool has_belly = node.has_child("belly_button");
    // A missing belly button is accepted and the current one stays; one that is present but
    // unreadable or not finite refuses the whole element.
    if (has_belly && (!node.inq_child("belly_button").inq_prop_val("", belly) || !is_stored_point(belly))) {
        report_diagnostic("%s -- the belly button cannot be read\n", method);
        return false;
    }
    std::unique_ptr<BodyModelFace> read_face;
    if (node.has_child("body_model_face")) {
        // The owner is this model, not the scratch one, because the face outlives the scratch
        // model when it is taken over.
        read_face = std::make_unique<BodyModelFace>(this);
        if (!read_face->read_xml(node.inq_child("body_model_face"))) {
            report_diagnostic("%s -- the face record cannot be read\n", method);
            return false;
        }
    }
    std::unique_ptr<BodyContours> read_contours;
    if (node.has_child("bulges")) {
        read_contours = std::make_unique<BodyContours>();
        if (!read_contours->read_xml(node.inq_child("bulges"))) {
            report_diagnostic("%s -- the bulge contours cannot be read\n", method);
            return false;
        }
    }
    std::unique_ptr<HandsFeet> read_hands_feet;
    if (node.has_child("hands_feet")) {
        // Reading works on a copy of the present hands and feet, so a failure halfway cannot leave
        // the model's own ones partly overwritten.
        read_hands_feet = hands_feet ? std::make_unique<HandsFeet>(*hands_feet) : std::make_unique<HandsFeet>();
        if (!read_hands_feet->read_xml(node.inq_child("hands_feet"))) {
            report_diagnostic("%s -- the hands and feet cannot be read\n", method);
            return false;
        }
    }

    // Everything read: the model takes it over.
    take_skeleton_and_sets(read);
    if (has_belly)
        belly_button = belly;
    // This must follow the skeleton's takeover, as a missing face record is made good from the new
    // skeleton. An existing face then gets a new box but keeps its points, yaw and gender; with no
    // face at all, one is created.
    if (read_face)
        face = std::move(read_face);
    else if (face)
        face->set_from_skeleton(skeleton);
    else
        face = std::make_unique<BodyModelFace>(skeleton, this);
    // Contours and hands and feet have no such substitute: if the element lacks them, the model
    // keeps what it has.
    if (read_contours)
        contours = std::move(read_contours);
    if (read_hands_feet)
        hands_feet = std::move(read_hands_feet);
    return true;
}

// ---- stream -----------------------------------------------------------------------------------

void BodyModel::write_stream(ZWStream& stream) const
{
    // The record covers skeleton, sets, belly button and priorities. Face, contours and hands and
    // feet are not part of it, and read_stream leaves them alone.
    skeleton.write(stream);
    stream.write_int32(inq_no_curves());
    for (const auto& set : curve_sets)
        set->write(stream);
    // Coordinates are narrowed to 32-bit floats, so 0.1 reads back as about 0.100000001.
    stream.write_float(static_cast<float>(belly_button.x));
    stream.write_float(static_cast<float>(belly_button.y));
    stream.write_bool(belly_button.valid);
    stream.write_int32(static_cast<std::int32_t>(curve_priorities.size()));
    for (const std::int32_t p : curve_priorities)
        stream.write_int32(p);
}

bool BodyModel::read_stream(ZRStream& stream)
{
    const char* method = "BodyModel::read_stream";
    BodyModel read(project);
    if (!read.skeleton.read(stream)) {
        report_diagnostic("%s -- the skeleton cannot be read\n", method);
        return false;
    }
    std::int32_t n = 0;
    if (!stream.read_int32(n) || !fits_standard_sets(n, method))
        return false;
    if (n > 0) {
        // No statistics are passed, because the loop below fills the sets from their stored
        // records.
        read.rebuild_curve_sets(nullptr);
        for (std::int32_t i = 0; i < n; ++i)
            if (!read.curve_sets[static_cast<std::size_t>(i)]->read(stream)) {
                report_diagnostic("%s -- curve set %d cannot be read\n", method, i);
                return false;
            }
    }
    float x = 0.0f;
    float y = 0.0f;
    bool placed = false;
    std::int32_t m = 0;
    if (!stream.read_float(x) || !stream.read_float(y) || !stream.read_bool(placed) || !stream.read_int32(m)) {
        report_diagnostic("%s -- the stream ends inside the belly button or the priority count\n", method);
        return false;
    }
    if (!is_stored_value(x) || !is_stored_value(y)) {
        report_diagnostic("%s -- the belly button is not at a finite position\n", method);
        return false;
    }
    // Four bytes per priority: a count the data cannot hold is refused before
    // anything is allocated.
    const std::int64_t known = known_bytes_left(stream);
    // With 400 bytes known to be left, a count of 1000 needs 4000 and is refused. A negative known
    // means the length cannot be told, and the loop then relies on its own read failing at the
    // end. The product is taken in 64 bits because four times a large 32-bit count would overflow.
    if (m < 0 || (known >= 0 && static_cast<std::int64_t>(m) * 4 > known)) {
        report_diagnostic("%s -- %d curve priorities do not fit the data\n", method, m);
        return false;
    }
    // No space is reserved from the count, so with an unknown length the vector grows just as far
    // as values really arrive.
    std::vector<std::int32_t> priorities;
    for (std::int32_t k = 0; k < m; ++k) {
        std::int32_t p = 0;
        if (!stream.read_int32(p)) {
            report_diagnostic("%s -- the stream ends inside the curve priorities\n", method);
            return false;
        }
        priorities.push_back(p);
    }

    take_skeleton_and_sets(read);
    belly_button = VPoint2D(x, y);
    // The assignment above replaces the whole point, flag included, so the stored flag has to be
    // set after it.
    belly_button.valid = placed;
    curve_priorities = std::move(priorities);
    return true;
}

void BodyModel::write_positioner_models(ZWStream& stream) const
{
    write_positioner_priors(stream, inq_curve_sets());
}

bool BodyModel::read_positioner_models(ZRStream& stream)
{
    if (!read_positioner_priors(stream, inq_curve_sets(), "BodyModel::read_positioner_models"))
        return false;
    // Reached only after the priors have been read. Updating the positioners recomputes the curves
    // as well, so the helper puts the present curves back afterwards.
    update_positioners_keeping_curves();
    return true;
}

void BodyModel::update_positioners_keeping_curves()
{
    ZByteBuffer stored;
    {
        // The inner scope ends the writer before the buffer is read back.
        ZWMemory out(&stored);
        for (const auto& set : curve_sets)
            set->write(out);
    }
    // The curves must be saved before this call, which replaces them with recomputed ones.
    update_curves(true);
    // The same sets read back their own record: it cannot fail but by a fault, which
    // leaves the recomputed curves.
    ZRMemory in(&stored);
    // The buffer holds no set count, so the sets must be read in the order they were written, and
    // the update in between must not change their number or order.
    for (const auto& set : curve_sets)
        if (!set->read(in)) {
            report_diagnostic("BodyModel::update_positioners_keeping_curves -- the curves as read cannot be restored\n");
            return;
        }
}

// ---- VFile --------------------------------------------------------------------------------------

bool BodyModel::write_binary(VFile& file) const
{
    bool ok = skeleton.write(file) && file.write(inq_no_curves());
    // Once a write has failed, the short circuit skips the remaining sets and the failure is
    // returned. This record ends after the sets, without belly button or priorities.
    for (const auto& set : curve_sets)
        ok = ok && set->write(file);
    return ok;
}

bool BodyModel::read_binary(VFile& file, BodyCurveSetComputeStats* statistics, bool rebuild)
{
    const char* method = "BodyModel::read_binary";
    BodyModel read(project);
    if (!read.skeleton.read(file)) {
        report_diagnostic("%s -- the skeleton cannot be read\n", method);
        return false;
    }
    int n = 0;
    if (!file.read(n)) {
        report_diagnostic("%s -- the file ends before the curve set count\n", method);
        return false;
    }
    if (!fits_standard_sets(n, method))
        return false;
    if (n > 0) {
        read.rebuild_curve_sets(statistics);
        for (int i = 0; i < n; ++i)
            if (!read.curve_sets[static_cast<std::size_t>(i)]->read(file, rebuild)) {
                report_diagnostic("%s -- curve set %d cannot be read\n", method, i);
                return false;
            }
        // With usable statistics the curves are recomputed after the last set is read, still on
        // the scratch model; otherwise they stay as stored.
        if (has_statistics(statistics))
            read.update_all_curves();
    }
    // The belly button, priorities and face are not in this record and keep their present values.
    take_skeleton_and_sets(read);
    return true;
}

// ---- body-model stream files --------------------------------------------------------------------

bool BodyModel::load_stream_file(const VString& path)
{
    const char* method = "BodyModel::load_stream_file";
    BodyModel read(project);
    BodyModelStreamRead reader(read);
    // Starts as a failure, so success has to be reported by the reader itself.
    int result = ZBOFStreamReader::RESULT_STREAM_FAILED;
    // Opening, reading and closing share one handler: an exception from any of them returns before
    // this model is touched.
    try {
        ZRFile file;
        file.open(path.to_z_path());
        result = reader.read(file, true);
        file.close();
    } catch (const ZException& e) {
        report_diagnostic("%s -- %s\n", method, e.what());
        return false;
    }
    if (result != ZBOFStreamReader::RESULT_OK) {
        report_diagnostic("%s -- the file is not a complete body-model stream (result %d)\n", method, result);
        return false;
    }
    // A stream can be complete and still contain no model; without this test the empty scratch
    // model would replace the present one.
    if (reader.inq_no_models_read() == 0) {
        report_diagnostic("%s -- the file holds no body model\n", method);
        return false;
    }
    take_skeleton_and_sets(read);
    // Still valid after the takeover, which moves just the skeleton and the sets out of the
    // scratch model.
    belly_button = read.belly_button;
    curve_priorities = std::move(read.curve_priorities);
    return true;
}

bool BodyModel::save_stream_file(const VString& path) const
{
    // The stream is made in memory first, so that a model that cannot be
    // written never replaces the file there.
    ZByteBuffer bytes;
    ZWMemory memory(&bytes);
    BodyModelStreamWrite writer(*this);
    writer.write(memory);
    // Write failures show up in the stream's error state, so one test after the whole model is
    // written covers them, and it must come before the file is touched.
    if (memory.inq_error_state() != 0) {
        report_diagnostic("BodyModel::save_stream_file -- the model could not be written\n");
        return false;
    }
    try {
        // Reports failure by exception, which is turned into the false that callers of this method
        // expect.
        save_buffer(path.to_z_path(), bytes);
    } catch (const ZException& e) {
        report_diagnostic("BodyModel::save_stream_file -- %s\n", e.what());
        return false;
    }
    return true;
}

} // namespace BodySculpting

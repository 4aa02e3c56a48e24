/*
 * Turns slider values, reshaped bodies and per-person edit vectors into payload bytes and back.
 * Both payload readers count the bytes still left, test each count and length against that number
 * before using it, and fail through a local lambda that empties the outputs. A body travels as a
 * length-prefixed record made by body_record; read_body rebuilds a model from such a record on top
 * of the project's original, and same_body compares two models by their records. A payload must be
 * used up exactly, so the writers and readers here have to change together.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneShapeSliderPacket.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <set>

using BodySculpting::BodyModel;
using OrvixVisionLib::report_diagnostic;

namespace {

// The smallest entry: a name length, a one-byte name and the value.
constexpr int64_t smallest_entry = 4 + 1 + 8;
// The smallest body: the person number, the record's length and one byte of record.
constexpr int64_t smallest_body = 4 + 4 + 1;

// Sends the 64 bits as two words, high word first, whatever the host's own word order. For example
// 1.0 has the bits 0x3FF0000000000000 and goes out as 0x3FF00000, then 0.
void write_double(ZWStream& out, double value)
{
    // memcpy copies the bit pattern without a numeric conversion; reading the double through an
    // integer pointer would break the aliasing rules.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.write_uint32(static_cast<uint32_t>(bits >> 32));
    out.write_uint32(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
}

// Joins the two words write_double sent. On a short stream it returns false and leaves `value` as
// it was. Any bit pattern is accepted, NaN and infinity too, so the callers test the result with
// isfinite.
bool read_double(ZRStream& in, double& value)
{
    uint32_t high = 0, low = 0;
    if (!in.read_uint32(high) || !in.read_uint32(low))
        return false;
    const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// The body's record: the model in the body-model packet's stream form, then every curve
// set's working prior in the Gaussian's stream form, as the priors' packet keeps them (a
// curve drag leaves its shape in the prior's mean, which the sliders start from).
ZByteBuffer body_record(const BodyModel& model)
{
    ZByteBuffer record;
    {
        // The writer has its own scope, so it is gone before the record it writes into is
        // returned.
        ZWMemory memory(&record);
        model.write_stream(memory);
        // This loop writes neither a name nor a count of the sets. The priors are matched by the
        // order of inq_curve_sets, which read_body passes to read_positioner_priors.
        for (const BodySculpting::BodyCurveSet* set : model.inq_curve_sets())
            set->inq_positioner()->inq_gaussian().Write(memory);
    }
    return record;
}

// The person's body from its record: a copy of the original model (null: an empty model)
// that takes the record's skeleton, curves, belly button, priorities and curve priors; the
// priors' reference copies stay the original's. Null when the record does not read
// whole; `why` then says what went wrong.
std::shared_ptr<BodyModel> read_body(ZByteBuffer& record, const BodyModel* original,
                                     BodySculpting::BodyModelProject* project, std::string& why)
{
    // Everything is read into this new model, so a record that fails half way is dropped together
    // with it and the project's original stays as it is.
    auto model = original != nullptr ? std::make_shared<BodyModel>(*original, project)
                                     : std::make_shared<BodyModel>(project);
    ZRMemory in(&record);
    // A std::exception from either read becomes a refusal with its text in `why`, the same outcome
    // for the caller as a plain false.
    try {
        if (!model->read_stream(in)) {
            why = "does not read as a body model";
            return nullptr;
        }
        // The priors come second in the record and are checked against the curve sets of the model
        // just read, so this cannot move before read_stream.
        if (!BodySculpting::read_positioner_priors(in, model->inq_curve_sets(), "TorvaneShapeSliderPacket::read")) {
            why = "has curve priors that do not fit its curves";
            return nullptr;
        }
    } catch (const std::exception& e) {
        why = std::string("does not read as a body model (") + e.what() + ")";
        return nullptr;
    }
    // The record's length was given separately from its contents, so the two must agree: if the
    // model and priors take 480 bytes of a 500-byte record, the 20 left over refuse it.
    if (const int64_t left = known_bytes_left(in); left != 0) {
        why = "holds " + std::to_string(left) + " bytes after its body model";
        return nullptr;
    }
    for (BodySculpting::BodyCurve* curve : model->collect_curves())
        curve->refresh_frame();
    // The record holds no face box: it follows the record's head joints, as the edits that
    // made this body left it (a body warp places the head joints from the face box, and the
    // original's box would pull them back to where the original has them).
    if (BodySculpting::BodyModelFace* face = model->inq_face())
        face->set_from_skeleton(model->inq_skeleton());
    // Sets are paired with the original's by position, set i with set i.
    const std::vector<BodySculpting::BodyCurveSet*> own = model->inq_curve_sets();
    const std::vector<BodySculpting::BodyCurveSet*> theirs =
        original != nullptr ? original->inq_curve_sets() : std::vector<BodySculpting::BodyCurveSet*>();
    for (std::size_t i = 0; i < own.size(); ++i) {
        BodySculpting::BodyCurveSetPositioner* positioner = own[i]->inq_positioner();
        // A set with no counterpart in the original gets a default Gaussian here; the dimension
        // test below then decides whether it is used.
        const OrvixVisionLib::VProbModelMVarGauss reference =
            i < theirs.size() ? theirs[i]->inq_positioner()->inq_original_gaussian() : OrvixVisionLib::VProbModelMVarGauss();
        if (positioner->is_set_up() && reference.inq_no_dims() == positioner->inq_gaussian().inq_no_dims()) {
            // The order matters: the working prior is copied aside by value, the reference is set
            // and stored as the original, then the working prior is put back. Without the last
            // step the sliders would start from the reference shape and the drag would be lost.
            const OrvixVisionLib::VProbModelMVarGauss working = positioner->inq_gaussian();
            positioner->set_gaussian(reference);
            positioner->store_original();
            positioner->set_gaussian(working);
        }
        // The points placed on the curves hold them as they held them when written.
        positioner->rebuild_constraints();
    }
    return model;
}

} // namespace

// The caller must keep to what `read` accepts: names of 1 to 255 bytes, finite values, and person
// numbers that are not negative and occur once. Each base needs a model, since it is dereferenced.
void TorvaneShapeSliderPacket::write(ZWStream& out, const std::vector<ShapeSliderEntry>& entries,
                                     const std::vector<ShapeBaseEntry>& bases)
{
    out.write_int32(bases.empty() ? version : version_with_bodies);
    out.write_int32(static_cast<int32_t>(entries.size()));
    // With a single slider named "ab" and no bodies the payload is 8 bytes of version and count, 4
    // of name length, 2 of name and 8 of value, 22 in all.
    for (const ShapeSliderEntry& e : entries) {
        out.write_int32(static_cast<int32_t>(e.name.size()));
        out.write(e.name.data(), static_cast<int>(e.name.size()));
        write_double(out, e.value);
    }
    // A version 1 payload ends here, without even a zero count of bodies; the reader looks for
    // that count only in version 2.
    if (bases.empty())
        return;
    out.write_int32(static_cast<int32_t>(bases.size()));
    for (const ShapeBaseEntry& b : bases) {
        // The record is made first: its length goes before it.
        const ZByteBuffer record = body_record(*b.model);
        out.write_int32(b.person);
        out.write_int32(record.size);
        out.write(record.data, record.size);
    }
}

// With a null project the number of people is 0, so each body is still read and checked, then
// reported as belonging to nobody and skipped. The local `bases` therefore stays empty.
bool TorvaneShapeSliderPacket::read(ZRStream& in, int64_t length, std::vector<ShapeSliderEntry>& entries,
                                    std::string& error)
{
    std::vector<ShapeBaseEntry> bases;
    return read(in, length, nullptr, entries, bases, error);
}

// Goes through the payload once, front to back, and stops at the first fault. The outputs are
// cleared at the start, so earlier contents never mix with new ones; on success `error` is left
// untouched.
bool TorvaneShapeSliderPacket::read(ZRStream& in, int64_t length, BodySculpting::BodyModelProject* project,
                                    std::vector<ShapeSliderEntry>& entries, std::vector<ShapeBaseEntry>& bases,
                                    std::string& error)
{
    entries.clear();
    bases.clear();
    // Returns false itself, so that every failure is a single return statement and none can leave
    // half-filled outputs behind.
    auto refuse = [&entries, &bases, &error](const std::string& why) {
        entries.clear();
        bases.clear();
        error = why;
        return false;
    };
    int32_t read_version = 0;
    int32_t count = 0;
    if (length < 8 || !in.read_int32(read_version) || !in.read_int32(count))
        return refuse("the payload ends before its count");
    if (read_version != version && read_version != version_with_bodies)
        return refuse("slider values of version " + std::to_string(read_version) + " are not known");
    int64_t left = length - 8;
    // Dividing instead of multiplying avoids overflow, and the test limits the reserve below. A
    // length of 34 leaves 26 bytes, room for at most 26 / 13 = 2 sliders.
    if (count < 0 || count > left / smallest_entry)
        return refuse("a count of " + std::to_string(count) + " sliders is more than the payload holds");
    entries.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t name_length = 0;
        if (left < 4 || !in.read_int32(name_length))
            return refuse("the payload ends inside slider " + std::to_string(i));
        left -= 4;
        // The name and the 8-byte value after it are tested together: with 20 bytes left, a name
        // may have up to 12. The upper limit is tested first, which keeps the sum small.
        if (name_length < 1 || name_length > longest_name || name_length + 8 > left)
            return refuse("slider " + std::to_string(i) + " has a name length of " + std::to_string(name_length));
        ShapeSliderEntry e;
        e.name.resize(static_cast<std::size_t>(name_length));
        if (!in.read(e.name.data(), name_length) || !read_double(in, e.value))
            return refuse("the payload ends inside slider " + std::to_string(i));
        left -= name_length + 8;
        // Infinities are refused here as well as NaN.
        if (!std::isfinite(e.value))
            return refuse("slider \"" + e.name + "\" has a value that is not a number");
        entries.push_back(std::move(e));
    }

    if (read_version == version_with_bodies) {
        int32_t bodies = 0;
        if (left < 4 || !in.read_int32(bodies))
            return refuse("the payload ends before its count of bodies");
        left -= 4;
        if (bodies < 0 || bodies > left / smallest_body)
            return refuse("a count of " + std::to_string(bodies) + " bodies is more than the payload holds");
        const int people = project != nullptr ? project->inq_no_body_models() : 0;
        std::set<int32_t> seen;
        for (int32_t i = 0; i < bodies; ++i) {
            int32_t person = -1;
            int32_t record_length = 0;
            if (left < 8 || !in.read_int32(person) || !in.read_int32(record_length))
                return refuse("the payload ends inside body " + std::to_string(i));
            left -= 8;
            if (person < 0)
                return refuse("body " + std::to_string(i) + " has the person number " + std::to_string(person));
            // The number is noted before it is known whether the project has that person, so a
            // repeated unknown person is refused too.
            if (!seen.insert(person).second)
                return refuse("the body of person " + std::to_string(person) + " is given twice");
            // `left` rests on the length the caller passed, while this asks the stream itself; a
            // negative answer is taken as not known. Both limits are applied before the buffer is
            // allocated, so an oversized length costs no memory.
            const int64_t in_stream = known_bytes_left(in);
            if (record_length < 1 || record_length > left || (in_stream >= 0 && record_length > in_stream))
                return refuse("the body of person " + std::to_string(person) + " has a length of " +
                              std::to_string(record_length) + " bytes");
            ZByteBuffer record(record_length);
            if (!in.read(record.data, record_length))
                return refuse("the payload ends inside the body of person " + std::to_string(person));
            left -= record_length;
            const bool known = person < people;
            const BodyModel* original = known ? project->inq_body_model(static_cast<unsigned>(person)) : nullptr;
            std::string why;
            std::shared_ptr<BodyModel> model = read_body(record, original, project, why);
            if (!model)
                return refuse("the body of person " + std::to_string(person) + " " + why);
            // The record has been read by now, so a damaged one refuses the whole payload even for
            // a person the project lacks. One that reads whole is only skipped, and the loop goes
            // on with the next body.
            if (!known) {
                report_diagnostic("TorvaneShapeSliderPacket::read -- the project has no person %d: its body is "
                                  "ignored\n",
                                  static_cast<int>(person));
                continue;
            }
            bases.push_back({person, std::move(model)});
        }
    }
    if (left != 0)
        return refuse("the payload holds " + std::to_string(left) + " bytes after " +
                      (read_version == version ? "the last slider" : "the last body"));
    return true;
}

// Each entry needs at least one row, finite values and a person number that is not negative and
// not repeated, or read_tools_edits refuses the payload. One person with 3 rows takes 8 + 8 + 24 =
// 40 bytes.
void TorvaneShapeSliderPacket::write_tools_edits(ZWStream& out, const std::vector<ToolsEditsEntry>& entries)
{
    out.write_int32(tools_edits_version);
    out.write_int32(static_cast<int32_t>(entries.size()));
    for (const ToolsEditsEntry& e : entries) {
        out.write_int32(e.person);
        out.write_int32(static_cast<int32_t>(e.change.size()));
        for (double v : e.change)
            write_double(out, v);
    }
}

bool TorvaneShapeSliderPacket::read_tools_edits(ZRStream& in, int64_t length, std::vector<ToolsEditsEntry>& entries,
                                                std::string& error)
{
    entries.clear();
    auto refuse = [&entries, &error](const std::string& why) {
        entries.clear();
        error = why;
        return false;
    };
    // The smallest entry: the person number, the row count and one row.
    constexpr int64_t smallest_edit = 4 + 4 + 8;
    int32_t read_version = 0;
    int32_t count = 0;
    if (length < 8 || !in.read_int32(read_version) || !in.read_int32(count))
        return refuse("the payload ends before its count");
    if (read_version != tools_edits_version)
        return refuse("tools edits of version " + std::to_string(read_version) + " are not known");
    int64_t left = length - 8;
    // An entry takes at least 16 bytes, so a length of 40 leaves 32 and allows a count of at most
    // 2.
    if (count < 0 || count > left / smallest_edit)
        return refuse("a count of " + std::to_string(count) + " edits is more than the payload holds");
    entries.reserve(static_cast<std::size_t>(count));
    std::set<int32_t> seen;
    for (int32_t i = 0; i < count; ++i) {
        int32_t person = -1;
        int32_t rows = 0;
        if (left < 8 || !in.read_int32(person) || !in.read_int32(rows))
            return refuse("the payload ends inside edit " + std::to_string(i));
        left -= 8;
        if (person < 0)
            return refuse("edit " + std::to_string(i) + " has the person number " + std::to_string(person));
        if (!seen.insert(person).second)
            return refuse("the edits of person " + std::to_string(person) + " are given twice");
        // Tested before the resize, so the vector cannot outgrow the payload: with 24 bytes left,
        // 3 rows pass and 4 do not.
        if (rows < 1 || rows > left / 8)
            return refuse("the edits of person " + std::to_string(person) + " have " + std::to_string(rows) +
                          " rows, more than the payload holds");
        ToolsEditsEntry e;
        e.person = person;
        e.change.resize(static_cast<std::size_t>(rows));
        for (double& v : e.change) {
            if (!read_double(in, v))
                return refuse("the payload ends inside the edits of person " + std::to_string(person));
            if (!std::isfinite(v))
                return refuse("the edits of person " + std::to_string(person) + " hold a value that is not a number");
        }
        // Widened before multiplying, because 268435456 rows times 8 would already overflow 32
        // bits.
        left -= int64_t(rows) * 8;
        entries.push_back(std::move(e));
    }
    if (left != 0)
        return refuse("the payload holds " + std::to_string(left) + " bytes after the last edit");
    return true;
}

// Writes both bodies out in full and compares the bytes, so parts the record does not hold, such
// as the skin, make no difference. The size test comes first to keep memcmp within both buffers.
bool TorvaneShapeSliderPacket::same_body(const BodyModel& a, const BodyModel& b)
{
    const ZByteBuffer x = body_record(a);
    const ZByteBuffer y = body_record(b);
    return x.size == y.size && (x.size == 0 || std::memcmp(x.data, y.data, static_cast<std::size_t>(x.size)) == 0);
}

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZRStream;
class ZWStream;

namespace BodySculpting {
class BodyModel;
class BodyModelProject;
} // namespace BodySculpting

// The shape section's state as a project file keeps it: a versioned payload of slider
// names and values, followed in version 2 by the shape bases that joint or curve drags or
// the tools section's edits changed (and, in a payload of its own, the tools section's
// edits on their own: write_tools_edits).
// Big-endian, as every packet stream:
//   int32 version (1 without dragged bodies, 2 with them)
//   int32 count
//   count times: int32 byte length of the name (1 ... 255), the name in UTF-8 (no zero
//   byte), the value as an IEEE double (its 64 bits, high word first).
//   Version 2 only:
//   int32 number of dragged bodies
//   that many times: int32 person number (0 the first person), int32 byte length of the
//   body's record, the record: the body model in the stream form the project's body-model
//   packet keeps every model in (BodyModel::write_stream), then each curve set's working
//   prior in the Gaussian's stream form, as the project's priors packet keeps priors.
// Names travel instead of positions so that a slider added or dropped later does not
// shift the others; a reader ignores names it does not know.
struct ShapeSliderEntry
{
    std::string name;
    double value = 0.0;
};

// One person's dragged body (the body the sliders start from).
struct ShapeBaseEntry
{
    int person = -1;
    std::shared_ptr<BodySculpting::BodyModel> model;
};

// One person's edits made in the warp tools section so far, as one change of the body-model
// vector (the body as it lies, each set's placed points taken into its prior).
struct ToolsEditsEntry
{
    int person = -1;
    std::vector<double> change;
};

class TorvaneShapeSliderPacket
{
public:
    static constexpr int32_t version = 1;
    static constexpr int32_t version_with_bodies = 2;
    static constexpr int32_t longest_name = 255;

    // Version 1 when there are no bodies, so that a project without drags reads as before.
    static void write(ZWStream& out, const std::vector<ShapeSliderEntry>& entries,
                      const std::vector<ShapeBaseEntry>& bases = {});
    // Reads a payload of `length` bytes (the packet's length). False, with the reason in
    // `error`, for an unknown version, a count, person number or length the payload
    // cannot hold, a value that is not a finite number, a body record that does not read
    // whole, a person given twice or a payload that ends early; `entries` and `bases` are
    // then left empty.
    //
    // A body starts as a copy of that person's original model in `project` (its face,
    // skin and photometric records, which the record does not hold, and its curve priors'
    // reference copies), then takes the record's skeleton, curves and curve priors. A body
    // of a person the project does not have is read, reported and left out of `bases`.
    static bool read(ZRStream& in, int64_t length, BodySculpting::BodyModelProject* project,
                     std::vector<ShapeSliderEntry>& entries, std::vector<ShapeBaseEntry>& bases, std::string& error);
    // The same without a project: every body is checked and left out.
    static bool read(ZRStream& in, int64_t length, std::vector<ShapeSliderEntry>& entries, std::string& error);
    // The tools section's edits kept apart from the shape bases (which hold them too), so
    // that the unreshaped body shows them after reopening. A payload of its own, after the
    // slider values' (whose reading starts the shape section afresh):
    //   int32 version (1)
    //   int32 count
    //   count times: int32 person number, int32 number of rows n (at least 1), n IEEE
    //   doubles (high word first).
    static constexpr int32_t tools_edits_version = 1;
    static void write_tools_edits(ZWStream& out, const std::vector<ToolsEditsEntry>& entries);
    // False, with the reason, for an unknown version, a count, person number or row count
    // the payload cannot hold, a person given twice, a value that is not a finite number,
    // or bytes after the last entry; `entries` is then left empty. Every size is checked
    // against the payload before anything is allocated.
    static bool read_tools_edits(ZRStream& in, int64_t length, std::vector<ToolsEditsEntry>& entries,
                                 std::string& error);
    // True when both bodies have the same record, that is read back as the same body.
    static bool same_body(const BodySculpting::BodyModel& a, const BodySculpting::BodyModel& b);
};

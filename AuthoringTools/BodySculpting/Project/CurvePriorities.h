#pragma once

#include "Vision/OrvixVisionLib/Containers/VPriority.h"

#include <cstdint>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VFile;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModelProject;

// The depth order of every bone of every person of a project, back to
// front: item 15 × person + bone, the first item the rearmost. An empty list
// means no order has been set yet; the queries then build the default, in
// which each person's spine lies behind everything else. Each person's share
// of the order, renumbered 0 ... 14, is handed to that person's body model.
class CurvePriorities
{
public:
    explicit CurvePriorities(BodyModelProject* project_in = nullptr);
    // The list of the other record, bound to the given project.
    CurvePriorities(const CurvePriorities& other, BodyModelProject* project_in);
    CurvePriorities(const CurvePriorities& other) = default;
    // Takes the other's list; the project stays.
    CurvePriorities& operator=(const CurvePriorities& other);

    BodyModelProject* inq_project() const { return project; }
    void set_project(BodyModelProject* p) { project = p; }
    const OrvixVisionLib::VPriority& inq_priority_list() const { return priorities; }
    bool is_empty() const { return priorities.inq_size() == 0; }
    // More than three items: an order has been set for at least one person.
    bool has_more_than_three_items() const { return priorities.inq_size() > 3; }

    // An empty list becomes 0 ... 15 N - 1 for the project's N original
    // models with every person's spine moved to the rear (the last person's
    // first); then, in every case, the lists are distributed.
    void build_default();
    // The whole list (the default first when it is empty).
    std::vector<int> inq_priorities();
    // The person's items 15 p ... 15 p + 14 in list order, renumbered 0 ... 14
    // (the default first when the list is empty).
    std::vector<int> inq_person_priorities(unsigned person);
    // Every original model i, then every target model i, takes person i's
    // priorities as its curve-priority list.
    void distribute();
    // As distribute, but a model that already holds its own list (read from a project
    // file) keeps it: the order a person had when the document was saved decides which
    // warp lines its torso gets and how its curves are coloured. Nothing changes when
    // every model has one.
    void distribute_where_missing();
    // Replaces the list, moves folded limbs next to their partners and
    // distributes. With upper_limbs false a lower arm or leg folded at its
    // first joint takes the place of its upper limb; with it true an upper
    // limb folded at its second joint takes the place of its lower limb.
    void set_priorities(const std::vector<int>& list, bool upper_limbs);
    // Every item's bone becomes its left-right twin (the person stays).
    void mirror();

    // The list's stream form (project packet 0x1380): a count and the items,
    // big-endian. A negative count, a count whose items would not fit in
    // payload_bytes (when not negative) or a record that ends early fails
    // and leaves the list as it was.
    void write_stream(ZWStream& stream) const;
    bool read_stream(ZRStream& stream, std::int64_t payload_bytes = -1);
    // The node "priorities" with the integer-vector property "indices".
    OrvixVisionLib::VXmlNode write_to_xml() const;
    // The binary file form: the count and the items.
    bool write_file(OrvixVisionLib::VFile& file) const;
    // Both readers replace the list only when the whole record was read, then
    // apply the folded-limb adjustment and distribute.
    bool read_from_xml(const OrvixVisionLib::VXmlNode& node, bool upper_limbs = false);
    bool read_file(OrvixVisionLib::VFile& file, bool upper_limbs = false);

private:
    // Moves folded limbs next to their partners (see set_priorities).
    void adjust_folded_limbs(bool upper_limbs);

    OrvixVisionLib::VPriority priorities;
    BodyModelProject* project = nullptr;
};

} // namespace BodySculpting

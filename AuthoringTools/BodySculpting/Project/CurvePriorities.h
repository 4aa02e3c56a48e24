#pragma once

#include "Vision/OrvixVisionLib/Containers/VPriority.h"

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

    BodyModelProject* inq_project() const { return project; }
    void set_project(BodyModelProject* p) { project = p; }
    const OrvixVisionLib::VPriority& inq_priority_list() const { return priorities; }
    bool is_empty() const { return priorities.inq_size() == 0; }

    void build_default();
    std::vector<int> inq_priorities();
    std::vector<int> inq_person_priorities(unsigned person);
    void distribute();
    void set_priorities(const std::vector<int>& list, bool upper_limbs);

    // The list's stream form (project packet 0x1380): a count and the items.
    void write_stream(ZWStream& stream) const;
    bool read_stream(ZRStream& stream);

private:
    OrvixVisionLib::VPriority priorities;
    BodyModelProject* project = nullptr;
};

} // namespace BodySculpting

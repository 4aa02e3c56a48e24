/*
 * Maintains one back-to-front order over the bones of all people and hands each body model its own
 * slice. Setting a list, or reading one from XML or a VFile, runs through set_priorities(), which
 * replaces the order, shifts folded limbs and then distributes. The stream reader and mirror()
 * change just the stored list, so the models see the result after the next distribute(). Queries
 * on an empty list first build the default, which also writes to the models.
 */
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"
#include "Utility/Streams/ZRStream.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cstdint>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Item numbers split by this value: item 19 is bone 4 of person 1 (19 / 15 = 1, 19 % 15 = 4).
constexpr int bones_per_person = 15;

// Without a project the count is 0, so loops over the people simply do not run.
int original_model_count(const BodyModelProject* project)
{
    return project ? project->inq_no_body_models() : 0;
}

} // namespace

CurvePriorities::CurvePriorities(BodyModelProject* project_in)
    : project(project_in)
{
}

CurvePriorities::CurvePriorities(const CurvePriorities& other, BodyModelProject* project_in)
    : priorities(other.priorities)
    , project(project_in)
{
}

CurvePriorities& CurvePriorities::operator=(const CurvePriorities& other)
{
    priorities = other.priorities;
    return *this;
}

void CurvePriorities::build_default()
{
    // The default is built only over an empty list, so people added after an
    // order was set keep that order until a new one is set.
    if (priorities.inq_size() == 0) {
        const int people = original_model_count(project);
        priorities.init(bones_per_person * people);
        // Each spine sent to the list's front pushes the earlier ones back by one. With two people
        // and spine index s the list therefore starts 15 + s, s.
        for (int i = 0; i < people; ++i) {
            const int spine = project->inq_body_model(static_cast<unsigned>(i))->inq_skeleton().inq_edge_index("spine");
            if (spine >= 0)
                priorities.send_to_front(bones_per_person * i + spine);
        }
    }
    // The list has to be filled before this call: distribute() asks inq_person_priorities() for
    // each share, and that would start the default again on an empty list.
    distribute();
}

std::vector<int> CurvePriorities::inq_priorities()
{
    // A query can thus change state: building the default also overwrites the lists held by the
    // models.
    if (priorities.inq_size() == 0)
        build_default();
    return priorities.inq_list();
}

std::vector<int> CurvePriorities::inq_person_priorities(unsigned person)
{
    if (priorities.inq_size() == 0)
        build_default();
    const int first = bones_per_person * static_cast<int>(person);
    // Both bounds are inclusive: person 1 covers items 15 to 29.
    return priorities.inq_subset(first, first + bones_per_person - 1);
}

void CurvePriorities::distribute()
{
    if (!project)
        return;
    // Original and target models are paired by index, so target model i gets the same share as
    // original model i.
    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        for (int i = 0; i < set->inq_no_body_models(); ++i)
            set->inq(static_cast<unsigned>(i))->set_curve_priority_list(inq_person_priorities(static_cast<unsigned>(i)));
}

void CurvePriorities::distribute_where_missing()
{
    if (!project)
        return;
    // A snapshot of each model's list, originals first and then targets. The restoring loop below
    // must walk the sets in the same order, since k is the sole link between a snapshot and its
    // model.
    std::vector<std::vector<int32_t>> kept;
    bool missing = false;
    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        for (int i = 0; i < set->inq_no_body_models(); ++i) {
            kept.push_back(set->inq(static_cast<unsigned>(i))->inq_curve_priority_list());
            missing = missing || kept.back().empty();
        }
    if (!missing)
        return;
    // Distributing may first build the default list, which hands every model its order:
    // the models' own lists are put back afterwards.
    distribute();
    std::size_t k = 0;
    // k advances for models with an empty snapshot too; otherwise later models would receive a
    // neighbour's list.
    for (BodyModels* set : {project->inq_body_models(), project->inq_target_body_models()})
        for (int i = 0; i < set->inq_no_body_models(); ++i, ++k)
            if (!kept[k].empty())
                set->inq(static_cast<unsigned>(i))->set_curve_priority_list(kept[k]);
}

void CurvePriorities::set_priorities(const std::vector<int>& list, bool upper_limbs)
{
    priorities = VPriority(list);
    // The adjustment edits the stored list, so it has to come before the distribution or the
    // models would get the unadjusted order.
    adjust_folded_limbs(upper_limbs);
    distribute();
}

void CurvePriorities::adjust_folded_limbs(bool upper_limbs)
{
    // Pairs (moved bone, partner bone): lower arms and legs move to their
    // upper limbs when folded at their first joint, upper limbs to their
    // lower limbs when folded at their second.
    static constexpr int lower_pairs[4][2] = {{6, 4}, {7, 5}, {13, 11}, {14, 12}};
    static constexpr int upper_pairs[4][2] = {{4, 6}, {5, 7}, {11, 13}, {12, 14}};
    const auto& pairs = upper_limbs ? upper_pairs : lower_pairs;
    const auto holds = [this](int item) {
        const std::vector<int>& list = priorities.inq_list();
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    const int people = original_model_count(project);
    for (int i = 0; i < people; ++i) {
        const Skeleton& skeleton = project->inq_body_model(static_cast<unsigned>(i))->inq_skeleton();
        const int base = bones_per_person * i;
        for (const auto& pair : pairs) {
            // Tested before inq_edge(), since a skeleton may have fewer bones than the table
            // names.
            if (pair[0] >= skeleton.inq_no_edges())
                continue;
            const SkeletonEdge* bone = skeleton.inq_edge(static_cast<unsigned>(pair[0]));
            const bool folded = upper_limbs ? bone->is_folded_at_vertex2() : bone->is_folded_at_vertex1();
            // A person whose items are not in the list (added after the order
            // was set) has nothing to move.
            if (!folded || !holds(base + pair[0]) || !holds(base + pair[1]))
                continue;
            // The moved bone takes the position its partner holds at this moment. For person 1
            // with a folded bone 6, item 21 goes to the position of item 19. Later pairs work on
            // the list as already changed.
            priorities.set_priority(base + pair[0], priorities.inq_priority(base + pair[1]));
        }
    }
}

// Positions in the list stay and the item values change. If the twin of bone 4 is 5, item 19
// becomes 19 + 5 - 4 = 20, still person 1.
void CurvePriorities::mirror()
{
    const VArrayInt order = bone_mirror_order();
    std::vector<int> list = priorities.inq_list();
    for (int& item : list) {
        // A negative item would give a negative remainder and so an index outside the mirror
        // order.
        if (item < 0)
            continue;
        const int bone = item % bones_per_person;
        item += order.inq(bone) - bone;
    }
    priorities = VPriority(std::move(list));
}

void CurvePriorities::write_stream(ZWStream& stream) const
{
    priorities.write(stream);
}

bool CurvePriorities::read_stream(ZRStream& stream, std::int64_t payload_bytes)
{
    std::int32_t count = 0;
    if (!stream.read_int32(count) || count < 0)
        return false;
    // The count itself takes 4 bytes and each item 4 more, so 3 items need 16. The sum is done in
    // 64 bits because 4 * count can exceed the 32-bit range.
    if (payload_bytes >= 0 && 4 + 4 * static_cast<std::int64_t>(count) > payload_bytes)
        return false;
    // Items go into a local list that replaces the stored one after the last successful read. It
    // grows item by item, so an excessive count without a payload size ends at the first failed
    // read, not in one huge allocation.
    std::vector<int> list;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t item = 0;
        if (!stream.read_int32(item))
            return false;
        list.push_back(item);
    }
    priorities = VPriority(std::move(list));
    return true;
}

VXmlNode CurvePriorities::write_to_xml() const
{
    return priorities.write_to_xml();
}

bool CurvePriorities::write_file(VFile& file) const
{
    return file.write(priorities.inq_list());
}

bool CurvePriorities::read_from_xml(const VXmlNode& node, bool upper_limbs)
{
    if (node.is_null())
        return false;
    // An empty list is written without items.
    std::vector<int> list;
    node.inq_prop_val("indices", list);
    // An empty list is accepted too: no limb is moved, and the distribution then builds the
    // default for a project with original models.
    set_priorities(list, upper_limbs);
    return true;
}

bool CurvePriorities::read_file(VFile& file, bool upper_limbs)
{
    std::vector<int> list;
    if (!file.read(list))
        return false;
    set_priorities(list, upper_limbs);
    return true;
}

} // namespace BodySculpting

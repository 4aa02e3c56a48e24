/*
 * Checks the order in which a project ranks its people's curves, from building the list to handing
 * it out and storing it. Items are numbered through the whole project, fifteen to a person, so
 * person 1's item 23 is item 8 in that person's own list. The project holds the whole list, while
 * each body model and its target copy hold their person's share, renumbered from 0; most project
 * tests change the first and then compare the second. Mirroring, copying and the stored forms are
 * tried on lists made without a project. Those lists are filled before a read, so that a replaced
 * list can be told from an untouched one.
 */
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// The upright skeleton with the left forearm folded back up along the upper
// arm: the wrist comes back to 10 pixels beside the shoulder.
Skeleton folded_left_arm_skeleton()
{
    Skeleton s = upright_skeleton();
    s.update_vertex_position("left_wrist", VPoint2D(270, 170));
    return s;
}

// A project on an empty data folder holding the given people (true: with the
// folded left arm) and, when asked, target copies of them.
class CurvePrioritiesTest : public TemporaryFolderTest
{
protected:
    void add_people(const std::vector<bool>& folded, bool with_targets)
    {
        for (bool f : folded)
            project->inq_body_models()->add_body_model(fitted_model(f ? folded_left_arm_skeleton() : upright_skeleton()));
        // Runs after the loop because the target copies are made from the people already in the
        // project.
        if (with_targets)
            project->reset_target_body_models(true);
    }
    // Looks the list up through the current project on each call, so it stays right after a test
    // replaces the project.
    CurvePriorities& priorities() { return *project->inq_curve_priorities(); }

    // Declared before the project, so the data folder is set up first and outlives the project
    // when the fixture is destroyed.
    ScopedDataFolder data_folder{dir.path()};
    std::unique_ptr<BodyModelProject> project = std::make_unique<BodyModelProject>();
};

// Both ends are included: range(0, 7) gives eight items. A first above last gives an empty list.
std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

QByteArray stream_bytes(const CurvePriorities& p)
{
    ZByteBuffer buffer;
    {
        // The inner block destroys the writer before the buffer's bytes are taken.
        ZWMemory out(&buffer);
        p.write_stream(out);
    }
    return buffer.to_qbytearray();
}

// The payload size counts the whole record, including the four bytes of the item count. The
// default of -1 stands for no stated size, which leaves only the data itself to limit the read.
bool read_stream_bytes(CurvePriorities& p, const QByteArray& bytes, std::int64_t payload_bytes = -1)
{
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    return p.read_stream(in, payload_bytes);
}

} // namespace

TEST_F(CurvePrioritiesTest, DefaultOrderPutsEverySpineAtTheRear)
{
    // With two people the spines lead in reverse order of person, 23 before 8, and the other items
    // follow in ascending order. Person 1's share is picked from the whole list as 23, 15 to 22,
    // 24 to 29; less 15 each, that is 8, 0 to 7, 9 to 14, the same as person 0's.
    const struct {
        int people;
        int person;
        std::vector<int> whole;
        std::vector<int> own;
    } cases[] = {
        {1, 0, concat({{8}, range(0, 7), range(9, 14)}), concat({{8}, range(0, 7), range(9, 14)})},
        {2, 1, concat({{23, 8}, range(0, 7), range(9, 22), range(24, 29)}), concat({{8}, range(0, 7), range(9, 14)})},
        {2, 0, concat({{23, 8}, range(0, 7), range(9, 22), range(24, 29)}), concat({{8}, range(0, 7), range(9, 14)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.people);
        // A new project for each case, since people added for the previous case would otherwise
        // still count.
        project = std::make_unique<BodyModelProject>();
        add_people(std::vector<bool>(static_cast<std::size_t>(c.people), false), true);
        // Nothing here sets or builds a list, so the order read next has to be the default made on
        // demand.
        ASSERT_TRUE(priorities().is_empty());
        EXPECT_EQ(priorities().inq_priorities(), c.whole);
        EXPECT_EQ(priorities().inq_person_priorities(static_cast<unsigned>(c.person)), c.own);
        // Both sets' models received their share.
        EXPECT_EQ(project->inq_body_model(static_cast<unsigned>(c.person))->inq_curve_priority_list(), c.own);
        EXPECT_EQ(project->inq_target_body_model(static_cast<unsigned>(c.person))->inq_curve_priority_list(), c.own);
    }
}

TEST_F(CurvePrioritiesTest, DefaultBuildKeepsASetListAndNewPeopleGetNoItems)
{
    add_people({false}, false);
    // The spine stands last here, unlike in the default order, so a rebuild by build_default would
    // show.
    const std::vector<int> set_list = concat({range(0, 7), range(9, 14), {8}});
    priorities().set_priorities(set_list, false);
    add_people({false}, false);
    priorities().build_default();
    EXPECT_EQ(priorities().inq_priorities(), set_list);
    // Has to exist before the call below to catch its report. The list stops at item 14 while
    // person 1 would need items 15 to 29, so the share is empty and the subset lookup reports it.
    ReportCapture capture;
    EXPECT_TRUE(priorities().inq_person_priorities(1).empty());
    EXPECT_TRUE(capture.last().contains("VPriority::inq_subset -- arguments not valid"));
}

TEST_F(CurvePrioritiesTest, DistributingWhereMissingKeepsEachModelsOwnList)
{
    // Two people, both sets; the project holds no list, so handing out builds the default.
    add_people({false, false}, true);
    const std::vector<int> own = concat({range(0, 7), range(9, 14), {8}});
    project->inq_body_model(0)->set_curve_priority_list(own);
    project->inq_target_body_model(1)->set_curve_priority_list(own);
    // One model is emptied in each set, and for a different person each time. The result is right
    // only if every model is judged by itself, not by its person or its set.
    project->inq_body_model(1)->set_curve_priority_list({});
    project->inq_target_body_model(0)->set_curve_priority_list({});
    priorities().distribute_where_missing();
    const std::vector<int> spine_first = concat({{8}, range(0, 7), range(9, 14)});
    EXPECT_EQ(project->inq_body_model(0)->inq_curve_priority_list(), own);
    EXPECT_EQ(project->inq_target_body_model(1)->inq_curve_priority_list(), own);
    EXPECT_EQ(project->inq_body_model(1)->inq_curve_priority_list(), spine_first);
    EXPECT_EQ(project->inq_target_body_model(0)->inq_curve_priority_list(), spine_first);

    // With every model holding a list nothing changes, even where the project's differs.
    priorities().set_priorities(concat({range(0, 7), range(9, 22), range(24, 29), {8, 23}}), false);
    for (unsigned p : {0u, 1u})
        project->inq_body_model(p)->set_curve_priority_list(own);
    priorities().distribute_where_missing();
    for (unsigned p : {0u, 1u})
        EXPECT_EQ(project->inq_body_model(p)->inq_curve_priority_list(), own);
}

TEST_F(CurvePrioritiesTest, FoldedLimbsMoveNextToTheirPartners)
{
    {
        // Makes sure the fold is really detected, at vertex 1 of the lower arm and vertex 2 of the
        // upper arm, and not on the upright skeleton. Without that the cases below would prove
        // nothing about folding.
        const Skeleton s = folded_left_arm_skeleton();
        ASSERT_TRUE(s.find_edge("left_lower_arm")->is_folded_at_vertex1());
        ASSERT_TRUE(s.find_edge("left_upper_arm")->is_folded_at_vertex2());
        ASSERT_FALSE(upright_skeleton().find_edge("left_lower_arm")->is_folded_at_vertex1());
    }
    const std::vector<int> one = concat({{8}, range(0, 7), range(9, 14)});
    const std::vector<int> two = concat({{23, 8}, range(0, 7), range(9, 22), range(24, 29)});
    // In each folded case the two arm bones end up adjacent and in the opposite order to before;
    // upper_limbs only chooses which of them moves. From 8 0 1 2 3 4 5 6 7, moving 6 gives 3 6 4 5
    // 7, and moving 4 gives 3 5 6 4 7. Without a fold the list stays as given.
    const struct {
        std::vector<bool> folded;
        bool upper_limbs;
        std::vector<int> list;
        std::vector<int> expected;
    } cases[] = {
        // The left lower arm (6) stood after the left upper arm (4): it now
        // stands just before it.
        {{true}, false, one, concat({{8, 0, 1, 2, 3, 6, 4, 5, 7}, range(9, 14)})},
        // The left upper arm moves to its lower arm, just after it.
        {{true}, true, one, concat({{8, 0, 1, 2, 3, 5, 6, 4, 7}, range(9, 14)})},
        // Standing before the upper arm: the lower arm moves back to just
        // after it.
        {{true}, false, concat({{6, 8}, range(0, 5), {7}, range(9, 14)}),
         concat({{8, 0, 1, 2, 3, 4, 6, 5, 7}, range(9, 14)})},
        {{false}, false, one, one},
        {{false}, true, one, one},
        // The second person's left arm: items 21 and 19.
        {{false, true}, false, two, concat({{23, 8}, range(0, 7), range(9, 18), {21, 19, 20, 22}, range(24, 29)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folded.size() << " people, upper " << c.upper_limbs);
        project = std::make_unique<BodyModelProject>();
        add_people(c.folded, true);
        priorities().set_priorities(c.list, c.upper_limbs);
        EXPECT_EQ(priorities().inq_priorities(), c.expected);
        // The last person is the folded one in the two-person case, so the shares compared below
        // contain the moved item.
        const int last = static_cast<int>(c.folded.size()) - 1;
        const std::vector<int> own = priorities().inq_person_priorities(static_cast<unsigned>(last));
        EXPECT_EQ(project->inq_body_model(static_cast<unsigned>(last))->inq_curve_priority_list(), own);
        EXPECT_EQ(project->inq_target_body_model(static_cast<unsigned>(last))->inq_curve_priority_list(), own);
    }
}

TEST_F(CurvePrioritiesTest, MirrorSwapsTwinBonesAndCopiesKeepTheList)
{
    CurvePriorities p;
    EXPECT_FALSE(p.has_more_than_three_items());
    // Three items are the limit that must still answer false.
    p.set_priorities({8, 0, 1}, false);
    EXPECT_FALSE(p.has_more_than_three_items());
    // Person 0 in bone order after its spine, then person 1's left upper arm
    // (19), right lower leg (29) and spine (23).
    p.set_priorities(concat({{8}, range(0, 7), range(9, 14), {19, 29, 23}}), false);
    EXPECT_TRUE(p.has_more_than_three_items());
    // Positions stay and only the numbers change, each within its own person: 19 is person 1's
    // item 4, whose twin 5 gives 20, and 29 is item 14, whose twin 13 gives 28. Items 0, 1 and the
    // spines have no twin and keep their numbers.
    p.mirror();
    EXPECT_EQ(p.inq_priorities(), (std::vector<int>{8, 0, 1, 3, 2, 5, 4, 7, 6, 10, 9, 12, 11, 14, 13, 20, 28, 23}));

    const CurvePriorities copy(p, project.get());
    EXPECT_EQ(copy.inq_project(), project.get());
    EXPECT_EQ(copy.inq_priority_list().inq_list(), p.inq_priority_list().inq_list());
    CurvePriorities assigned(project.get());
    // Assignment takes over the items only; the target keeps the project it was constructed with.
    assigned = p;
    EXPECT_EQ(assigned.inq_project(), project.get());
    EXPECT_EQ(assigned.inq_priority_list().inq_list(), p.inq_priority_list().inq_list());
}

TEST_F(CurvePrioritiesTest, StoredFormsRoundTrip)
{
    // Includes -1 and 1000, which belong to nobody here: storing must pass items through
    // unchanged, without checking or sorting them.
    const std::vector<int> list = {29, 3, 17, 0, 8, -1, 1000};
    CurvePriorities p;
    p.set_priorities(list, false);

    // Stream: big-endian count, then the items.
    const QByteArray bytes = stream_bytes(p);
    QByteArray expected = QByteArray::fromHex("00000007");
    for (const char* item : {"0000001d", "00000003", "00000011", "00000000", "00000008", "ffffffff", "000003e8"})
        expected += QByteArray::fromHex(item);
    EXPECT_EQ(bytes.toHex(), expected.toHex());
    CurvePriorities from_stream;
    // The stated size is the exact record length, 4 + 7 * 4 = 32 bytes, which must be accepted.
    ASSERT_TRUE(read_stream_bytes(from_stream, bytes, bytes.size()));
    EXPECT_EQ(from_stream.inq_priorities(), list);

    const VString xml = path("priorities.xml");
    {
        VXmlDoc doc;
        doc.append_node(p.write_to_xml());
        ASSERT_TRUE(doc.save(xml));
    }
    VXmlDoc doc(xml);
    CurvePriorities from_xml;
    ASSERT_TRUE(from_xml.read_from_xml(doc.inq_root()));
    EXPECT_EQ(from_xml.inq_priorities(), list);

    const VString bin = path("priorities.bin");
    {
        // The block destroys the writing file object before the same path is opened for reading.
        VFile file(bin, 1);
        ASSERT_TRUE(p.write_file(file));
    }
    VFile file(bin, 0);
    CurvePriorities from_file;
    ASSERT_TRUE(from_file.read_file(file));
    EXPECT_EQ(from_file.inq_priorities(), list);

    // An empty list comes back empty from every form.
    CurvePriorities empty;
    CurvePriorities round;
    round.set_priorities({1, 2}, false);
    ASSERT_TRUE(read_stream_bytes(round, stream_bytes(empty)));
    EXPECT_TRUE(round.is_empty());
    // Filled again because the read above emptied it; otherwise the XML check would pass without
    // reading anything.
    round.set_priorities({1, 2}, false);
    ASSERT_TRUE(round.read_from_xml(empty.write_to_xml()));
    EXPECT_TRUE(round.is_empty());
}

TEST_F(CurvePrioritiesTest, DamagedRecordsFailAndKeepTheList)
{
    CurvePriorities source;
    source.set_priorities({4, 5, 6}, false);
    const QByteArray bytes = stream_bytes(source);
    // The intact record is 16 bytes, a count of 3 and three items. The first two cases run out of
    // data, whereas in the fourth all the bytes are present and only the stated size of 15 is too
    // small. The huge count would need about 8 GB of items, but the payload of 8 bytes has room
    // for one.
    const struct {
        const char* what;
        QByteArray bytes;
        std::int64_t payload;
    } cases[] = {
        {"short", bytes.left(bytes.size() - 1), -1},
        {"no count", bytes.left(3), -1},
        {"negative count", QByteArray::fromHex("ffffffff00000001"), -1},
        {"count beyond the payload", bytes, bytes.size() - 1},
        {"huge count", QByteArray::fromHex("7fffffff00000001"), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CurvePriorities p;
        p.set_priorities({1, 2}, false);
        EXPECT_FALSE(read_stream_bytes(p, c.bytes, c.payload));
        EXPECT_EQ(p.inq_priorities(), (std::vector<int>{1, 2}));
    }

    CurvePriorities p;
    p.set_priorities({1, 2}, false);
    EXPECT_FALSE(p.read_from_xml(VXmlNode()));
    const VString bin = path("short.bin");
    // Taken as a four-byte count and one item, the record promises more than it holds in either
    // byte order: the count is 3 with the low byte first and far larger with the high byte first.
    put_bytes(bin, QByteArray::fromHex("0300000001000000"));
    VFile file(bin, 0);
    EXPECT_FALSE(p.read_file(file));
    // The same list has been through both failed reads, from the empty node and from the short
    // file.
    EXPECT_EQ(p.inq_priorities(), (std::vector<int>{1, 2}));
}

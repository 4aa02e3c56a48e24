/*
 * Exercises a set of body models as a whole: saving and restoring it as a stream, a binary file
 * and XML, then the operations that spread data over its people or gather contours from them. Each
 * test builds the same two-person set, whose second person stands apart and has its own belly
 * button, so both content and order can be compared. The failing reads start from a set that
 * already holds one person, so the head count afterwards tells kept (1), emptied (0) and replaced
 * (2) apart. Captured reports are checked alongside the return values, because a refusal has to be
 * reported as well as returned.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// Two people: the upright model and one moved 300 pixels to the right.
void fill_two_people(BodyModels& set)
{
    set.add_body_model(fitted_model());
    // Each joint gets the same offset, so the second skeleton keeps the shape of the first and
    // differs only in place.
    Skeleton moved = upright_skeleton();
    for (int i = 0; i < moved.inq_no_vertices(); ++i)
        moved.update_vertex_position(static_cast<unsigned>(i),
                                     moved.inq_vertex(static_cast<unsigned>(i))->inq_position() + VPoint2D(300, 0));
    set.add_body_model(fitted_model(moved));
    // Only person 1 gets this point, which makes it the mark by which later tests recognise that
    // person. Since 500.25 is 2001/4, it is exact in binary floating point and can be compared
    // without a tolerance.
    set.inq(1)->set_belly_button(VPoint2D(500.25, 340.5), true);
}

// Every knot point of every curve of every person.
std::vector<VPoint2D> knot_points(const BodyModels& set)
{
    // Points are joined in person order, so comparing two sets point by point also fails if the
    // people were swapped.
    std::vector<VPoint2D> points;
    for (int i = 0; i < set.inq_no_body_models(); ++i) {
        // The leading :: is needed because the overload being defined here hides the one for a
        // single model.
        const std::vector<VPoint2D> own = ::knot_points(*set.inq(static_cast<unsigned>(i)));
        points.insert(points.end(), own.begin(), own.end());
    }
    return points;
}

// The base fixture supplies path(), used for the binary file, and dir, used as the data folder of
// the projects.
class BodyModelsStorageTest : public TemporaryFolderTest
{
};

} // namespace

// Writes the set to memory, reads it back into a set that is not empty, then damages copies of the
// same bytes to see what a read leaves behind.
TEST_F(BodyModelsStorageTest, StreamFormReadsBackEveryPersonWithFreshBoneTransforms)
{
    BodyModels source;
    fill_two_people(source);
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        source.write_stream(out);
    }
    // The person count comes first, big-endian.
    ASSERT_GE(bytes.size, 4);
    // In a big-endian 4-byte count, byte 3 is the lowest, so two people are stored as 00 00 00 02.
    // The damage cases below rely on this layout.
    EXPECT_EQ(bytes.data[3], 2);

    BodyModels read;
    // The person already present must be replaced by the read: if it were appended to, the set
    // would hold three people instead of two.
    read.add_body_model(fitted_model());
    ZRMemory in(&bytes);
    ASSERT_TRUE(read.read_stream(in));
    // Nothing may be left over, so the reader consumes exactly what the writer produced.
    EXPECT_EQ(in.remaining(), 0);
    ASSERT_EQ(read.inq_no_body_models(), 2);
    expect_near_points(knot_points(source), knot_points(read), 1e-2);
    EXPECT_EQ(read.inq(1)->inq_belly_button().x, 500.25);
    for (const BodyCurve* c : read.inq_curves()) {
        EXPECT_TRUE(c->is_frame_valid());
        EXPECT_TRUE(c->is_inverse_frame_valid());
    }
    // Curves of each person hang from that person's bones.
    const int first_of_second = static_cast<int>(read.inq(0)->collect_curves().size());
    // Bones are numbered across the set as well: the 15 bones of the first person take 0 to 14, so
    // a bone of the second is found at 15 plus its own index.
    EXPECT_EQ(read.inq_curve_priority(first_of_second),
              15 + read.inq(1)->inq_skeleton().inq_edge_index("right_lower_arm"));

    // Cut short, claiming more people than the data holds, or negative: the
    // set is kept (a negative count empties it, as a count of 0 does).
    struct Case {
        const char* name;
        // Edits the bytes in place. Setting byte 1 to 0x10 gives 0x00100002, which is 1,048,578
        // people; setting byte 0 to 0xFF gives 0xFF000002, which is -16,777,214 as a signed 32-bit
        // number.
        std::function<void(ZByteBuffer&)> damage;
        bool ok;
        // People in the set after the read, which starts with one.
        int people;
    };
    const std::vector<Case> cases = {
        {"cut inside the second person", [](ZByteBuffer& b) { b.resize(b.size - 10); }, false, 1},
        {"three people announced", [](ZByteBuffer& b) { b.data[3] = 3; }, false, 1},
        {"a million people announced", [](ZByteBuffer& b) { b.data[1] = 0x10; }, false, 1},
        {"no people", [](ZByteBuffer& b) { b.data[3] = 0; }, true, 0},
        {"negative count", [](ZByteBuffer& b) { b.data[0] = 0xFF; }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so one case's damage does not carry over into the next.
        ZByteBuffer damaged(bytes);
        c.damage(damaged);
        BodyModels set;
        set.add_body_model(fitted_model());
        ReportCapture capture;
        ZRMemory stream(&damaged);
        EXPECT_EQ(set.read_stream(stream), c.ok);
        EXPECT_EQ(set.inq_no_body_models(), c.people);
        // A report is expected exactly when the read fails, so the successful read of zero people
        // must stay silent.
        EXPECT_EQ(capture.count() > 0, !c.ok);
    }
}

// Checks the file form with an honest count, then with counts that disagree with the two people
// actually stored.
TEST_F(BodyModelsStorageTest, BinaryFormReadsBackAndRefusesCountsBeyondTheFile)
{
    BodyModels source;
    fill_two_people(source);
    const VString file = path("set.bin");
    // Writes a chosen count followed by the records of both people. The case with count 2 also
    // shows that this is a layout read_binary accepts.
    const auto write_with_count = [&](int count) {
        VFile out(file, VFile::binary_write);
        ASSERT_TRUE(out.write(count));
        for (int i = 0; i < source.inq_no_body_models(); ++i)
            ASSERT_TRUE(source.inq(static_cast<unsigned>(i))->write_binary(out));
    };
    {
        // The inner scope ends the writer's life before the same path is opened for reading.
        VFile out(file, VFile::binary_write);
        ASSERT_TRUE(source.write_binary(out));
    }
    BodyModels read;
    {
        VFile in(file, VFile::binary_read);
        ASSERT_TRUE(read.read_binary(in, nullptr, false));
    }
    ASSERT_EQ(read.inq_no_body_models(), 2);
    // The tolerance is much tighter here than for the stream (1e-2) or XML (1e-3), so this form
    // has to keep the coordinates almost exactly.
    expect_near_points(knot_points(source), knot_points(read), 1e-9);
    EXPECT_TRUE(read.inq_curves().front()->is_frame_valid());

    struct Case {
        int count;
        bool ok;
        // People left after reading into a set of one: 1 means the old content was kept, 0 that it
        // was emptied.
        int people;
    };
    // Stored counts above a million are cut to a million, which two models'
    // bytes cannot hold either; a count the data ends before fails whole.
    for (const Case& c : std::vector<Case>{{3000000, false, 1}, {1000000, false, 1}, {3, false, 1}, {2, true, 2},
                                           {0, true, 0}, {-4, false, 0}}) {
        SCOPED_TRACE(c.count);
        write_with_count(c.count);
        BodyModels set;
        set.add_body_model(fitted_model());
        ReportCapture capture;
        VFile in(file, VFile::binary_read);
        EXPECT_EQ(set.read_binary(in, nullptr, false), c.ok);
        EXPECT_EQ(set.inq_no_body_models(), c.people);
        EXPECT_EQ(capture.count() > 0, !c.ok);
    }
}

// Checks the element written for an empty and a filled set, then the two ways of reading: from the
// enclosing element or from a model element inside it.
TEST_F(BodyModelsStorageTest, XmlFormTakesWrappedOrBareModelElements)
{
    VXmlDoc empty_doc;
    empty_doc.append_node(BodyModels().write_xml());
    const VXmlNode empty = empty_doc.inq_root();
    EXPECT_EQ(empty.inq_name(), "body_models");
    // Starting at -1 makes the 0 below proof that the property was found and read, not just left
    // at its initial value.
    int count = -1;
    EXPECT_TRUE(empty.inq_prop_val("no_body_models", count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(empty.inq_first_child().is_null());

    BodyModels source;
    fill_two_people(source);
    VXmlDoc doc;
    doc.append_node(source.write_xml());
    const VXmlNode root = doc.inq_root();
    ASSERT_TRUE(root.inq_prop_val("no_body_models", count));
    EXPECT_EQ(count, 2);
    BodyModels wrapped;
    ASSERT_TRUE(wrapped.read_xml(root, nullptr, false));
    ASSERT_EQ(wrapped.inq_no_body_models(), 2);
    expect_near_points(knot_points(source), knot_points(wrapped), 1e-3);

    // A "body_model" element directly: it and its following siblings.
    BodyModels bare;
    ASSERT_TRUE(bare.read_xml(root.inq_first_child(), nullptr, false));
    EXPECT_EQ(bare.inq_no_body_models(), 2);
    BodyModels second_only;
    // Starting at the second element must skip the one before it, so one person is read, and the
    // belly button shows that it is the moved one.
    ASSERT_TRUE(second_only.read_xml(root.inq_first_child().inq_next_sibling(), nullptr, false));
    ASSERT_EQ(second_only.inq_no_body_models(), 1);
    EXPECT_EQ(second_only.inq(0)->inq_belly_button().x, 500.25);
}

// Data handed over as one entry per person must match the number of people, and must come back in
// the same order.
TEST_F(BodyModelsStorageTest, BulgesAndWarpProportionsPerPerson)
{
    BodyModels set;
    fill_two_people(set);
    // An empty set takes an empty list without a report.
    {
        BodyModels none;
        ReportCapture capture;
        none.set_bulges({});
        EXPECT_EQ(capture.count(), 0);
    }
    // A record with a single contour of three points, with one zero per point in each array.
    // People start with no contours, so a count of 1 later shows that the record arrived.
    BodyContours record;
    VContourVec estimated;
    VContourVec markup;
    VPoint2DVec line;
    line.append_point(VPoint2D(0, 0));
    line.append_point(VPoint2D(10, 0));
    line.append_point(VPoint2D(20, 0));
    estimated.append_contour(VContour(line, false));
    markup.append_contour(VContour(line, false));
    VArray zeros(3, 1);
    record.set_bulges(estimated, markup, {zeros}, {zeros});
    ASSERT_EQ(record.inq_no_contours(), 1);

    struct Case {
        const char* name;
        std::size_t records;
        bool applied;
    };
    for (const Case& c : std::vector<Case>{{"one record for two people", 1, false},
                                           {"three records for two people", 3, false},
                                           {"one record each", 2, true}}) {
        SCOPED_TRACE(c.name);
        BodyModels people;
        fill_two_people(people);
        ReportCapture capture;
        people.set_bulges(std::vector<BodyContours>(c.records, record));
        EXPECT_EQ(capture.count() == 0, c.applied);
        if (!c.applied) {
            EXPECT_TRUE(capture.last().contains("BodyModels::set_bulges -- size of vectors don't match"));
        }
        // A refused list must leave both people untouched, including the first, for whom a record
        // was available.
        for (BodyContours* own : people.inq_contours())
            EXPECT_EQ(own->inq_no_contours(), c.applied ? 1 : 0);
    }

    // Person 1 gets an empty record, so it has no contour for proportions to belong to; its list
    // below is therefore empty too.
    set.set_bulges({record, BodyContours()});
    VArray half(3, 1);
    for (int i = 0; i < 3; ++i)
        half(i) = 0.5;
    set.set_warp_proportions({{half}, {}});
    const std::vector<std::vector<VArray>> proportions = set.inq_warp_proportions();
    ASSERT_EQ(proportions.size(), 2u);
    ASSERT_EQ(proportions[0].size(), 1u);
    EXPECT_EQ(proportions[0][0](1), 0.5);
    EXPECT_TRUE(proportions[1].empty());
    // The proportions set through the set must also show up in the contour records of each person,
    // not only in the list read back above.
    const std::vector<BodyContours> copies = set.inq_contours_copies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].inq_proportions(0)(2), 0.5);
}

// Compares what the set gathers with what its models return when asked one by one.
TEST_F(BodyModelsStorageTest, WarpAndRegionContoursPerPerson)
{
    BodyModels set;
    fill_two_people(set);
    const BodyModel& first = *set.inq(0);
    const BodyModel& second = *set.inq(1);
    // The first person's share without a partner: side contours plus further warp contours. The
    // set's total must be this sum taken over both people.
    const int own = first.inq_side_contours(nullptr).size() + first.inq_further_warp_contours(nullptr).size();
    EXPECT_EQ(set.inq_warp_contours(nullptr).size(),
              own + second.inq_side_contours(nullptr).size() + second.inq_further_warp_contours(nullptr).size());

    // With another set of one person, the second person is taken alone.
    BodyModels other;
    other.add_body_model(fitted_model());
    ReportCapture capture;
    // The other set has only person 0, so looking up a partner for person 1 goes out of range.
    // That is reported, and the contours are still returned.
    const VContourVec paired = set.inq_warp_contours(&other);
    EXPECT_TRUE(capture.last().contains("BodyModels::inq -- index out of range"));
    const VContourVec first_paired = first.inq_side_contours(&other.inq(0)->inq_skeleton());
    ASSERT_GT(first_paired.size(), 0);
    // The set's list begins with the first person's side contours, paired with the skeleton at the
    // same index in the other set.
    EXPECT_EQ(paired[0].inq_points(), first_paired[0].inq_points());

    const std::vector<VContourVec> regions = set.inq_region_contours();
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[1].size(), second.inq_region_contours().size());

    // A person whose curves are not built yet adds what its model gives.
    BodyModels with_newcomer;
    with_newcomer.add_body_model(std::make_unique<BodyModel>(upright_skeleton(), nullptr));
    ReportCapture quiet;
    const BodyModel& newcomer = *with_newcomer.inq(0);
    EXPECT_EQ(with_newcomer.inq_warp_contours(nullptr).size(),
              newcomer.inq_side_contours(nullptr).size() + newcomer.inq_further_warp_contours(nullptr).size());
    EXPECT_EQ(with_newcomer.inq_region_contours()[0].size(), newcomer.inq_region_contours().size());
    // A single person without built curves must give a plain false here.
    EXPECT_FALSE(with_newcomer.inq_has_overlapping_bones());
}

// Varies which bones are valid, how far apart the people stand and the size of the photograph,
// since each of these decides whether an overlap counts.
TEST_F(BodyModelsStorageTest, OverlappingBonesNeedARegionOfAValidBoneCrossingAnother)
{
    EXPECT_FALSE(BodyModels().inq_has_overlapping_bones());

    // Two people far apart, one bone valid in each: the forearm regions are
    // apart from each other.
    BodyModels apart;
    fill_two_people(apart);
    for (SkeletonEdge* bone : apart.inq_bones())
        bone->set_valid(false);
    EXPECT_FALSE(apart.inq_has_overlapping_bones());

    // The same person twice, at the same place, only the right upper arm
    // valid (an invalid bone has no region): two valid regions lying on each
    // other cross; a valid region with nothing else has none to cross.
    struct Case {
        const char* name;
        bool first_valid;
        bool second_valid;
        // Pixels by which the second person is moved to the right.
        double shift;
        bool overlapping;
    };
    // The upper arm spans x 140 to 200. Moved by 20 it spans 160 to 220 and still shares 160 to
    // 200 with the first; moved by 400 it starts at 540, well clear.
    for (const Case& c : std::vector<Case>{{"both valid", true, true, 0.0, true},
                                           {"both valid, 20 pixels apart", true, true, 20.0, true},
                                           {"both valid, 400 pixels apart", true, true, 400.0, false},
                                           {"first only", true, false, 0.0, false},
                                           {"neither", false, false, 0.0, false}}) {
        SCOPED_TRACE(c.name);
        BodyModels twins;
        twins.add_body_model(fitted_model());
        Skeleton shifted = upright_skeleton();
        for (int i = 0; i < shifted.inq_no_vertices(); ++i)
            shifted.update_vertex_position(
                static_cast<unsigned>(i), shifted.inq_vertex(static_cast<unsigned>(i))->inq_position() + VPoint2D(c.shift, 0));
        twins.add_body_model(fitted_model(shifted));
        for (int person = 0; person < 2; ++person) {
            const bool valid = person == 0 ? c.first_valid : c.second_valid;
            // All other bones are switched off explicitly, so the two right upper arms are the
            // only regions that could cross.
            for (SkeletonEdge* bone : twins.inq(static_cast<unsigned>(person))->inq_skeleton().inq_edges())
                bone->set_valid(valid && bone->inq_name() == "right_upper_arm");
        }
        EXPECT_EQ(twins.inq_has_overlapping_bones(), c.overlapping);
    }

    // Inside a project, only a region reaching into the photograph counts:
    // the twins' upper arms (x 140 ... 200, y 150 ... 250) lie outside a
    // 100 x 100 photograph and inside a 400 x 300 one.
    ScopedDataFolder data_folder{dir.path()};
    for (const auto& [cols, rows, overlapping] : std::vector<std::tuple<int, int, bool>>{{100, 100, false}, {400, 300, true}}) {
        SCOPED_TRACE(cols);
        ReportCapture capture;
        BodyModelProject project{VImage(VPoint2D(cols, rows))};
        // Confirms that the first number of the size is the width, on which the comparison with
        // the arm's x range depends.
        ASSERT_EQ(project.inq_image()->inq_image_width(), cols);
        // The set holds a pointer to the project, so the project is declared first and outlives
        // it.
        BodyModels twins(&project);
        twins.add_body_model(fitted_model());
        // Both people stand in the same place, which counts as overlapping without a project, so a
        // false result here can only come from the photograph's bounds.
        twins.add_body_model(fitted_model());
        for (SkeletonEdge* bone : twins.inq_bones())
            bone->set_valid(bone->inq_name() == "right_upper_arm");
        EXPECT_EQ(twins.inq_has_overlapping_bones(), overlapping);
    }
}

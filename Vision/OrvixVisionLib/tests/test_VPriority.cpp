/*
 * Exercises an ordering of item numbers, where position 0 is the front, through its moves, queries
 * and stored forms. The moves change one list in place, so within a test each expected list
 * depends on the statements before it and they can't be reordered. Invalid arguments are expected
 * to leave the list alone, and the queries then give -1 or an empty result. The storage tests
 * write an ordering to a file, a memory stream and XML and read it back, and the last test does
 * the same for strings and string vectors.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace OrvixVisionLib;

namespace {

// The items must be a permutation of 0 to n - 1, since an item that is not sent back would stay in
// front of the others. For {2, 0, 1} the list goes 0 1 2, then 0 1 2, then 1 2 0, then 2 0 1.
VPriority priority_of(std::vector<int> items)
{
    // Built through the moves themselves: init, then each item sent to the back in order.
    VPriority p;
    p.init(static_cast<int>(items.size()));
    for (int item : items)
        p.send_to_back(item);
    return p;
}

} // namespace

TEST(VPriority, MovesKeepTheItems)
{
    VPriority p;
    p.init(4);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 1, 2, 3}));
    // One step forward swaps the item with its neighbour in front: 2 passes 1.
    p.send_forward(2);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 2, 1, 3}));
    p.send_to_front(3);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {3, 0, 2, 1}));
    // The two lookups are inverses: inq_priority takes an item and gives its position, inq_item
    // takes a position and gives the item.
    EXPECT_EQ(p.inq_priority(2), 2);
    EXPECT_EQ(p.inq_item(0), 3);
    p.send_to_back(0);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {3, 2, 1, 0}));
    p.reverse();
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 1, 2, 3}));
    // Positions outside the list are clamped, so 9 means the last place and -5 the first.
    p.set_priority(0, 9);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {1, 2, 3, 0}));
    p.set_priority(0, -5);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 1, 2, 3}));
    p.set_priority(3, 1);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 3, 1, 2}));
    // Adding appends new items at the back, numbered on from the current size: 4 and 5 after four
    // items.
    p.add(2);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 3, 1, 2, 4, 5}));
    EXPECT_FALSE(p.can_send_forward(0));
    EXPECT_FALSE(p.can_send_backward(5));
    EXPECT_TRUE(p.can_send_forward(3));
    // With a subset the question is whether one of its members lies ahead. Item 0 is in front of
    // 3, but 1 and 2 are both behind it, so the next call is false. Item 3 itself need not be in
    // the subset here.
    EXPECT_TRUE(p.can_send_forward(3, {0, 1}));
    EXPECT_FALSE(p.can_send_forward(3, {1, 2}));
    EXPECT_TRUE(p.can_send_backward(3, {1}));
}

TEST(VPriority, SubsetsAndSubsetMoves)
{
    // Items 1 to 3 are kept in their order, giving 3, 1, 2, and the lower bound is then
    // subtracted, giving 2, 0, 1.
    EXPECT_EQ(priority_of({5, 0, 3, 1, 4, 2}).inq_subset(1, 3), (std::vector<int> {2, 0, 1}));
    VPriority p;
    p.init(5);
    // A subset move jumps past the nearest other member and the items between: 3 lands directly in
    // front of 1, passing 2 on the way.
    p.send_forward(3, {1, 3});
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 3, 1, 2, 4}));
    p.send_backward(3, {3, 4});
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 1, 2, 4, 3}));
    p.send_backward(3, {3, 4}); // already behind every other member
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 1, 2, 4, 3}));

    ReportCapture capture;
    // Unlike the can_send queries, the moves themselves refuse an item that is not in the subset.
    p.send_forward(3, {1, 2});
    EXPECT_EQ(capture.last(), "VPriority::send_forward -- index not in subset\n");
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 1, 2, 4, 3}));
    p.send_backward(3, {});
    EXPECT_EQ(capture.last(), "VPriority::send_backward -- index not in subset\n");
    EXPECT_TRUE(p.inq_subset(3, 1).empty());
    EXPECT_EQ(capture.last(), "VPriority::inq_subset -- arguments not valid\n");
    EXPECT_EQ(p.inq_item(5), -1);
    EXPECT_EQ(capture.last(), "VPriority::inq_item -- invalid index\n");
    EXPECT_EQ(p.inq_priority(9), -1);
    EXPECT_EQ(capture.last(), "VPriority::inq_priority -- priority not found\n");
    p.send_to_front(9);
    p.set_priority(9, 0);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {0, 1, 2, 4, 3}));
    VPriority empty;
    empty.send_to_back(0);
    EXPECT_EQ(empty.inq_size(), 0);
}

TEST(VPriority, Relabel)
{
    VPriority p = priority_of({2, 0, 1});
    VArrayInt labels(1, 2);
    labels.set(0, 10);
    labels.set(1, 11);
    // Each item is used as an index into the labels. Items 0 and 1 become 10 and 11; item 2 has no
    // label and keeps its number.
    p.relabel(labels);
    EXPECT_EQ(p.inq_list(), (std::vector<int> {2, 10, 11}));
}

TEST(VPriority, PrintsToStandardOutput)
{
    testing::internal::CaptureStdout();
    priority_of({2, 0, 1}).print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Priority 0: 2\nPriority 1: 0\nPriority 2: 1\n");
}

TEST(VPriority, FileStreamAndXmlForms)
{
    QTemporaryDir dir;
    const VString name(dir.filePath("priority.bin"));
    const VPriority p = priority_of({2, 0, 1});
    {
        // The block destroys the writer before the same file is opened for reading; the reads
        // below must follow the order of the writes.
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(file.write(p));
        EXPECT_TRUE(file.write(std::vector<VPriority> {p, VPriority()}));
    }
    {
        VFile file(name, VFile::binary_read);
        VPriority back;
        std::vector<VPriority> many;
        EXPECT_TRUE(file.read(back));
        EXPECT_TRUE(file.read(many));
        EXPECT_EQ(back.inq_list(), p.inq_list());
        ASSERT_EQ(many.size(), 2u);
        EXPECT_EQ(many[1].inq_size(), 0);
    }

    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        EXPECT_TRUE(p.write(out));
    }
    // The stream form is the item count, then the items from front to back, each as four bytes
    // with the high byte first.
    EXPECT_EQ(buffer.to_qbytearray().toHex(' '), "00 00 00 03 00 00 00 02 00 00 00 00 00 00 00 01");
    {
        ZRMemory in(&buffer);
        VPriority back;
        EXPECT_TRUE(back.read(in));
        EXPECT_EQ(back.inq_list(), p.inq_list());
    }
    // Ten bytes hold the count, the first item and half of the second, so the read has to fail.
    ZByteBuffer cut(buffer.to_qbytearray().left(10));
    ZRMemory cut_in(&cut);
    VPriority partial;
    EXPECT_FALSE(partial.read(cut_in));

    VXmlDoc out;
    EXPECT_TRUE(out.append_node(p.write_to_xml()));
    const VString xml_name(dir.filePath("priority.xml"));
    out.save(xml_name);
    VXmlDoc in(xml_name);
    VPriority back;
    EXPECT_TRUE(back.read_from_xml(in.inq_root()));
    EXPECT_EQ(in.inq_root().inq_name(), "priorities");
    EXPECT_EQ(back.inq_list(), p.inq_list());
}

TEST(VStringStreams, StringAndStringVectorStreamForms)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        VString("ab").write(out);
        EXPECT_TRUE(VStringVector("x", "\xC3\xA9").write(out));
    }
    // A string is its UTF-8 bytes and a closing zero. A vector puts a four-byte count first, here
    // 2, and then its strings in the same form.
    EXPECT_EQ(buffer.to_qbytearray().toHex(' '), "61 62 00 00 00 00 02 78 00 c3 a9 00");
    ZRMemory in(&buffer);
    VString s;
    // The returned length includes the closing zero: two letters and one more byte.
    EXPECT_EQ(s.read(in), 3);
    EXPECT_EQ(s, "ab");
    // The old entry must be gone after the read, which replaces the strings and does not append to
    // them.
    VStringVector v("old");
    EXPECT_TRUE(v.read(in));
    EXPECT_EQ(v.inq_strings(), make_string_vector("x", "\xC3\xA9"));
    EXPECT_EQ(s.read(in), 1); // the stream has ended
    EXPECT_TRUE(s.is_empty());
}

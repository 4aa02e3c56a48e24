/*
 * Checks how compound values (arrays, points, rectangles, Gaussians, line segments and vectors of
 * them) are stored in XML nodes and read back. One path builds a node, saves it, compares the text
 * and reads the values from the reloaded root; the other loads hand-written XML to see what
 * incomplete or inconsistent input gives. Both go through one file in a temporary directory, and
 * the fixture holds the loaded document while its nodes are in use. The outputs are often filled
 * beforehand, to show whether a read replaces, clears or keeps them.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QTemporaryDir>

using namespace OrvixVisionLib;

namespace {

class VXmlPropertiesTest : public ::testing::Test
{
protected:
    // Saves the built node as a file and loads it back; answers the root view.
    VXmlNode save_and_load(VXmlDoc& out, const VXmlNode& node)
    {
        // The node has to be in the document before the save. The raw bytes are then kept in text,
        // so a test can check the written form as well as the values.
        out.append_node(node);
        EXPECT_TRUE(out.save(name));
        QFile file(name.to_qstring());
        file.open(QIODevice::ReadOnly);
        text = file.readAll();
        in = std::make_unique<VXmlDoc>(name);
        return in->inq_root();
    }
    VXmlNode load_text(const QByteArray& xml)
    {
        // Writes the XML as given, which allows forms that add_property would not produce. The
        // member text is not filled on this path.
        QFile file(name.to_qstring());
        file.open(QIODevice::WriteOnly);
        file.write(xml);
        // Closing flushes the buffered bytes; without it the document could open a file that is
        // still empty.
        file.close();
        in = std::make_unique<VXmlDoc>(name);
        return in->inq_root();
    }
    QTemporaryDir dir;
    // Built from dir, so dir must stay declared above it: members are initialised in the order of
    // their declaration.
    VString name {dir.filePath("properties.xml")};
    QByteArray text;
    std::unique_ptr<VXmlDoc> in;
};

} // namespace

TEST_F(VXmlPropertiesTest, ShapesAsWrittenAndReadBack)
{
    VXmlDoc out;
    VXmlNode node(out, "Model");
    VArray w(2, 2);
    w(0, 0) = 1;
    w(0, 1) = 2;
    w(1, 0) = 3;
    w(1, 1) = 4;
    // The overloads that create child elements are given the document as well. A point becomes
    // attributes of the node itself and needs no document.
    EXPECT_TRUE(node.add_property("W", w, out));
    EXPECT_TRUE(node.add_property("P", VPoint2D(3, 4)));
    EXPECT_TRUE(node.add_property("R", VRect(VPoint2D(10, 20), 30, 40, 0), out));
    // The second argument is the variance. The file holds the standard deviation, so 4.0 is
    // written as 2.000000 and squared again when read.
    EXPECT_TRUE(node.add_property("G", VProbModelGauss(1.5, 4.0), out));
    EXPECT_TRUE(node.add_property("ints", std::vector<int> {-3, 7}, out));
    EXPECT_TRUE(node.add_property("uns", std::vector<unsigned> {4294967295u}, out));
    // An empty vector is still written, as an element with a count of 0, so it can be told from a
    // missing property.
    EXPECT_TRUE(node.add_property("v", std::vector<double> {}, out));
    EXPECT_TRUE(node.add_property("names", VStringVector("a b", "\xC3\xA9"), out));
    VPoint2DVec points;
    points.push_back(VPoint2D(1, 2));
    points.push_back(VPoint2D()); // invalid, coordinates 0
    EXPECT_TRUE(node.add_property("pts", points, out));
    EXPECT_TRUE(node.add_property("gs", std::vector<VProbModelGauss> {VProbModelGauss(0, 9)}, out));
    EXPECT_TRUE(node.add_property("seg", VLineSegment2D(VPoint2D(0, 0), VPoint2D(3, 4)), out));
    EXPECT_TRUE(node.add_property("segs", std::vector<VLineSegment2D> {VLineSegment2D(VPoint2D(1, 1), VPoint2D(2, 2))}, out));
    const VXmlNode root = save_and_load(out, node);

    EXPECT_TRUE(text.contains("<Model P_x=\"3.000000\" P_y=\"4.000000\" P_set_flag=\"true\">"));
    // Elements are numbered row by row: (0,0), (0,1), (1,0), (1,1) become 0 to 3, here with the
    // values 1 to 4.
    EXPECT_TRUE(text.contains("\t<W no_rows=\"2\" no_cols=\"2\" no_layers=\"1\">\n"
                              "\t\t<W_element_0 _element_value=\"1.000000\" />\n"
                              "\t\t<W_element_1 _element_value=\"2.000000\" />\n"
                              "\t\t<W_element_2 _element_value=\"3.000000\" />\n"
                              "\t\t<W_element_3 _element_value=\"4.000000\" />\n"
                              "\t</W>\n"));
    EXPECT_TRUE(text.contains("\t<R>\n\t\t<R_center_x value=\"10.000000\" />\n\t\t<R_center_y value=\"20.000000\" />\n"
                              "\t\t<R_width value=\"30.000000\" />\n\t\t<R_height value=\"40.000000\" />\n"
                              "\t\t<R_angle value=\"0.000000\" />\n\t</R>"));
    EXPECT_TRUE(text.contains("<G mean=\"1.500000\" standard_deviation=\"2.000000\" />"));
    EXPECT_TRUE(text.contains("<ints no_elements=\"2\">\n\t\t<ints_element_0 element_value=\"-3\" />"));
    // As with single values, the unsigned 4294967295 is stored as -1, and the vector read below
    // gets it back.
    EXPECT_TRUE(text.contains("<uns_element_0 element_value=\"-1\" />"));
    EXPECT_TRUE(text.contains("<v no_elements=\"0\" />"));
    EXPECT_TRUE(text.contains("<names_element_0 element_name=\"a b\" />"));
    // An invalid point keeps its place in the list and is marked by the flag, so the positions of
    // the other points do not shift.
    EXPECT_TRUE(text.contains("<pts_element_1 x=\"0.000000\" y=\"0.000000\" set_flag=\"false\" />"));
    // The outer element carries the property's name and the segment inside has a fixed one. A list
    // of segments uses the same inner element and adds a count.
    EXPECT_TRUE(text.contains("<seg>\n\t\t<LineSegment2D point_1_x=\"0.000000\""));
    EXPECT_TRUE(text.contains("<segs no_line_segments=\"1\">\n\t\t<LineSegment2D "));

    // Made before the reads, so that the zero count at the end shows that reading complete data
    // makes no report.
    ReportCapture capture;
    VArray w_back;
    EXPECT_TRUE(root.inq_prop_val("W", w_back));
    EXPECT_EQ(w_back.inq_no_rows(), 2);
    EXPECT_EQ(w_back(1, 0), 3.0);
    VPoint2D p;
    EXPECT_TRUE(root.inq_prop_val("P", p));
    EXPECT_EQ(p, VPoint2D(3, 4));
    EXPECT_TRUE(p.valid);
    VRect r;
    EXPECT_TRUE(root.inq_prop_val("R", r));
    EXPECT_EQ(r.height, 40.0);
    EXPECT_EQ(r.centre, VPoint2D(10, 20));
    VProbModelGauss g;
    EXPECT_TRUE(root.inq_prop_val("G", g));
    EXPECT_EQ(g.inq_variance(), 4.0);
    std::vector<int> ints;
    EXPECT_TRUE(root.inq_prop_val("ints", ints));
    EXPECT_EQ(ints, (std::vector<int> {-3, 7}));
    std::vector<unsigned> uns;
    EXPECT_TRUE(root.inq_prop_val("uns", uns));
    EXPECT_EQ(uns, (std::vector<unsigned> {4294967295u}));
    // Starts with an element that must be gone afterwards: reading an empty vector succeeds and
    // clears the output. The string vector below starts with "stale" for the same reason.
    std::vector<double> v {1.0};
    EXPECT_TRUE(root.inq_prop_val("v", v));
    EXPECT_TRUE(v.empty());
    VStringVector names("stale");
    EXPECT_TRUE(root.inq_prop_val("names", names));
    EXPECT_EQ(names.inq_strings(), make_string_vector("a b", "\xC3\xA9"));
    VPoint2DVec pts;
    EXPECT_TRUE(root.inq_prop_val("pts", pts));
    ASSERT_EQ(pts.size(), 2);
    EXPECT_TRUE(pts[0].valid);
    EXPECT_FALSE(pts[1].valid);
    std::vector<VProbModelGauss> gs;
    EXPECT_TRUE(root.inq_prop_val("gs", gs));
    EXPECT_EQ(gs[0].inq_variance(), 9.0);
    VLineSegment2D seg;
    EXPECT_TRUE(root.inq_prop_val("seg", seg));
    // The segment runs from (0,0) to (3,4), so a length of 5 confirms both end points at once.
    EXPECT_EQ(seg.inq_length(), 5.0);
    std::vector<VLineSegment2D> segs;
    EXPECT_TRUE(root.inq_prop_val("segs", segs));
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].inq_point_2(), VPoint2D(2, 2));
    EXPECT_EQ(capture.count(), 0);
}

TEST_F(VXmlPropertiesTest, ArraysAndVectorsFromEditedFiles)
{
    // The counts and dimensions in this text disagree with the children on purpose, and some
    // children have no value or another name than the writer gives them.
    const VXmlNode root = load_text("<M P_x=\"1\" P_y=\"2\" Q_x=\"1\">"
                                    "<v no_elements=\"5\"><v_element_0 element_value=\"1.5\"/><v_item element_value=\"2\"/>"
                                    "<v_element_2/></v>"
                                    "<A no_rows=\"2\" no_cols=\"2\" no_layers=\"1\"><A_element_0 _element_value=\"7\"/></A>"
                                    "<B no_rows=\"1\" no_cols=\"2\" no_layers=\"1\"><e _element_value=\"1\"/><e/>"
                                    "<e _element_value=\"5\"/></B>"
                                    "<C no_rows=\"100000\" no_cols=\"100000\" no_layers=\"1\"/>"
                                    "<R><R_center_y value=\"1\"/><R_center_x value=\"2\"/><R_width/><R_height/><R_angle/></R>"
                                    "<S no_line_segments=\"3\"><LineSegment2D point_1_x=\"0\" point_1_y=\"0\" point_2_x=\"1\" "
                                    "point_2_y=\"0\"/><LineSegment2D point_1_x=\"0\" point_1_y=\"0\" point_2_x=\"0\" "
                                    "point_2_y=\"2\"/></S></M>");
    std::vector<double> v;
    EXPECT_TRUE(root.inq_prop_val("v", v));
    // The children present decide the size, not the stated count of 5, and the name v_item does
    // not matter.
    EXPECT_EQ(v, (std::vector<double> {1.5, 2.0, 2.0})); // the value-less child repeats the one before
    VArray a;
    EXPECT_TRUE(root.inq_prop_val("A", a));
    // For an array the dimensions decide the size instead: 2 x 2 gives four elements, and those
    // without a child stay 0.
    EXPECT_EQ(a.inq_no_elements(), 4);
    EXPECT_EQ(a(0), 7.0);
    EXPECT_EQ(a(3), 0.0);
    VArray b;
    EXPECT_TRUE(root.inq_prop_val("B", b));
    EXPECT_EQ(b(0), 1.0);
    // The second child has no value and repeats the 1 before it, so b(1) is 1.
    EXPECT_EQ(b(1), 1.0); // the surplus third child is not stored
    VPoint2D p;
    EXPECT_TRUE(root.inq_prop_val("P", p));
    EXPECT_TRUE(p.valid); // no "_set_flag": valid
    // Q has an x but no y, and a point needs both.
    EXPECT_FALSE(root.inq_prop_val("Q", p));

    ReportCapture capture;
    VArray c;
    // 100000 x 100000 is ten billion elements, more than a 32-bit int can count. The read is
    // refused with one report.
    EXPECT_FALSE(root.inq_prop_val("C", c));
    EXPECT_EQ(capture.count(), 1);
    VRect r(VPoint2D(5, 5), 1, 1, 0);
    // R has its first two children in swapped order and three without a value. The read fails and
    // the rectangle passed in keeps its old content.
    EXPECT_FALSE(root.inq_prop_val("R", r));
    EXPECT_EQ(r.centre, VPoint2D(5, 5));
    std::vector<VLineSegment2D> segs;
    EXPECT_FALSE(root.inq_prop_val("S", segs));
    // Three segments are announced and two are there: the read answers false but still hands over
    // the two it found. A caller must not take false to mean that the output is unchanged.
    EXPECT_EQ(segs.size(), 2u);

    std::vector<int> ints {4};
    EXPECT_FALSE(root.inq_prop_val("missing", ints));
    // When the property is missing, a vector of ints keeps its content, while the point vector
    // below is emptied.
    EXPECT_EQ(ints, (std::vector<int> {4}));
    EXPECT_EQ(capture.last(), "VXmlNode::inq_prop_val -- Could not find missing in xml file\n");
    VPoint2DVec points;
    points.push_back(VPoint2D(1, 1));
    EXPECT_FALSE(root.inq_prop_val("missing", points));
    EXPECT_EQ(points.size(), 0);
    VLineSegment2D seg;
    EXPECT_FALSE(root.inq_prop_val("missing", seg));
    // A missing segment is reported by inq_child, whereas the int vector above was reported by
    // inq_prop_val itself.
    EXPECT_EQ(capture.last(), "VXmlNode::inq_child -- could not find nodemissing\n");
}

TEST_F(VXmlPropertiesTest, RefusesArraysOfMoreThanThreeDims)
{
    VXmlDoc out;
    VXmlNode node(out, "M");
    VArray three(2, 3, 2);
    // Three dimensions are still accepted, so the limit lies between this array and the next one.
    EXPECT_TRUE(node.add_property("three", three, out));
    ReportCapture capture;
    // A 2 x 2 x 2 x 2 array, made from its binary form.
    const VString four_name(dir.filePath("four.bin"));
    {
        // The block ends the life of the file object, which closes it and writes out its buffer
        // before load_binary opens the same path.
        QFile file(four_name.to_qstring());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const qint32 header[6] = {5, 2, 2, 2, 2, 1};
        file.write(reinterpret_cast<const char*>(header), sizeof header);
        // 2 x 2 x 2 x 2 makes 16 elements of 8 bytes each, 128 zero bytes in all.
        file.write(QByteArray(16 * 8, '\0'));
    }
    VArray copy;
    ASSERT_TRUE(copy.load_binary(four_name));
    // Makes sure the array really has four dimensions, so that the refusal below is tested with
    // the intended input.
    ASSERT_EQ(copy.inq_no_dims(), 4);
    EXPECT_FALSE(node.add_property("four", copy, out));
    EXPECT_EQ(capture.last(), "VXmlNode::add_property (VArray) -- only implemented for dimensions of less than 3\n");
}

// An array element whose dimensions leave one out or give 0 reads as the empty array,
// never as one whose sizes promise elements it does not hold (found by fuzzing the
// constraint set's XML form: a 1 x 5 table without its layer count).
TEST_F(VXmlPropertiesTest, ArraysWithAMissingOrZeroDimensionReadEmpty)
{
    // T leaves out the layers, U gives 0 rows and V leaves out the rows. T and V also hold a child
    // with a value, which must not end up in the array.
    const VXmlNode root = load_text("<M><T no_rows=\"1\" no_cols=\"5\"><e _element_value=\"-1\"/></T>"
                                    "<U no_rows=\"0\" no_cols=\"3\" no_layers=\"1\"/>"
                                    "<V no_cols=\"2\" no_layers=\"1\"><e _element_value=\"4\"/></V></M>");
    for (const char* name : {"T", "U", "V"}) {
        // Starts with four elements, so a count of 0 afterwards shows that the old content was
        // dropped. The read itself answers true, unlike the one for an array that is too large.
        VArray a(2, 2);
        EXPECT_TRUE(root.inq_prop_val(name, a)) << name;
        EXPECT_EQ(a.inq_no_elements(), 0) << name;
        EXPECT_TRUE(a.is_empty()) << name;
    }
}

/*
 * Writes and reads small XML files in a temporary folder to check how nodes are built, saved,
 * loaded and queried. The writing side makes nodes against a VXmlDoc, appends the top one and
 * saves, and the file is then compared as bytes. The reading side loads a file and walks views
 * that start at inq_root. A built node answers no reads, so its values are checked by saving and
 * loading them first.
 */
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

using namespace OrvixVisionLib;

namespace {

class VXmlTest : public TemporaryFolderTest
{
protected:
    // Loads the given XML text and keeps the document for the views.
    VXmlNode root_of(const QByteArray& xml)
    {
        const VString name = path("in.xml");
        put_bytes(name, xml);
        doc = std::make_unique<VXmlDoc>(name);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns a node. After a failed load the helper therefore
        // still goes on to inq_root.
        EXPECT_TRUE(doc->is_loaded());
        return doc->inq_root();
    }
    std::unique_ptr<VXmlDoc> doc;
};

} // namespace

TEST_F(VXmlTest, BuiltNodeSavesTabIndentedAndReadsBack)
{
    // A path with a space and a UTF-8 character outside ASCII, used for both the save and the
    // load.
    const VString name = path("\xE5\xAD\x97 tree.xml");
    {
        VXmlDoc out;
        VXmlNode a(out, "A");
        EXPECT_TRUE(a.add_property("k", 7));
        EXPECT_EQ(a.inq_name(), ""); // a built node has no read handle
        EXPECT_FALSE(a.has_property("k"));
        VXmlNode b(out, "B");
        b.add_property("name", VString("\xC3\xA9t\xC3\xA9 & <x>"));
        VXmlNode c(out, "C");
        c.add_property("flag", true);
        // The tree is put together from the inside out: C goes into B, B into A and A into the
        // document, each complete with its properties before it is handed on.
        b.add_child(c);
        EXPECT_TRUE(a.add_child(b));
        EXPECT_TRUE(out.append_node(a));
        EXPECT_TRUE(out.save(name));
    }
    // Fixes the exact layout: one tab per level, a newline after each element, and " />" for an
    // element without children. In attribute values & and < are escaped while > stays as it is.
    EXPECT_EQ(bytes_of(name), "<?xml version=\"1.0\"?>\n"
                              "<A k=\"7\">\n"
                              "\t<B name=\"\xC3\xA9t\xC3\xA9 &amp; &lt;x>\">\n"
                              "\t\t<C flag=\"true\" />\n"
                              "\t</B>\n"
                              "</A>\n");

    VXmlDoc in(name);
    ASSERT_TRUE(in.is_loaded());
    const VXmlNode root = in.inq_root();
    EXPECT_EQ(root.inq_name(), "A");
    int k = 0;
    EXPECT_TRUE(root.inq_prop_val("k", k));
    EXPECT_EQ(k, 7);
    const VXmlNode b = root.inq_child("B");
    VString text;
    EXPECT_TRUE(b.inq_prop_val("name", text));
    EXPECT_EQ(text, "\xC3\xA9t\xC3\xA9 & <x>");
    bool flag = false;
    EXPECT_TRUE(b.inq_child("C").inq_prop_val("flag", flag));
    EXPECT_TRUE(flag);
}

TEST_F(VXmlTest, NumberFormatsAndConversions)
{
    VXmlDoc out;
    VXmlNode n(out, "N");
    // An unsigned value is written through its signed 32-bit form, so 4294967295 appears in the
    // file as -1. Doubles get six decimals, which turns 1e-7 into 0.000000.
    n.add_property("u", 4294967295u);
    n.add_property("d", 0.5);
    n.add_property("tiny", 1e-7);
    n.add_property("neg", -2.25);
    out.append_node(n);
    const VString name = path("numbers.xml");
    out.save(name);
    EXPECT_TRUE(bytes_of(name).contains("<N u=\"-1\" d=\"0.500000\" tiny=\"0.000000\" neg=\"-2.250000\" />"));

    VXmlDoc in(name);
    const VXmlNode root = in.inq_root();
    unsigned u = 0;
    int i = 0;
    double d = 1;
    EXPECT_TRUE(root.inq_prop_val("u", u));
    // The text "-1" wraps back to 4294967295 when read as unsigned, so the round trip holds
    // although the file shows a negative number.
    EXPECT_EQ(u, 4294967295u);
    EXPECT_TRUE(root.inq_prop_val("u", i));
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(root.inq_prop_val("tiny", d));
    // d started at 1, so the 0 was really read: the small value was lost when it was written.
    EXPECT_EQ(d, 0.0);
}

TEST_F(VXmlTest, ScalarReadsFollowTheConversionRules)
{
    const VXmlNode root = root_of("<R a=\"3.9\" b=\"-3.9\" c=\"abc\" t=\"true\" f=\"false\" one=\"1\" half=\"0.5\" "
                                  "m=\"-2\" up=\"TRUE\" empty=\"\" big=\"1e300\" nan=\"nan\" dup=\"1\" dup=\"2\"/>");
    struct IntCase {
        const char* name;
        int expected;
    };
    // Fractions are cut toward zero (3.9 gives 3, -3.9 gives -3), a number too large stops at the
    // int maximum, and "abc" and "nan" give 0 yet still count as read. Of two attributes with the
    // same name the first one wins.
    for (const IntCase& c : {IntCase {"a", 3}, {"b", -3}, {"c", 0}, {"big", 2147483647}, {"nan", 0}, {"dup", 1}}) {
        int value = 99;
        EXPECT_TRUE(root.inq_prop_val(c.name, value)) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }
    struct BoolCase {
        const char* name;
        bool expected;
    };
    // The word "true" is matched in lower case only. Numbers are true when above zero, so 0.5 is
    // true and -2 is false. Each value starts as the opposite of what is expected, so a read that
    // stores nothing fails.
    for (const BoolCase& c : {BoolCase {"t", true}, {"f", false}, {"one", true}, {"half", true}, {"m", false}, {"up", false}}) {
        bool value = !c.expected;
        EXPECT_TRUE(root.inq_prop_val(c.name, value)) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }
    int untouched = 42;
    // An empty attribute counts as absent, just like a missing one: the read answers false and the
    // int keeps its 42. A string output behaves differently and is cleared.
    EXPECT_FALSE(root.inq_prop_val("empty", untouched));
    EXPECT_FALSE(root.inq_prop_val("missing", untouched));
    EXPECT_EQ(untouched, 42);
    EXPECT_FALSE(root.has_property("empty"));
    EXPECT_TRUE(root.has_property("a"));
    VString text("x");
    EXPECT_FALSE(root.inq_prop_val("empty", text));
    EXPECT_TRUE(text.is_empty());
    unsigned u = 0;
    EXPECT_TRUE(root.inq_prop_val("big", u));
}

TEST_F(VXmlTest, ChildLookupAndIteration)
{
    const VXmlNode root = root_of("<!-- comment --><?pi x?><R><x n=\"1\"/>text<y/><x n=\"2\"/></R>");
    EXPECT_EQ(root.inq_name(), "R");
    std::vector<VString> names;
    // Elements alone are visited: the text between x and y is skipped, and the null node after the
    // last sibling ends the loop.
    for (VXmlNode c = root.inq_first_child(); !c.is_null(); c = c.inq_next_sibling())
        names.push_back(c.inq_name());
    EXPECT_EQ(names, make_string_vector("x", "y", "x"));

    ReportCapture capture;
    int n = 0;
    EXPECT_TRUE(root.inq_child("x").inq_prop_val("n", n));
    EXPECT_EQ(n, 1);
    // has_child asks without a report, while inq_child on the same missing name makes one. Use
    // has_child for optional children.
    EXPECT_FALSE(root.has_child("missing"));
    EXPECT_EQ(capture.count(), 0);
    const VXmlNode missing = root.inq_child("missing");
    EXPECT_TRUE(missing.is_null());
    ASSERT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.last(), "VXmlNode::inq_child -- could not find nodemissing\n");
    // A null node can be queried further: reads answer false and its first child is null again, so
    // a chain of lookups needs no check at every step.
    EXPECT_FALSE(missing.inq_prop_val("n", n));
    EXPECT_TRUE(missing.inq_first_child().is_null());
    EXPECT_FALSE(missing.has_property("n"));
}

TEST_F(VXmlTest, CopiesOwnOrShareTheirDocument)
{
    VXmlDoc out;
    auto built = std::make_unique<VXmlNode>(out, "Kept");
    built->add_property("v", 1);
    VXmlNode copy(*built);
    // The original goes away before the copy is changed and saved, so the copy must stay usable
    // without it.
    built.reset();
    copy.add_property("w", 2);
    VXmlNode assigned;
    assigned = copy;
    // Assigning a node to itself must keep its content; both properties are still expected in the
    // file.
    assigned = assigned;
    out.append_node(assigned);
    const VString name = path("copy.xml");
    out.save(name);
    EXPECT_TRUE(bytes_of(name).contains("<Kept v=\"1\" w=\"2\" />"));

    VXmlNode root = root_of("<R><c/></R>");
    {
        // Two views of the same element end with this block, and the element must remain in the
        // loaded document.
        VXmlNode view(root.inq_child("c"));
        VXmlNode other = view;
        EXPECT_EQ(other.inq_name(), "c");
    }
    EXPECT_EQ(root.inq_first_child().inq_name(), "c");
}

TEST_F(VXmlTest, DocumentStates)
{
    VXmlDoc empty;
    // A new document counts as loaded. Its root is not null but has no name and no children,
    // unlike the null root after a failed load.
    EXPECT_TRUE(empty.is_loaded());
    const VXmlNode root = empty.inq_root();
    EXPECT_FALSE(root.is_null());
    EXPECT_EQ(root.inq_name(), "");
    EXPECT_TRUE(root.inq_first_child().is_null());
    const VString name = path("empty.xml");
    EXPECT_TRUE(empty.save(name));
    EXPECT_FALSE(bytes_of(name).contains("<A"));

    ReportCapture capture;
    put_bytes(path("bad.xml"), "<A><B></A>");
    VXmlDoc bad(path("bad.xml"));
    EXPECT_FALSE(bad.is_loaded());
    EXPECT_TRUE(bad.inq_root().is_null());
    // The one report comes from inq_root; loading the malformed file is only visible through
    // is_loaded.
    EXPECT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.last(), "VXmlDoc: inq_root - problem with document\n");
    VXmlDoc missing;
    EXPECT_FALSE(missing.load(path("none.xml")));
    EXPECT_FALSE(empty.save(path("no/folder/x.xml")));

    // Two appended nodes make two top-level elements; pugixml reads the first as the root.
    VXmlDoc two;
    two.append_node(VXmlNode(two, "First"));
    two.append_node(VXmlNode(two, "Second"));
    const VString two_name = path("two.xml");
    two.save(two_name);
    EXPECT_EQ(bytes_of(two_name), "<?xml version=\"1.0\"?>\n<First />\n<Second />\n");
}

TEST_F(VXmlTest, TruncatedFilesAreRejected)
{
    VXmlDoc out;
    VXmlNode a(out, "A");
    for (int i = 0; i < 20; ++i) {
        VXmlNode c(out, VString::format("c%d", i));
        c.add_property("v", i);
        a.add_child(c);
    }
    out.append_node(a);
    const VString name = path("full.xml");
    out.save(name);
    const QByteArray full = bytes_of(name);
    // The cuts leave a lone "<", a part of the declaration, a stop among the children, and a
    // closing tag broken off after "</". In each case the root element is never closed.
    for (int cut : {1, 10, full.size() / 2, full.size() - 3}) {
        put_bytes(path("cut.xml"), full.left(cut));
        VXmlDoc cut_doc(path("cut.xml"));
        EXPECT_FALSE(cut_doc.is_loaded()) << cut;
    }
}

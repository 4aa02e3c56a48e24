/*
 * Exercises drwnProperties: declaring variables as named properties, reading and setting them by
 * name or index, and saving and loading them as XML. Properties point at fields of the object that
 * declares them, so most tests change one side and look at the other. Everything supplies one
 * property of every kind, while small local classes serve the tests that need a particular layout.
 * drwnPropertiesCopy is checked as a detached set of values whose marked changes are written back
 * on request. Fatal checks go through fatalText, which returns the printed condition for
 * comparison.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnProperties.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"

#include "MachineLearningTestSupport.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An object with one property of every kind; "shrinkage" is read-only.
class Everything : public drwnProperties
{
public:
    // The order of declaration fixes the indices: maxDepth is 0, shrinkage 1 and so on up to
    // transform at 10. Tests below use these numbers directly, so a new property belongs at the
    // end, and the expected counts and name lists change with it.
    Everything()
    {
        // Values outside the range are clamped, not refused: setting 0 stores 1.
        declareProperty("maxDepth", new drwnRangeProperty(&maxDepth, 1, 2147483647));
        declareProperty("shrinkage", new drwnDoubleRangeProperty(&shrinkage, 0.0, 1.0, true));
        declareProperty("verbose", new drwnBooleanProperty(&verbose));
        declareProperty("rate", new drwnDoubleProperty(&rate));
        declareProperty("label", new drwnStringProperty(&label));
        declareProperty("model", new drwnFilenameProperty(&model));
        declareProperty("folder", new drwnDirectoryProperty(&folder));
        declareProperty("words", new drwnListProperty(&words));
        // The variable holds the index into this list, so 0 stands for ENTROPY and 2 for GINI; XML
        // output adds the name as a comment.
        declareProperty("split", new drwnSelectionProperty(&split, {"ENTROPY", "MISCLASS", "GINI"}));
        declareProperty("weights", new drwnVectorProperty(&weights));
        declareProperty("transform", new drwnMatrixProperty(&transform));
    }

    // These defaults are also expected values: tests compare against them to show that a refused
    // or skipped write changed nothing.
    int maxDepth = 10;
    double shrinkage = 0.5;
    bool verbose = false;
    double rate = 0.25;
    std::string label = "label";
    std::string model = "model.xml";
    std::string folder = "data/";
    std::list<std::string> words = {"a", "b"};
    int split = 0;
    Eigen::VectorXd weights = Eigen::VectorXd::Zero(2);
    Eigen::MatrixXd transform = Eigen::MatrixXd::Identity(2, 3);
};

class drwnPropertyCollectionTest : public LoggerTest
{
protected:
    void TearDown() override
    {
        // The default encoder is shared by the whole program. The round-trip test switches it and
        // may stop early at a failed ASSERT, so it is put back here and not at the end of that
        // test.
        drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::BASE64);
        LoggerTest::TearDown();
    }
};

// Runs f expecting a fatal check; returns the standard error text.
template <typename F>
std::string fatalText(F f)
{
    ConsoleCapture capture;
    // The exception is swallowed here and a missing one does not abort, so the capture is finished
    // either way before its text is read.
    EXPECT_THROW(f(), drwnFatalError);
    capture.finish();
    return capture.err();
}

} // namespace

TEST_F(drwnPropertyCollectionTest, XmlRoundTripOfEveryKindInBothEncodings)
{
    // The encoder is set before writing; reading back works from the text alone, in a second
    // object that still has its defaults.
    for (const drwnXMLEncoder encoder : {drwnXMLEncoder::TEXT, drwnXMLEncoder::BASE64}) {
        drwnXMLUtils::setDefaultEncoder(encoder);
        Everything a;
        a.maxDepth = 7;
        a.shrinkage = 0.75; // read-only: not written
        a.verbose = true;
        a.rate = 1.0 / 3.0;
        a.label = "two words";
        a.model = "m.bin";
        a.folder = "";
        a.words = {"x", "y", "z"};
        a.split = 2;
        // Three entries against the default two, so reading has to resize the vector as well as
        // fill it. The magnitudes run from 1e-7 to 1e300 to strain the number format.
        a.weights = Eigen::Vector3d(0.1, -2.5e-7, 1e300);
        a.transform.resize(2, 2);
        a.transform << 1.0 / 7.0, 2, -3, 4e-9;
        drwnXMLElement top = drwnXMLElement::createTopElement("object");
        a.writeProperties(top);
        // Eleven properties are declared, and the read-only shrinkage is left out.
        EXPECT_EQ(top.countChildren("property"), 10);
        const std::string text = top.toXMLString(true);
        EXPECT_NE(text.find("<!-- [GINI] -->"), std::string::npos);
        EXPECT_EQ(text.find("shrinkage"), std::string::npos);

        Everything b;
        ASSERT_TRUE(b.readProperties(drwnXMLElement::parseString(text, "object")));
        EXPECT_EQ(b.maxDepth, 7);
        // The default of b, not the 0.75 of a, because the value never reached the XML.
        EXPECT_EQ(b.shrinkage, 0.5);
        EXPECT_TRUE(b.verbose);
        EXPECT_EQ(b.rate, 0.333333); // six significant digits in text
        EXPECT_EQ(b.label, "two words");
        EXPECT_EQ(b.model, "m.bin");
        EXPECT_EQ(b.folder, "");
        EXPECT_EQ(b.words, a.words);
        EXPECT_EQ(b.split, 2);
        // Base64 brings the doubles back exactly, so equality holds even for 1.0 / 7.0. The text
        // form is rounded and needs a tolerance.
        if (encoder == drwnXMLEncoder::BASE64) {
            EXPECT_EQ(b.weights, a.weights);
            EXPECT_EQ(b.transform, a.transform);
        } else {
            // A wrong size has to stop the test here, since the loops below would otherwise read
            // past the end.
            ASSERT_EQ(b.weights.size(), 3);
            ASSERT_EQ(b.transform.rows(), 2);
            ASSERT_EQ(b.transform.cols(), 2);
            // The tolerance scales with the value: for 1e300 it is 1e295, for -2.5e-7 it is
            // 2.5e-12. A fixed one would be far too strict for the first and meaningless for the
            // second.
            for (int i = 0; i < 3; i++) EXPECT_NEAR(b.weights[i], a.weights[i], 1e-5 * std::fabs(a.weights[i]));
            // A single index runs through the matrix column by column, so 0 to 3 covers all of the
            // 2-by-2 entries.
            for (int i = 0; i < 4; i++) {
                EXPECT_NEAR(b.transform(i), a.transform(i), 1e-5 * std::fabs(a.transform(i)));
            }
        }
    }
}

TEST_F(drwnPropertyCollectionTest, ReadingSkipsUnknownAndReadOnlyNamesAndRefusesAsAWhole)
{
    Everything e;
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    ConsoleCapture capture;
    // Tags in any case; the name attribute is matched exactly; the last occurrence wins.
    EXPECT_TRUE(e.readProperties(drwnXMLElement::parseString(
        R"(<o><property name="maxDepth" value="3"/><PROPERTY name="rate" value="2"/><Property name="maxDepth" value="0"/>)"
        R"(<property name="MAXDEPTH" value="9"/><property name="shrinkage" value="0.1"/><other name="rate" value="5"/></o>)",
        "o")));
    capture.finish();
    // maxDepth is given as 3 and later as 0; the later one wins and is raised to the lower bound
    // of 1.
    EXPECT_EQ(e.maxDepth, 1); // clamped
    // The value 5 sits in an element called other, which is passed over without a warning.
    EXPECT_EQ(e.rate, 2.0);
    EXPECT_EQ(e.shrinkage, 0.5);
    // An unknown name and a read-only one each cost a warning but do not make the read fail. The
    // whole text is compared, so any further warning would show up as well.
    EXPECT_EQ(capture.err(), "-W- property \"MAXDEPTH\" is not defined\n-W- skipping read-only property \"shrinkage\"\n");

    // Refused elements: the message, false, and not one value changed (the first child
    // of each is valid and would have been applied first).
    const struct
    {
        // label names the case in failure output, and message is a part of the expected error
        // text.
        const char* label;
        const char* xml;
        const char* message;
    } refused[] = {
        {"second without name", R"(<o><property name="rate" value="9"/><property value="1"/></o>)",
         "node.getAttribute(\"name\") != NULL: missing 2-th property name"},
        {"without value", R"(<o><property name="rate" value="9"/><property name="label"/></o>)",
         "value != NULL: XML node is missing value attribute"},
        {"vector count beyond its data", R"(<o><property name="rate" value="9"/><property name="weights" rows="4" encoder="base64">AAAA</property></o>)",
         "n == v.rows() * sizeof(double)"},
        {"matrix without cols", R"(<o><property name="rate" value="9"/><property name="transform" rows="1">AAAAAAAAAAA=</property></o>)",
         "xml.getAttribute(\"cols\") != NULL"},
        {"vector with a bad encoder", R"(<o><property name="rate" value="9"/><property name="weights" rows="1" encoder="hex">00</property></o>)",
         "unrecognized encoder"},
    };
    for (const auto& r : refused) {
        // A fresh object for each case, so the checks below compare with untouched defaults.
        Everything f;
        ConsoleCapture c;
        EXPECT_FALSE(f.readProperties(drwnXMLElement::parseString(r.xml, "o"))) << r.label;
        c.finish();
        EXPECT_NE(c.err().find(r.message), std::string::npos) << r.label << ": " << c.err();
        // The leading rate="9" is valid by itself. Finding 0.25 here shows that a bad later
        // element also holds back the good ones before it.
        EXPECT_EQ(f.rate, 0.25) << r.label;
        EXPECT_EQ(f.weights.size(), 2) << r.label;
        EXPECT_EQ(f.transform.cols(), 3) << r.label;
    }
    // An element without children is valid and simply sets nothing.
    EXPECT_TRUE(e.readProperties(drwnXMLElement::parseString("<o/>", "o")));
}

TEST_F(drwnPropertyCollectionTest, DeclaringLookingUpAndTypedGetters)
{
    Everything e;
    // A name can be declared once per object; a second declaration is fatal even for the same
    // variable.
    std::string err = fatalText([&] { e.declareProperty("maxDepth", new drwnIntegerProperty(&e.maxDepth)); });
    EXPECT_NE(err.find("(_propertiesIndex.find(name) == _propertiesIndex.end()): property \"maxDepth\" already "
                       "declared"),
              std::string::npos);
    // Names are case-sensitive, so maxdepth is not found, and the message lists the declared names
    // in their order of declaration.
    err = fatalText([&] { e.getPropertyIndex("maxdepth"); });
    // The text is cut at the "-*-" marker to compare the explanation exactly; the failed condition
    // is then looked for in the whole text.
    EXPECT_EQ(err.substr(0, err.find("-*-")),
              "ERROR: property \"maxdepth\" not declared\nProperties are: maxDepth shrinkage verbose rate label model "
              "folder words split weights transform\n");
    EXPECT_NE(err.find("it != _propertiesIndex.end()"), std::string::npos);
    // The valid indices are 0 to 10, so 11 is the first one past the end.
    err = fatalText([&] { e.getPropertyName(11); });
    EXPECT_EQ(err.substr(0, err.find("\n")), "ERROR: property 11 not declared (11)");
    EXPECT_NE(err.find("indx < _properties.size(): 11 !< 11"), std::string::npos);
    EXPECT_NE(fatalText([&] { e.getProperty(nullptr); }).find("name != NULL"), std::string::npos);
    EXPECT_NE(fatalText([&] { e.getPropertyType(20); }).find("indx < _properties.size()"), std::string::npos);

    EXPECT_EQ(e.numProperties(), 11u);
    EXPECT_EQ(e.getPropertyNames().back(), "transform");
    EXPECT_TRUE(e.isReadOnly(1));
    EXPECT_EQ(e.getPropertyType(e.getPropertyIndex("model")), DRWN_FILENAME_PROPERTY);
    EXPECT_EQ(e.getInt(0), 10);
    // getInt accepts a selection as well as an integer, whereas getSelection below refuses a plain
    // integer.
    EXPECT_EQ(e.getInt(8), 0); // a selection's index
    EXPECT_EQ(e.getSelection(8), 0);
    EXPECT_EQ(e.getDouble(1), 0.5);
    EXPECT_FALSE(e.getBool(2));
    EXPECT_EQ(e.getString(5), "model.xml");
    EXPECT_EQ(e.getString(6), "data/");
    EXPECT_EQ(e.getList(7).size(), 2u);
    EXPECT_EQ(e.getVector(9).size(), 2);
    EXPECT_EQ(e.getMatrix(10).cols(), 3);
    // A matrix is described by its size rather than its entries.
    EXPECT_EQ(e.getPropertyAsString(10), "(2-by-3)-matrix");
    const struct
    {
        // std::function gives the different lambdas one type, so they can share a table. They hold
        // e by reference and call it only when fatalText runs them.
        std::function<void()> call;
        const char* condition;
    } wrongType[] = {
        {[&] { e.getBool(0); }, "_properties[indx].second->type() == DRWN_BOOLEAN_PROPERTY"},
        {[&] { e.getInt(3); }, "(_properties[indx].second->type() == DRWN_INTEGER_PROPERTY) || "
                               "(_properties[indx].second->type() == DRWN_SELECTION_PROPERTY)"},
        {[&] { e.getDouble(0); }, "_properties[indx].second->type() == DRWN_DOUBLE_PROPERTY"},
        {[&] { e.getString(7); }, "(_properties[indx].second->type() == DRWN_STRING_PROPERTY) || "
                                  "(_properties[indx].second->type() == DRWN_FILENAME_PROPERTY) || "
                                  "(_properties[indx].second->type() == DRWN_DIRECTORY_PROPERTY)"},
        {[&] { e.getList(4); }, "_properties[indx].second->type() == DRWN_LIST_PROPERTY"},
        {[&] { e.getSelection(0); }, "_properties[indx].second->type() == DRWN_SELECTION_PROPERTY"},
        {[&] { e.getVector(10); }, "_properties[indx].second->type() == DRWN_VECTOR_PROPERTY"},
        {[&] { e.getMatrix(9); }, "_properties[indx].second->type() == DRWN_MATRIX_PROPERTY"},
    };
    // The getters do not convert between kinds: even reading an integer as a double is fatal. The
    // condition expected in the text shows which kinds each getter accepts.
    for (const auto& w : wrongType) EXPECT_NE(fatalText(w.call).find(w.condition), std::string::npos) << w.condition;

    // Removing the first of three: the others move down.
    class Three : public drwnProperties
    {
    public:
        Three()
        {
            declareProperty("a", new drwnIntegerProperty(&x));
            declareProperty("b", new drwnIntegerProperty(&y));
            declareProperty("c", new drwnIntegerProperty(&z));
        }
        int x = 1, y = 2, z = 3;
    } three;
    // Indices are positions, so b moves from 1 to 0 and c from 2 to 1. An index remembered from
    // before the removal now means another property.
    three.undeclareProperty("a");
    EXPECT_EQ(three.getPropertyIndex("b"), 0u);
    EXPECT_EQ(three.getPropertyIndex("c"), 1u);
    // The value 3 belongs to z, which shows that the entry moved together with its name.
    EXPECT_EQ(three.getInt(1), 3);
    EXPECT_FALSE(three.hasProperty("a"));
    EXPECT_NE(fatalText([&] { three.undeclareProperty("a"); }).find("(it != _propertiesIndex.end()): property \"a\" "
                                                                      "not declared"),
              std::string::npos);
}

TEST_F(drwnPropertyCollectionTest, SettingPrintingExposingAndCopying)
{
    Everything e;
    // Setting by name goes through the same clamping as reading from XML, so 0 becomes 1.
    e.setProperty("maxDepth", 0);
    EXPECT_EQ(e.maxDepth, 1);
    // A string is parsed into the type of the property, here a double.
    e.setProperty("rate", "0.125");
    EXPECT_EQ(e.rate, 0.125);
    // A selection can be set by the name of its option, in any case: "misclass" finds MISCLASS at
    // index 1.
    e.setProperty("split", std::string("misclass"));
    EXPECT_EQ(e.split, 1);
    e.setProperty("verbose", true);
    EXPECT_TRUE(e.verbose);
    e.setProperty("weights", Eigen::VectorXd(Eigen::Vector3d(1, 2, 3)));
    EXPECT_EQ(e.weights.size(), 3);
    // A single number turns the 2-by-3 matrix into a 1-by-1 one rather than filling its entries.
    e.setProperty("transform", 4.0);
    EXPECT_EQ(e.transform, Eigen::MatrixXd::Constant(1, 1, 4.0));
    ConsoleCapture readOnly;
    // Writing to a read-only property is reported but not fatal, and the variable keeps its value.
    e.setProperty(1u, 0.9);
    readOnly.finish();
    EXPECT_EQ(readOnly.err(), "-E- attempted to set read-only property \"shrinkage\"\n");
    EXPECT_EQ(e.shrinkage, 0.5);

    // Printing: name right-aligned in 12, "R" for read-only.
    class Two : public drwnProperties
    {
    public:
        // The second property is read-only and the third has a name longer than the column, to
        // bring out both special cases of the printed layout.
        Two()
        {
            declareProperty("maxDepth", new drwnIntegerProperty(&depth));
            declareProperty("shrinkage", new drwnDoubleProperty(&shrinkage, true));
            declareProperty("aVeryLongPropertyName", new drwnStringProperty(&text));
        }
        int depth = 10;
        double shrinkage = 0.5;
        std::string text = "t";
    } two;
    ConsoleCapture printed;
    two.printProperties();
    printed.finish();
    // maxDepth has 8 letters and gets 4 spaces of padding. The 21-letter name overflows the column
    // and is printed in full.
    EXPECT_EQ(printed.out(), "    maxDepth ::   ::  10\n   shrinkage :: R ::  0.5\naVeryLongPropertyName ::   ::  t\n");

    // Exposing: clones share the variables, under a prefix, not persistent unless asked.
    drwnProperties host;
    host.exposeProperties(&two, "tree.", false);
    EXPECT_EQ(host.getPropertyIndex("tree.shrinkage"), 1u);
    // The host has no variable of its own for this; the write lands in two.depth, and the
    // read-only flag is carried over in the same way.
    host.setProperty("tree.maxDepth", 4);
    EXPECT_EQ(two.depth, 4);
    EXPECT_TRUE(host.isReadOnly(1));
    drwnXMLElement xml = drwnXMLElement::createTopElement("h");
    host.writeProperties(xml);
    // The properties were exposed as not persistent, so nothing is written and xml can be used
    // again for the next collection.
    EXPECT_EQ(xml.countChildren(), 0);
    drwnProperties persistent;
    persistent.exposeProperties(&two, "", true);
    persistent.writeProperties(xml);
    // maxDepth shows the 4 set through the other host, since both share the same variable.
    // shrinkage is absent because being read-only keeps it out even when persistence is asked for.
    EXPECT_EQ(xml.toXMLString(false),
              "<h><property name=\"maxDepth\" value=\"4\"/><property name=\"aVeryLongPropertyName\" value=\"t\"/></h>");
    // The same prefix again produces names the host already has, which is as fatal as declaring
    // them twice.
    EXPECT_NE(fatalText([&] { host.exposeProperties(&two, "tree.", false); }).find("already declared"),
              std::string::npos);
    EXPECT_NE(fatalText([&] { host.exposeProperties(nullptr); }).find("opts != NULL"), std::string::npos);
}

TEST_F(drwnPropertyCollectionTest, DetachedCopyMarksAndCopiesBack)
{
    class Copyable : public drwnProperties
    {
    public:
        // The indices used below follow this order: depth 0, fixed 1, split 2, rate 3, name 4, on
        // 5, v 6 and m 7.
        Copyable()
        {
            declareProperty("depth", new drwnRangeProperty(&depth, 1, 20));
            declareProperty("fixed", new drwnIntegerProperty(&fixed, true));
            declareProperty("split", new drwnSelectionProperty(&split, {"A", "B"}));
            declareProperty("rate", new drwnDoubleRangeProperty(&rate, 0.0, 1.0));
            declareProperty("name", new drwnFilenameProperty(&name));
            declareProperty("on", new drwnBooleanProperty(&on));
            declareProperty("v", new drwnVectorProperty(&v));
            declareProperty("m", new drwnMatrixProperty(&m));
        }
        int depth = 5, fixed = 3, split = 1;
        double rate = 0.5;
        std::string name = "n";
        bool on = false;
        Eigen::VectorXd v = Eigen::VectorXd::Ones(2);
        Eigen::MatrixXd m = Eigen::MatrixXd::Ones(1, 2);
    } o;
    // Unlike exposed properties, the copy holds values of its own, so changes to it stay invisible
    // in o until copyBack.
    drwnPropertiesCopy copy(&o);
    EXPECT_EQ(copy.getPropertyType(2), DRWN_INTEGER_PROPERTY); // the selection, as its index
    EXPECT_EQ(copy.getInt(2), 1);
    EXPECT_EQ(copy.getPropertyType(4), DRWN_FILENAME_PROPERTY);
    copy.copyBack(&o); // nothing marked: nothing changes
    EXPECT_EQ(o.depth, 5);

    copy.setProperty("depth", 50); // the copy has no bounds
    EXPECT_EQ(copy.getInt(0), 50);
    EXPECT_EQ(o.depth, 5);
    ConsoleCapture quiet;
    copy.setProperty("fixed", 9); // read-only in the copy too: refused, not marked
    quiet.finish();
    EXPECT_FALSE(copy.isChanged(1));
    copy.setProperty("split", 0);
    copy.setProperty("name", "other");
    copy.setProperty("on", true);
    copy.setProperty("v", 7.0);
    // A vector stored in a matrix property becomes a single column, so the 1-by-2 matrix ends up
    // with 3 rows.
    copy.setProperty("m", Eigen::VectorXd(Eigen::Vector3d(1, 2, 3)));
    // Setting through a property object directly does not mark.
    copy.getProperty("rate")->setProperty(0.25);
    EXPECT_FALSE(copy.isChanged(3));
    // Set through the collection, so this time rate is marked. It also replaces the 0.25, which
    // therefore never reaches o.
    copy.setProperty("rate", 2.0);
    copy.copyBack(&o);
    EXPECT_EQ(o.depth, 20); // 50 goes back through o's range
    // The refused write left fixed unmarked, so copyBack passes over it.
    EXPECT_EQ(o.fixed, 3);
    EXPECT_EQ(o.split, 0);
    // The 2.0 is held to the upper bound of o's range, just like depth above.
    EXPECT_EQ(o.rate, 1.0);
    EXPECT_EQ(o.name, "other");
    EXPECT_TRUE(o.on);
    EXPECT_EQ(o.v, Eigen::VectorXd::Constant(1, 7.0));
    EXPECT_EQ(o.m.rows(), 3);

    // A collection of another layout is refused; a list cannot be copied.
    class Other : public drwnProperties
    {
    public:
        // Same name and same index, but a double where the copy holds an integer. copyBack
        // compares the types and stops instead of converting.
        Other() { declareProperty("depth", new drwnDoubleProperty(&x)); }
        double x = 0;
    } other;
    EXPECT_NE(fatalText([&] { copy.copyBack(&other); }).find("o->getPropertyType(i) == this->getPropertyType(i)"),
              std::string::npos);
    class WithList : public drwnProperties
    {
    public:
        WithList() { declareProperty("words", new drwnListProperty(&words)); }
        std::list<std::string> words;
    } withList;
    // The failure comes from the constructor of the copy, so a collection with a list is turned
    // down before any copy exists.
    EXPECT_NE(fatalText([&] { drwnPropertiesCopy c(&withList); }).find("unrecognized type for property \"words\""),
              std::string::npos);
    EXPECT_NE(fatalText([&] { drwnPropertiesCopy c(nullptr); }).find("o != NULL"), std::string::npos);
}

/*
 * Checks how property objects convert what they are given, with tables that pair an input with the
 * text or index expected afterwards. Each case wraps its input in a Given, convert() sends it
 * through the setter overload for that kind, and the result code, error output and resulting text
 * are checked together. A property works on a variable of the test through a pointer, so many
 * tests also look at that variable directly. The later tests cover XML reading and writing,
 * cloning, and the base class's answer to setters that a property lacks.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnProperties.h"
#include "MachineLearning/Base/drwnXMLElement.h"

#include "MachineLearningTestSupport.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

class drwnPropertyKindsTest : public LoggerTest
{
};

// The value given to a property in one conversion case.
struct Given
{
    // Decides which field below counts: text for Text, m for Vector and Matrix, number for the
    // other three.
    enum Kind { Text, Double, Int, Bool, Vector, Matrix } kind;
    std::string text;
    // Also carries Int and Bool values. A double holds every 32-bit int exactly, so the cast back
    // in applyTo loses nothing.
    double number = 0.0;
    Eigen::MatrixXd m;

    static Given t(const std::string& s) { return {Text, s, 0.0, {}}; }
    static Given d(double x) { return {Double, "", x, {}}; }
    static Given i(int a) { return {Int, "", double(a), {}}; }
    static Given b(bool v) { return {Bool, "", v ? 1.0 : 0.0, {}}; }
    // With n = 0 this is a 0-by-1 matrix, so column 0 still exists and applyTo can pass on an
    // empty vector.
    static Given v(int n) { return {Vector, "", 0.0, Eigen::MatrixXd::Constant(n, 1, 2.0)}; }
    static Given mat(int r, int c) { return {Matrix, "", 0.0, Eigen::MatrixXd::Constant(r, c, 3.0)}; }

    bool applyTo(drwnPropertyInterface& p) const
    {
        switch (kind) {
        case Text: return p.setProperty(text);
        case Double: return p.setProperty(number);
        // The cast selects the int overload; the bare number would go to the double one and test
        // the wrong conversion.
        case Int: return p.setProperty(int(number));
        case Bool: return p.setProperty(number != 0.0);
        // Naming the type selects the vector overload, since a column expression could convert to
        // a matrix just as well.
        case Vector: return p.setProperty(Eigen::VectorXd(m.col(0)));
        case Matrix: return p.setProperty(m);
        }
        return false;
    }
};

// Applies the value and returns the property's text afterwards; checks the result code
// and that a refusal printed its line and kept the value.
std::string convert(drwnPropertyInterface& p, const Given& g, bool accepted, const char* refusedIn = nullptr)
{
    // Taken before the call, because a refusal must leave this text as it was.
    const std::string before = p.getAsString();
    ConsoleCapture capture;
    const bool result = g.applyTo(p);
    capture.finish();
    EXPECT_EQ(result, accepted);
    if (!accepted) {
        // A refused case must name the refusing function: the nullptr default suits accepted calls
        // only, as it can't be appended to a string.
        EXPECT_EQ(capture.err(), std::string("ERROR: function \"") + refusedIn + "\" not implemented yet\n");
        EXPECT_EQ(p.getAsString(), before);
    } else {
        // Accepted input is silent even when it is odd, such as the text "abc" given to a number.
        EXPECT_EQ(capture.err(), "");
    }
    return p.getAsString();
}

} // namespace

TEST_F(drwnPropertyKindsTest, BooleanConversions)
{
    // Text matches without regard to case but not to blanks, so " true" is false, and so are "on"
    // and "2". A number is true when it differs from zero, which NaN does. A vector or matrix
    // without elements gives false, even at 0 by 5.
    const struct
    {
        Given g;
        bool value;
    } cases[] = {
        {Given::t("YES"), true},  {Given::t("True"), true},   {Given::t("1"), true},   {Given::t("no"), false},
        {Given::t("on"), false},  {Given::t("2"), false},     {Given::t(""), false},   {Given::t(" true"), false},
        {Given::d(0.0), false},   {Given::d(NAN), true},      {Given::d(-0.5), true},  {Given::i(0), false},
        {Given::i(-3), true},     {Given::b(true), true},     {Given::v(0), false},    {Given::v(2), true},
        {Given::mat(0, 5), false}, {Given::mat(1, 1), true},
    };
    for (const auto& c : cases) {
        // Starts at the opposite of the expected value, so a conversion that writes nothing fails.
        bool value = !c.value;
        drwnBooleanProperty p(&value);
        EXPECT_EQ(convert(p, c.g, true), c.value ? "1" : "0") << c.g.text << c.g.number;
        EXPECT_EQ(value, c.value);
    }
    bool value = false;
    EXPECT_EQ(drwnBooleanProperty(&value).type(), DRWN_BOOLEAN_PROPERTY);
}

TEST_F(drwnPropertyKindsTest, NumberConversionsAndClamping)
{
    // No int exceeds this upper bound, so the range column shows the effect of the lower bound
    // alone.
    const int kMax = std::numeric_limits<int>::max();
    // Each input goes through four properties. For example -2.9 is cut towards zero to -2 as an
    // integer, which the range lifts to 1; as a real it stays -2.9, which the range [0, 1] lifts
    // to 0.
    const struct
    {
        Given g;
        // Text is read as an integer directly, not as a real that is then cut: "1e-6" stops at the
        // "e" and gives 1. Values too large for an int end at 2147483647 and NaN gives 0; a plain
        // C++ cast of such doubles would be undefined.
        const char* integer;
        const char* range; // over [1, 2147483647]
        // The text has six significant digits, so 1/3 reads "0.333333" and 1000000 reads "1e+06";
        // it is not an exact copy of the value.
        const char* real;
        // NaN is neither below 0 nor above 1, so it passes through the bounds unchanged.
        const char* realRange; // over [0, 1]
    } cases[] = {
        {Given::d(2.9), "2", "2", "2.9", "1"},
        {Given::d(-2.9), "-2", "1", "-2.9", "0"},
        {Given::t("12abc"), "12", "12", "12", "1"},
        {Given::t("abc"), "0", "1", "0", "0"},
        {Given::t(" -5"), "-5", "1", "-5", "0"},
        {Given::t("0"), "0", "1", "0", "0"},
        {Given::t("1e-6"), "1", "1", "1e-06", "1e-06"},
        {Given::t("99999999999"), "2147483647", "2147483647", "1e+11", "1"},
        {Given::i(7), "7", "7", "7", "1"},
        {Given::i(-5), "-5", "1", "-5", "0"},
        {Given::b(true), "1", "1", "1", "1"},
        {Given::b(false), "0", "1", "0", "0"},
        {Given::d(1.5), "1", "1", "1.5", "1"},
        {Given::d(-0.25), "0", "1", "-0.25", "0"},
        {Given::d(1e300), "2147483647", "2147483647", "1e+300", "1"},
        {Given::d(NAN), "0", "1", "nan", "nan"},
        {Given::d(1.0 / 3.0), "0", "1", "0.333333", "0.333333"},
        {Given::d(1e6), "1000000", "1000000", "1e+06", "1"},
    };
    for (const auto& c : cases) {
        // These start values appear in no expected column, so a property that left its variable
        // alone would be noticed.
        int i = 42, r = 42;
        double d = 42.0, dr = 0.5;
        drwnIntegerProperty ip(&i);
        drwnRangeProperty rp(&r, 1, kMax);
        drwnDoubleProperty dp(&d);
        drwnDoubleRangeProperty drp(&dr, 0.0, 1.0);
        EXPECT_EQ(convert(ip, c.g, true), c.integer) << c.g.text << " " << c.g.number;
        EXPECT_EQ(convert(rp, c.g, true), c.range) << c.g.text << " " << c.g.number;
        EXPECT_EQ(convert(dp, c.g, true), c.real) << c.g.text << " " << c.g.number;
        EXPECT_EQ(convert(drp, c.g, true), c.realRange) << c.g.text << " " << c.g.number;
    }
    // Vectors and matrices are refused by every number property, which keeps its value.
    int i = 4;
    double d = 0.5;
    drwnIntegerProperty ip(&i);
    // Shares i with ip, as drp shares d with dp, so the two checks after the loop cover all four
    // properties.
    drwnRangeProperty rp(&i, 1, 9);
    drwnDoubleProperty dp(&d);
    drwnDoubleRangeProperty drp(&d, 0.0, 1.0);
    for (const Given& g : {Given::v(2), Given::mat(2, 2)}) {
        convert(ip, g, false, "drwnIntegerProperty::setProperty");
        // The range property's refusal is reported under the name of the integer class, and
        // likewise for the double range below.
        convert(rp, g, false, "drwnIntegerProperty::setProperty");
        convert(dp, g, false, "drwnDoubleProperty::setProperty");
        convert(drp, g, false, "drwnDoubleProperty::setProperty");
    }
    EXPECT_EQ(i, 4);
    EXPECT_EQ(d, 0.5);
    // Bounds the wrong way round always give the maximum.
    drwnRangeProperty backwards(&i, 10, 5);
    // 7 is below the minimum 10 and above the maximum 5, so both bounds apply and the maximum
    // wins.
    backwards.setProperty(7);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(ip.type(), DRWN_INTEGER_PROPERTY);
    // A range reports the type of the plain number; type() can't tell the two apart.
    EXPECT_EQ(rp.type(), DRWN_INTEGER_PROPERTY);
    EXPECT_EQ(drp.type(), DRWN_DOUBLE_PROPERTY);
}

TEST_F(drwnPropertyKindsTest, TextVectorMatrixAndListConversions)
{
    const struct
    {
        Given g;
        const char* string; // nullptr: refused
        // A matrix gives its first column, so 2-by-3 becomes a 2-vector. The 3-by-0 matrix has no
        // column and gives an empty vector, not one of length 3.
        const char* vector;
        const char* matrix;
        // The list splits text at blanks and joins the words with one space, so "a  b " comes back
        // as "a b", while the string property keeps it unchanged.
        const char* list;
    } cases[] = {
        {Given::t("a  b "), "a  b ", nullptr, nullptr, "a b"},
        {Given::t(""), "", nullptr, nullptr, ""},
        {Given::d(0.1), "0.1", "1-vector", "(1-by-1)-matrix", "0.1"},
        {Given::d(1e-7), "1e-07", "1-vector", "(1-by-1)-matrix", "1e-07"},
        {Given::i(-12), "-12", "1-vector", "(1-by-1)-matrix", "-12"},
        {Given::b(true), "1", "1-vector", "(1-by-1)-matrix", "1"},
        {Given::v(3), nullptr, "3-vector", "(3-by-1)-matrix", nullptr},
        {Given::v(0), nullptr, "0-vector", "(0-by-1)-matrix", nullptr},
        {Given::mat(2, 3), nullptr, "2-vector", "(2-by-3)-matrix", nullptr},
        {Given::mat(3, 0), nullptr, "0-vector", "(3-by-0)-matrix", nullptr},
    };
    for (const auto& c : cases) {
        std::string s = "old";
        // The sizes 5 and 4-by-4 occur in no expected result, so the shape text alone tells a kept
        // value from a converted one.
        Eigen::VectorXd v = Eigen::VectorXd::Constant(5, 1.0);
        Eigen::MatrixXd m = Eigen::MatrixXd::Constant(4, 4, 1.0);
        std::list<std::string> l = {"x"};
        drwnStringProperty sp(&s);
        drwnVectorProperty vp(&v);
        drwnMatrixProperty mp(&m);
        drwnListProperty lp(&l);
        const bool isText = c.g.kind == Given::Text;
        // The function name is passed for accepted cases too, where convert() ignores it.
        EXPECT_EQ(convert(sp, c.g, c.string != nullptr, "drwnStringProperty::setProperty"),
                  c.string != nullptr ? c.string : "old");
        EXPECT_EQ(convert(vp, c.g, !isText, "drwnVectorProperty::setProperty"), isText ? "5-vector" : c.vector);
        EXPECT_EQ(convert(mp, c.g, !isText, "drwnMatrixProperty::setProperty"), isText ? "(4-by-4)-matrix" : c.matrix);
        EXPECT_EQ(convert(lp, c.g, c.list != nullptr, "drwnListProperty::setProperty"), c.list != nullptr ? c.list : "x");
    }
    // Values, not only shapes: a scalar becomes [x], a matrix gives its first column.
    Eigen::VectorXd v;
    drwnVectorProperty vp(&v);
    vp.setProperty(2.5);
    EXPECT_EQ(v, Eigen::VectorXd::Constant(1, 2.5));
    Eigen::MatrixXd source(2, 3);
    // Eigen's comma list fills row by row, so the rows are 1 2 3 and 4 5 6 and the first column is
    // 1, 4.
    source << 1, 2, 3, 4, 5, 6;
    vp.setProperty(source);
    EXPECT_EQ(v, Eigen::Vector2d(1, 4));
    Eigen::MatrixXd m;
    drwnMatrixProperty mp(&m);
    mp.setProperty(Eigen::VectorXd(Eigen::Vector3d(7, 8, 9)));
    EXPECT_EQ(m, Eigen::MatrixXd(Eigen::Vector3d(7, 8, 9)));
    std::list<std::string> l;
    drwnListProperty lp(&l);
    // Tabs and newlines separate words as spaces do, and blanks at either end add no empty entry.
    lp.setProperty(std::string("  a \t b\n  c  "));
    EXPECT_EQ(l, (std::list<std::string>{"a", "b", "c"}));
    EXPECT_EQ(lp.getAsString(), "a b c");

    std::string f;
    EXPECT_EQ(drwnFilenameProperty(&f).type(), DRWN_FILENAME_PROPERTY);
    EXPECT_EQ(drwnDirectoryProperty(&f).type(), DRWN_DIRECTORY_PROPERTY);
    drwnDirectoryProperty dir(&f);
    // A number is stored as its text, as in a string property.
    dir.setProperty(3);
    EXPECT_EQ(f, "3");
}

TEST_F(drwnPropertyKindsTest, SelectionChoicesIndicesAndXml)
{
    int index = 0;
    // The order of the names fixes the indices: ENTROPY is 0, MISCLASS 1 and GINI 2.
    drwnSelectionProperty p(&index, {"ENTROPY", "MISCLASS", "GINI"});
    const struct
    {
        Given g;
        // Text is looked up without regard to case, and an unknown name gives -1. A double is cut,
        // so 1.9 selects 1. A bool differs from an int here: true gives 0 and false -1. Integers
        // are stored without a check against the three choices, and an index outside them has
        // empty text.
        int index;
        const char* text;
    } cases[] = {
        {Given::t("gini"), 2, "GINI"},   {Given::t("none"), -1, ""},   {Given::t("Misclass"), 1, "MISCLASS"},
        {Given::d(1.9), 1, "MISCLASS"}, {Given::i(0), 0, "ENTROPY"},  {Given::b(true), 0, "ENTROPY"},
        {Given::b(false), -1, ""},      {Given::i(3), 3, ""},          {Given::i(1000000), 1000000, ""},
        {Given::i(-7), -7, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(p, c.g, true), c.text) << c.g.text << c.g.number;
        EXPECT_EQ(index, c.index);
    }
    convert(p, Given::v(1), false, "drwnSelectionProperty::setProperty");
    convert(p, Given::mat(1, 1), false, "drwnSelectionProperty::setProperty");

    index = 1;
    drwnXMLElement xml = drwnXMLElement::createTopElement("property");
    p.write(xml);
    // The attribute holds the index, not the name. The choices follow as XML comments for a human
    // reader, with the current one in brackets.
    EXPECT_EQ(xml.toXMLString(false), "<property value=\"1\"><!--  ENTROPY  --><!-- [MISCLASS] --><!--  GINI  -->"
                                      "</property>");
    const drwnXMLElement back = drwnXMLElement::parseString(xml.toXMLString(true), "property");
    // Moved away from 1, so the 1 expected below can only come from the XML.
    index = 0;
    p.read(back);
    EXPECT_EQ(index, 1);

    // Unlike setProperty, read() checks the index: 3 and -2 are reported and become -1, while -1
    // itself is accepted as no choice. Text that is no number reads as 0, and the element's own
    // text serves when the attribute is absent.
    const struct
    {
        const char* element;
        int index;
        bool error;
    } reads[] = {
        {"<p value=\"3\"/>", -1, true}, {"<p value=\"-2\"/>", -1, true}, {"<p value=\"-1\"/>", -1, false},
        {"<p>2</p>", 2, false},         {"<p value=\"\"/>", 0, false},    {"<p value=\"x\"/>", 0, false},
    };
    for (const auto& r : reads) {
        // No case expects 1, so an index left untouched would fail.
        index = 1;
        ConsoleCapture capture;
        p.read(drwnXMLElement::parseString(r.element, "p"));
        capture.finish();
        EXPECT_EQ(index, r.index) << r.element;
        EXPECT_EQ(capture.err().find("invalid choice") != std::string::npos, r.error) << r.element;
    }
    ConsoleCapture capture;
    // With neither a value attribute nor element text there is nothing to read, which is fatal
    // rather than a default.
    EXPECT_THROW(p.read(drwnXMLElement::parseString("<p/>", "p")), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("value != NULL: XML node is missing value attribute"), std::string::npos);
}

TEST_F(drwnPropertyKindsTest, XmlValuesAndClones)
{
    int i = 5;
    std::string s = "x";
    drwnIntegerProperty ip(&i);
    drwnStringProperty sp(&s);
    // An empty "value" attribute exists: its empty text is used.
    ip.read(drwnXMLElement::parseString("<p value=\"\">9</p>", "p"));
    sp.read(drwnXMLElement::parseString("<p value=\"\"/>", "p"));
    // The 9 in the element is ignored, and the empty attribute converts to 0.
    EXPECT_EQ(i, 0);
    EXPECT_EQ(s, "");
    ip.read(drwnXMLElement::parseString("<p> 17 </p>", "p"));
    EXPECT_EQ(i, 17);

    // clone() hands over a new object that the caller must delete. It points to the same variable,
    // so a value set through the clone shows up in the original.
    std::unique_ptr<drwnPropertyInterface> clone(ip.clone());
    clone->setProperty(5);
    EXPECT_EQ(ip.getAsString(), "5");
    int r = 3;
    // The last argument marks the property read-only. The flag is copied and reported, but
    // setProperty on the clone still writes: 10 is cut to the upper bound 4.
    drwnRangeProperty rp(&r, 1, 4, true);
    std::unique_ptr<drwnPropertyInterface> rclone(rp.clone());
    rclone->setProperty(10);
    EXPECT_EQ(r, 4); // the clone keeps the bounds
    EXPECT_TRUE(rclone->isReadOnly());

    // The base refuses what a class does not offer, with a fatal check.
    class TextOnly : public drwnPropertyInterface
    {
    public:
        // Overrides no setter, so each call below lands in the base class.
        drwnPropertyType type() const override { return DRWN_STRING_PROPERTY; }
        std::string getAsString() const override { return ""; }
        drwnPropertyInterface* clone() const override { return new TextOnly; }
    } bare;
    ConsoleCapture capture;
    EXPECT_THROW(bare.setProperty(1), drwnFatalError);
    EXPECT_THROW(bare.setProperty(1.0), drwnFatalError);
    EXPECT_THROW(bare.setProperty(true), drwnFatalError);
    EXPECT_THROW(bare.setProperty("t"), drwnFatalError);
    EXPECT_THROW(bare.setProperty(Eigen::VectorXd()), drwnFatalError);
    EXPECT_THROW(bare.setProperty(Eigen::MatrixXd()), drwnFatalError);
    capture.finish();
    // One capture spans the six calls, so each message is searched for in the joined output
    // instead of compared whole.
    for (const char* what : {"int", "double", "bool", "string", "vector", "matrix"}) {
        EXPECT_NE(capture.err().find(std::string("false: property does not implement ") + what), std::string::npos);
    }
}

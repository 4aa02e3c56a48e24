/*
 * Tests the XML layer from Base64 text up to whole object files. The lower tests encode and decode
 * vectors, matrices and raw blocks directly; the later ones send TestObject through writeFile,
 * readFile and printAsXml, and feed it damaged, misnamed or cut-short files. The default encoder
 * is process-wide state that writing follows and reading does not, so a test that needs a
 * particular one holds an EncoderScope. Expected refusals run under a ConsoleCapture, which is
 * finished before its text is compared.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnInterfaces.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"

#include "MachineLearningTestSupport.h"
#include "Utility/tests/FileSizeLimitSupport.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// Switches the default encoder for one test and restores it.
class EncoderScope
{
public:
    // The initialiser list reads the old default before the body replaces it. Scopes may nest,
    // since each one puts back what it found.
    explicit EncoderScope(drwnXMLEncoder e) : _saved(drwnXMLUtils::defaultEncoder()) { drwnXMLUtils::setDefaultEncoder(e); }
    ~EncoderScope() { drwnXMLUtils::setDefaultEncoder(_saved); }

private:
    drwnXMLEncoder _saved;
};

// A small object that keeps one vector and one matrix.
class TestObject : public drwnWriteable
{
public:
    const char* type() const override { return "testObject"; }
    // Both blocks are written with whatever default encoder is set at the time of the call, so the
    // same object gives different files under different scopes.
    bool save(drwnXMLElement& xml) const override
    {
        xml.addAttribute("label", label.c_str());
        drwnXMLElement v = xml.addChild("values");
        drwnXMLUtils::encodeVector(v, values);
        drwnXMLElement m = xml.addChild("matrix");
        drwnXMLUtils::encodeMatrix(m, matrix);
        return true;
    }
    // All or nothing: the fields change only when every part was read.
    bool load(const drwnXMLElement& xml) override
    {
        // The decoders report bad content by throwing, so decoding into locals leaves the members
        // untouched when the second block fails after the first was read.
        std::vector<double> v;
        Eigen::MatrixXd m;
        drwnXMLUtils::decodeVector(xml.getChild("values"), v);
        drwnXMLUtils::decodeMatrix(xml.getChild("matrix"), m);
        const char* l = xml.getAttribute("label");
        // A std::string cannot be built from a null pointer, so a missing label becomes an empty
        // one.
        label = l != nullptr ? l : "";
        values = std::move(v);
        matrix = std::move(m);
        return true;
    }

    std::string label;
    std::vector<double> values;
    Eigen::MatrixXd matrix;
};

// Mostly values without a short decimal form (the first is -0.333…, the fifth 0.0666…), so
// six-digit text visibly rounds them while Base64 has to return the exact bits.
std::vector<double> ramp(size_t n)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; i++) v[i] = 0.1 * double(i) - 1.0 / 3.0;
    return v;
}

class drwnXMLUtilsTest : public LoggerTest
{
};

} // namespace

// Base64 turns 3 bytes into 4 characters, and a line feed follows each full line of 72 characters,
// which is 54 bytes. So 72 bytes give 96 characters plus one feed, 97 in all; 55 bytes give 76
// plus one, 77; and 216 bytes fill four lines exactly, giving 288 plus 4, with a feed as the last
// character.
TEST_F(drwnXMLUtilsTest, Base64LayoutAndRoundTrips)
{
    // Expected: number of characters before any line feed removal and the positions of the line feeds.
    const struct
    {
        const char* name;
        size_t bytes;
        size_t characters;
        // Positions count the earlier feeds too, so they lie 73 apart: 72, 145, 218, 291.
        std::vector<size_t> lineFeeds;
        // Null skips the check of the ending, for lengths that need no padding or have no text.
        const char* ending;
    } cases[] = {
        {"3 doubles", 24, 32, {}, nullptr},
        {"9 doubles", 72, 97, {72}, nullptr},
        {"27 doubles end with a line feed", 216, 292, {72, 145, 218, 291}, nullptr},
        {"55 raw bytes", 55, 77, {72}, "=="},
        {"1 byte", 1, 4, {}, "=="},
        {"2 bytes", 2, 4, {}, "="},
        {"empty", 0, 0, {}, nullptr},
        {"54 bytes: one full line", 54, 73, {72}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.bytes);
        // The factor is odd, so the values do not repeat within 256 bytes and a misplaced byte
        // shows up. The cast wraps: index 7 gives 270, stored as 14.
        for (size_t i = 0; i < c.bytes; i++) bytes[i] = uint8_t(i * 37 + 11);
        const std::string text = drwnXMLUtils::base64Encode(bytes.data(), bytes.size());
        EXPECT_EQ(text.size(), c.characters);
        std::vector<size_t> feeds;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == '\n') feeds.push_back(i);
        }
        EXPECT_EQ(feeds, c.lineFeeds);
        if (c.ending != nullptr) {
            EXPECT_EQ(text.substr(text.size() - strlen(c.ending)), c.ending);
        }
        // Our decoder and Qt's agree with the bytes.
        EXPECT_EQ(drwnXMLUtils::base64Decode(text.c_str()), bytes);
        // Qt's lenient decoding skips characters outside the alphabet, so the line feeds can stay
        // in.
        const QByteArray qt = QByteArray::fromBase64(QByteArray::fromStdString(text));
        EXPECT_EQ(std::vector<uint8_t>(qt.begin(), qt.end()), bytes);
        // Qt's encoder gives the same characters without the line feeds.
        std::string plain = text;
        plain.erase(std::remove(plain.begin(), plain.end(), '\n'), plain.end());
        EXPECT_EQ(plain, QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())).toBase64().toStdString());
    }
    // One invalid character empties the whole result, although "QUJD" alone decodes to "ABC".
    EXPECT_TRUE(drwnXMLUtils::base64Decode("QUJD*").empty());
    // White space is skipped even inside a group of four.
    EXPECT_EQ(drwnXMLUtils::base64Decode(" QU\tJD\r\n"), (std::vector<uint8_t>{'A', 'B', 'C'}));
}

TEST_F(drwnXMLUtilsTest, VectorsRoundTripInBothEncodings)
{
    // The sizes cover no data, a single short line, a run into a second line (9 doubles) and a
    // text that ends exactly on a line feed (27 doubles).
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(9), size_t(27), size_t(100)}) {
        for (drwnXMLEncoder encoder : {drwnXMLEncoder::BASE64, drwnXMLEncoder::TEXT}) {
            SCOPED_TRACE(std::to_string(n) + (encoder == drwnXMLEncoder::TEXT ? " text" : " base64"));
            EncoderScope scope(encoder);
            drwnXMLElement top = drwnXMLElement::createTopElement("v");
            const std::vector<double> v = ramp(n);
            drwnXMLUtils::encodeVector(top, v);
            EXPECT_STREQ(top.getAttribute("rows"), std::to_string(n).c_str());
            EXPECT_STREQ(top.getAttribute("encoder"), encoder == drwnXMLEncoder::TEXT ? "text" : "base64");
            // Read back through a parse of the written text.
            drwnXMLElement back = drwnXMLElement::parseString(top.toXMLString(true), "v");
            // Starts with a stale value, so the empty case also shows that decoding replaces the
            // old contents.
            std::vector<double> r = {42.0};
            drwnXMLUtils::decodeVector(back, r);
            ASSERT_EQ(r.size(), n);
            for (size_t i = 0; i < n; i++) {
                if (encoder == drwnXMLEncoder::BASE64) {
                    EXPECT_EQ(r[i], v[i]);
                } else {
                    // Rounding to six digits errs by at most half a unit of the sixth digit. That
                    // is 5e-6 of the value when the leading digit is 1, and relatively less for
                    // larger ones.
                    EXPECT_NEAR(r[i], v[i], 5e-6 * std::abs(v[i]) + 1e-300); // six significant digits
                }
            }
        }
    }
}

TEST_F(drwnXMLUtilsTest, MatrixTextMatchesEigensDefaultFormAndBase64IsColumnOrder)
{
    // Unequal dimensions make a swap of rows and columns show.
    Eigen::MatrixXd m(2, 3);
    // The comma form fills row by row, so the first row is 1.5, -20, 3.25.
    m << 1.5, -20, 3.25, 1e-7, 12345678, -0.5;
    {
        EncoderScope scope(drwnXMLEncoder::TEXT);
        drwnXMLElement top = drwnXMLElement::createTopElement("m");
        drwnXMLUtils::encodeMatrix(top, m);
        std::ostringstream eigen;
        eigen << m;
        EXPECT_STREQ(top.getText(), eigen.str().c_str());
        Eigen::MatrixXd back;
        drwnXMLUtils::decodeMatrix(top, back);
        ASSERT_EQ(back.rows(), 2);
        ASSERT_EQ(back.cols(), 3);
        // The division needs a matrix without zeros. 12345678 is written as 1.23457e+07, off by 22
        // or about 1.8e-6 of the value, which is inside the bound.
        EXPECT_LT(((back - m).array().abs() / m.array().abs()).maxCoeff(), 1e-5);

        // A vector is written on one line, aligned like Eigen writes the row.
        drwnXMLElement vec = drwnXMLElement::createTopElement("v");
        const std::vector<double> v = {1, -22.5, 3e10};
        drwnXMLUtils::encodeVector(vec, v);
        std::ostringstream row;
        // A row vector is needed for the comparison, as Eigen prints a column vector on three
        // lines.
        row << Eigen::RowVector3d(1, -22.5, 3e10);
        EXPECT_STREQ(vec.getText(), row.str().c_str());
    }
    {
        EncoderScope scope(drwnXMLEncoder::BASE64);
        drwnXMLElement top = drwnXMLElement::createTopElement("m");
        drwnXMLUtils::encodeMatrix(top, m);
        const std::vector<uint8_t> bytes = drwnXMLUtils::base64Decode(top.getText());
        ASSERT_EQ(bytes.size(), 48u);
        // The expected order in memory is 1.5, 1e-7, -20, 12345678, 3.25, -0.5.
        EXPECT_EQ(0, memcmp(bytes.data(), m.data(), 48)); // Eigen's storage is column order
        Eigen::MatrixXd back;
        drwnXMLUtils::decodeMatrix(top, back);
        EXPECT_TRUE(back == m);
    }
    drwnXMLElement empty = drwnXMLElement::parseString(R"(<m rows="0" cols="5" encoder="text">1 2</m>)", "m");
    Eigen::MatrixXd e = Eigen::MatrixXd::Ones(2, 2);
    // With no rows the columns and the text are both ignored, and the old 2 by 2 matrix becomes 0
    // by 0.
    drwnXMLUtils::decodeMatrix(empty, e);
    EXPECT_EQ(e.rows(), 0);
    EXPECT_EQ(e.cols(), 0);
}

TEST_F(drwnXMLUtilsTest, ReadingFollowsTheElementsEncoderNotTheDefault)
{
    EncoderScope scope(drwnXMLEncoder::TEXT);
    const double values[2] = {2.5, -7};
    const std::string b64 = drwnXMLUtils::base64Encode(values, sizeof(values));
    // No encoder attribute means Base64, even while the default is text.
    drwnXMLElement noEncoder = drwnXMLElement::parseString("<v rows=\"2\">" + b64 + "</v>", "v");
    std::vector<double> v;
    drwnXMLUtils::decodeVector(noEncoder, v);
    EXPECT_EQ(v, (std::vector<double>{2.5, -7}));

    // Raw blocks are Base64 even when the default is text.
    drwnXMLElement raw = drwnXMLElement::createTopElement("raw");
    const char bytes[5] = {1, 2, 3, 4, 5};
    drwnXMLUtils::encodeData(raw, bytes, 5);
    EXPECT_STREQ(raw.getAttribute("encoder"), "base64");
    char back[5] = {};
    drwnXMLUtils::decodeData(raw, back, 5);
    EXPECT_EQ(0, memcmp(back, bytes, 5));

    // A text block shorter than the count leaves the missing values 0.
    drwnXMLElement shortText = drwnXMLElement::parseString(R"(<v rows="3" encoder="TEXT">1 2  </v>)", "v");
    // v still holds 2.5 and -7 here, so the 0 in the result also shows that nothing old is left.
    // The upper-case encoder name is accepted as well.
    drwnXMLUtils::decodeVector(shortText, v);
    EXPECT_EQ(v, (std::vector<double>{1, 2, 0}));

    // Counts are the leading integer of the attribute; text without one counts as 0.
    drwnXMLElement words = drwnXMLElement::parseString(R"(<v rows="none" encoder="text">1 2</v>)", "v");
    drwnXMLUtils::decodeVector(words, v);
    EXPECT_TRUE(v.empty());
}

TEST_F(drwnXMLUtilsTest, UnsoundCountsAndBlocksAreRefusedBeforeAllocating)
{
    // In order: a negative count; one too large for an int; a count far beyond what the text could
    // hold; 8 bytes where two doubles need 16; an invalid character; no data for one value; an
    // unknown encoder; and no count at all. A text block that is one value short is padded with 0
    // in the test above, but 2147483647 doubles would take about 17 GB and are refused.
    const char* cases[] = {
        R"(<v rows="-1" encoder="text">1</v>)",
        R"(<v rows="99999999999" encoder="base64">AAAA</v>)",
        R"(<v rows="2147483647" encoder="text">1 2 3</v>)",
        R"(<v rows="2" encoder="base64">AAAAAAAAAAA=</v>)",
        R"(<v rows="1" encoder="base64">AAAAAAAAAAA*</v>)",
        R"(<v rows="1" encoder="base64"></v>)",
        R"(<v rows="1" encoder="gzip">AAAAAAAAAAA=</v>)",
        R"(<v encoder="text">1</v>)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        drwnXMLElement xml = drwnXMLElement::parseString(text, "v");
        // The XML itself parses, so the throw below comes from decoding and not from the parser.
        ASSERT_FALSE(xml.isEmpty());
        std::vector<double> v = {5.0};
        ConsoleCapture capture;
        EXPECT_THROW(drwnXMLUtils::decodeVector(xml, v), drwnFatalError);
        capture.finish();
        // rfind with start 0 can match only at the beginning, so this is a starts-with test.
        EXPECT_EQ(capture.err().rfind("-*- (", 0), 0u) << capture.err();
        EXPECT_EQ(v, std::vector<double>{5.0});
    }
    // 65536 times 65536 is 2^32, which is 0 in 32 bits, so a size check has to multiply in a wider
    // type. The second product passes even 64 bits once it is multiplied by 8 bytes. With -3
    // columns the product is negative although six values are there, and the last case has no
    // column count.
    const char* matrices[] = {
        R"(<m rows="65536" cols="65536" encoder="base64">AAAAAAAAAAA=</m>)",
        R"(<m rows="2147483647" cols="2147483647" encoder="text">1</m>)",
        R"(<m rows="2" cols="-3" encoder="text">1 2 3 4 5 6</m>)",
        R"(<m rows="2" encoder="text">1 2</m>)",
    };
    for (const char* text : matrices) {
        SCOPED_TRACE(text);
        drwnXMLElement xml = drwnXMLElement::parseString(text, "m");
        Eigen::MatrixXd m = Eigen::MatrixXd::Constant(1, 1, 5.0);
        ConsoleCapture capture;
        EXPECT_THROW(drwnXMLUtils::decodeMatrix(xml, m), drwnFatalError);
        EXPECT_EQ(m(0, 0), 5.0);
    }
    // "AAAA" decodes to 3 bytes while the caller asks for 4; a raw block has to match its length
    // exactly.
    drwnXMLElement raw = drwnXMLElement::parseString(R"(<r encoder="base64">AAAA</r>)", "r");
    char buffer[4];
    ConsoleCapture capture;
    EXPECT_THROW(drwnXMLUtils::decodeData(raw, buffer, 4), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("n == length"), std::string::npos);
}

TEST_F(drwnXMLUtilsTest, EncoderNamesAndTheModuleOption)
{
    EXPECT_EQ(drwnXMLUtils::parseEncoderName("text"), drwnXMLEncoder::TEXT);
    EXPECT_EQ(drwnXMLUtils::parseEncoderName("Base64"), drwnXMLEncoder::BASE64);
    ConsoleCapture capture;
    EXPECT_THROW(drwnXMLUtils::parseEncoderName("hex"), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("unrecognized encoder type hex"), std::string::npos);

    // Declared before the module changes the default, so that change is undone when the test ends.
    EncoderScope scope(drwnXMLEncoder::BASE64);
    drwnConfigurableModule* module = drwnConfigurationManager::get().findModule("drwnXMLUtils");
    ASSERT_NE(module, nullptr);
    // The option sets the same default that defaultEncoder() returns, and its value is matched
    // without regard to case.
    module->setConfiguration("encoder", "TEXT");
    EXPECT_EQ(drwnXMLUtils::defaultEncoder(), drwnXMLEncoder::TEXT);
    std::ostringstream options;
    module->usage(options);
    // The help text still marks BASE64 as the default although the current encoder is TEXT by now.
    EXPECT_EQ(options.str(), "      encoder       :: blob encoding method (TEXT, BASE64 (default))\n");
}

TEST_F(drwnXMLUtilsTest, ObjectFilesBeginWithMarkAndDeclarationAndParseWithPugixml)
{
    TestObject object;
    object.label = "first";
    object.values = ramp(20);
    object.matrix = Eigen::MatrixXd::Random(3, 4);
    const std::string file = path("object.xml");
    ASSERT_TRUE(object.writeFile(file.c_str()));

    const std::string bytes = getBytes(file);
    // The three leading bytes are the UTF-8 byte order mark. The hex escape ends before '<'
    // because that is not a hex digit.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<testObject ", 0), 0u);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    pugi::xml_node root = doc.child("testObject");
    ASSERT_TRUE(root);
    // The version comes after the attributes that save() wrote, here after the label.
    EXPECT_STREQ(root.last_attribute().name(), "drwnVersion");
    EXPECT_STREQ(root.last_attribute().value(), "1.1");
    EXPECT_STREQ(root.child("values").attribute("rows").value(), "20");
    EXPECT_NE(bytes.find("\n\t<values "), std::string::npos); // tab-indented by depth

    TestObject back;
    ConsoleCapture capture;
    ASSERT_TRUE(back.readFile(file.c_str()));
    capture.finish();
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(back.label, "first");
    // Exact equality relies on the blocks being Base64; six-digit text would have rounded ramp's
    // values.
    EXPECT_EQ(back.values, object.values);
    EXPECT_TRUE(back.matrix == object.matrix);
}

TEST_F(drwnXMLUtilsTest, RootNameCaseAndVersionChecks)
{
    const std::string file = path("v.xml");
    // Begins by closing a start tag and stops inside the end tag, so each case can put its own
    // root name and version around it.
    const std::string body = R"(><values rows="1" encoder="text">4</values><matrix rows="0" cols="0"/></)";
    const struct
    {
        const char* name;
        std::string text;
        bool ok;
        // Empty means the file reads silently; null goes with a refusal, where the warning is not
        // looked at.
        const char* warning;
    } cases[] = {
        {"other letter case, version 1.10", "<TESTOBJECT drwnVersion=\"1.10\"" + body + "TESTOBJECT>", true, ""},
        {"version 1.0 warns", "<testObject drwnVersion=\"1.0\"" + body + "testObject>", true,
         " was created by a different version of Duvivu\n"},
        {"missing version warns", "<testObject" + body + "testObject>", true, " is missing Duvivu version number\n"},
        {"inside a single outer element", "<outer><testObject drwnVersion=\"1.1\"" + body + "testObject></outer>", true,
         ""},
        {"other root", "<something drwnVersion=\"1.1\"" + body + "something>", false, nullptr},
        {"not XML", "<testObject", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes(file, c.text);
        TestObject object;
        ConsoleCapture capture;
        EXPECT_EQ(object.readFile(file.c_str()), c.ok);
        capture.finish();
        if (c.ok) {
            EXPECT_EQ(object.values, std::vector<double>{4.0});
            // Looking at the first character tells an empty warning from a real one, and is
            // reached only in the cases where the pointer is set.
            EXPECT_EQ(capture.err(), std::string(*c.warning ? "-W- " + file + c.warning : ""));
        } else {
            EXPECT_EQ(capture.err(), "-E- failed to read testObject from \"" + file + "\"\n");
        }
    }
    TestObject object;
    ConsoleCapture capture;
    EXPECT_FALSE(object.readFile(path("missing.xml").c_str()));
    capture.finish();
    EXPECT_EQ(capture.err(), "-E- failed to read testObject from \"" + path("missing.xml") + "\"\n");
}

TEST_F(drwnXMLUtilsTest, TruncatedAndBitFlippedObjectFilesFailCleanly)
{
    TestObject object;
    object.label = "kept";
    object.values = ramp(30);
    object.matrix = Eigen::MatrixXd::Random(5, 5);
    const std::string good = path("good.xml");
    ASSERT_TRUE(object.writeFile(good.c_str()));
    const std::string bytes = getBytes(good);
    const std::string damaged = path("damaged.xml");
    int refused = 0;
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        putBytes(damaged, bytes.substr(0, cut));
        // A copy of the written object, so unchanged values after a refusal can be checked against
        // the original.
        TestObject target = object;
        ConsoleCapture quiet;
        if (!target.readFile(damaged.c_str())) {
            refused++;
            EXPECT_EQ(target.values, object.values);
        }
    }
    EXPECT_GT(refused, 0);
    // The step of 3 shares no factor with 8, so all eight bit positions come up within every 24
    // bytes.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        std::string flipped = bytes;
        flipped[i] = char(flipped[i] ^ (1 << (i % 8)));
        putBytes(damaged, flipped);
        TestObject target;
        ConsoleCapture quiet;
        target.readFile(damaged.c_str()); // either reads or refuses, never crashes
    }
}

TEST_F(drwnXMLUtilsTest, ElementHandlesShareTheirDocument)
{
    drwnXMLElement child;
    {
        drwnXMLElement top = drwnXMLElement::createTopElement("top");
        child = top.addChild("Child");
        child.addAttribute("a", "1");
        child.addAttribute("B", "2");
        // A repeated name is appended and does not replace the first, which makes three
        // attributes.
        child.addAttribute("a", "3");
        child.addText("text one");
        child.addRawSection(" note ", "<!--", "-->");
    }
    // The document lives on through the child's handle.
    EXPECT_STREQ(child.getName(), "Child");
    EXPECT_EQ(child.countAttributes(), 3);
    EXPECT_STREQ(child.getAttribute("b"), "2");
    int position = 0;
    // The position carries the search on from call to call: the first "a" is found, then the third
    // attribute past "B", then nothing.
    EXPECT_STREQ(child.getAttribute("A", &position), "1");
    EXPECT_STREQ(child.getAttribute("A", &position), "3");
    EXPECT_EQ(child.getAttribute("A", &position), nullptr);
    EXPECT_STREQ(child.getText(), "text one");
    // The comment section is no text, so there is no second piece.
    EXPECT_EQ(child.getText(1), nullptr);
    EXPECT_EQ(child.toXMLString(false), "<Child a=\"1\" B=\"2\" a=\"3\">text one<!-- note --></Child>");

    drwnXMLElement parent = drwnXMLElement::parseString("<p><x i=\"0\"/><y/><X i=\"1\"/><x i=\"2\"/></p>", "P");
    EXPECT_EQ(parent.countChildren(), 4);
    EXPECT_EQ(parent.countChildren("x"), 3);
    // The index counts only children of that name, in any letter case, so the "y" between them is
    // skipped; -1 asks for the last one.
    EXPECT_STREQ(parent.getChild("x", 1).getAttribute("i"), "1");
    EXPECT_STREQ(parent.getChild("x", -1).getAttribute("i"), "2");
    EXPECT_TRUE(parent.getChild("x", 3).isEmpty());
    // Without a name the index counts all children.
    EXPECT_STREQ(parent.getChild(1).getName(), "y");
    drwnXMLElement none;
    EXPECT_TRUE(none.getChild("x").isEmpty());
    EXPECT_EQ(none.getAttribute("x"), nullptr);
    EXPECT_EQ(none.countChildren(), 0);
    none.addAttribute("a", "b"); // changes nothing
}

namespace {

// Captures what is printed to standard output while it lives.
class StandardOutput
{
public:
    // rdbuf returns the buffer it replaces. captured has to be declared before saved, because
    // members are initialised in declaration order and saved's initialiser already uses it.
    StandardOutput() : saved(std::cout.rdbuf(captured.rdbuf())) {}
    // Runs before the members are destroyed, so std::cout does not point at a dead buffer.
    ~StandardOutput() { std::cout.rdbuf(saved); }
    std::string text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* saved;
};

class ThrowingObject : public drwnWriteable
{
public:
    const char* type() const override { return "throwingObject"; }
    // Throws before anything is written, to show what printAsXml leaves behind when saving fails.
    bool save(drwnXMLElement&) const override { throw std::runtime_error("cannot save"); }
    bool load(const drwnXMLElement&) override { return false; }
};

} // namespace

TEST_F(drwnXMLUtilsTest, PrintAsXmlWritesTextNumbersAndRestoresTheEncoder)
{
    EncoderScope base64(drwnXMLEncoder::BASE64);
    TestObject object;
    object.label = "printed";
    object.values = {1.5, -2.0, 0.25};
    object.matrix = Eigen::MatrixXd(2, 2);
    object.matrix << 1, 2, 3, 4;
    std::string printed;
    {
        StandardOutput out;
        object.printAsXml();
        // Taken while the redirection still stands; the checks follow after the block so that
        // their own messages reach the real output.
        printed = out.text();
    }
    EXPECT_EQ(drwnXMLUtils::defaultEncoder(), drwnXMLEncoder::BASE64);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.rfind("<testObject", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_EQ(printed.find("base64"), std::string::npos) << printed;
    // The printed document reads back into the same object.
    TestObject back;
    const drwnXMLElement root = drwnXMLElement::parseString(printed, "testObject");
    ASSERT_FALSE(root.isEmpty());
    ASSERT_TRUE(back.load(root));
    EXPECT_EQ(back.label, "printed");
    // Text is exact here because each value needs fewer than six digits.
    EXPECT_EQ(back.values, object.values);
    EXPECT_EQ(back.matrix, object.matrix);

    // A save that throws leaves the encoder as it was.
    {
        StandardOutput out;
        EXPECT_THROW(ThrowingObject().printAsXml(), std::runtime_error);
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(drwnXMLUtils::defaultEncoder(), drwnXMLEncoder::BASE64);
}

// A model file whose write is cut short (a full disk; here a file-size limit a few bytes
// below the new file's size, within its last buffered bytes or beyond them) is refused,
// and the file that was there stays as it was, with nothing left beside it.
TEST_F(drwnXMLUtilsTest, ObjectFileCutShortKeepsThePreviousFile)
{
    TestObject object;
    object.label = "new";
    // 4000 doubles are 32000 bytes, more than 42000 characters in Base64, so even the largest cut
    // below leaves a positive limit.
    object.values = ramp(4000);
    object.matrix = Eigen::MatrixXd::Random(20, 20);
    const std::string sized = path("sized.xml");
    ASSERT_TRUE(object.writeFile(sized.c_str()));
    const rlim_t size = rlim_t(getBytes(sized).size());
    // Removed so that the listing further down may expect model.xml alone.
    ASSERT_TRUE(std::remove(sized.c_str()) == 0);

    const std::string file = path("model.xml");
    const std::string previous = "<testObject drwnVersion=\"1.1\"/>";
    for (const rlim_t cut : {rlim_t(1), rlim_t(200), rlim_t(2000), rlim_t(17000)}) {
        SCOPED_TRACE(cut);
        putBytes(file, previous);
        {
            // Limit and capture end with the block, so the checks after it run without either.
            FileSizeLimitSupport::FileSizeLimit limit(size - cut);
            ASSERT_TRUE(limit.ok);
            ConsoleCapture quiet;
            // The object's writer stops with the element writer's refusal.
            EXPECT_ANY_THROW(object.writeFile(file.c_str()));
        }
        EXPECT_EQ(getBytes(file), previous);
        // Hidden files are listed too, so a leftover temporary file with a dot name would be
        // noticed.
        EXPECT_EQ(QDir(QString::fromStdString(path(""))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("model.xml")});
    }
    // The same write succeeds once the limit is lifted, so the refusals above came from the limit.
    EXPECT_TRUE(object.writeFile(file.c_str()));
    EXPECT_EQ(getBytes(file).size(), size_t(size));
}

/*
 * Exercises the route from XML text to module options: the manager parses a file, matches element
 * names with registered modules and passes attributes and option children to their
 * setConfiguration. A recording module logs what reaches it, so the tests can check order, silence
 * and the absence of partial changes. The registry is reached through
 * drwnConfigurationManager::get() and outlives a single test, so a test module must be gone before
 * the full listing is compared. The last test checks the parser beneath, by result code, root name
 * and error text.
 */
#include "MachineLearning/Base/drwnCodeProfiler.h"
#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// A module with two options, "alpha" (any text) and "beta" (a number); other names are
// refused as every module refuses them.
class TwoOptionModule : public drwnConfigurableModule
{
public:
    // The tests make no separate register call: constructing the module is enough for the manager
    // to find it under this name, which is also the element name in the XML.
    explicit TwoOptionModule(const char* name) : drwnConfigurableModule(name) {}
    void usage(std::ostream& os) const override
    {
        // Prints the current value of alpha, not the initial one, so after alpha is set to "set"
        // the line reads "(default: set)".
        os << "      alpha         :: first option (default: " << alpha << ")\n";
    }
    void setConfiguration(const char* name, const char* value) override
    {
        // Copying into a std::string makes the comparisons below work on text; comparing the raw
        // pointers would compare addresses.
        const std::string option = name;
        if (option == "alpha") alpha = value;
        else if (option == "beta") beta = atoi(value);
        else DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        // Logged after the assignment, so a name refused by the fatal branch leaves no entry once
        // that branch throws.
        seen.push_back(option + "=" + value);
    }
    // The failure test compares against these initial values, "a" and 0, to prove that nothing was
    // applied.
    std::string alpha = "a";
    int beta = 0;
    // Accepted settings as "name=value" in call order. It grows until a test clears it, so clear
    // it before checking a new file.
    std::vector<std::string> seen;
};

class drwnConfigurationManagerTest : public LoggerTest
{
protected:
    // Writes the text and returns its path, so the call can sit inside another call's arguments.
    // The temporary string lives until the end of that full expression, which keeps c_str() valid
    // during the call.
    std::string file(const std::string& name, const std::string& text)
    {
        const std::string f = path(name);
        putBytes(f, text);
        return f;
    }
};

} // namespace

TEST_F(drwnConfigurationManagerTest, FileConfiguresRegisteredModulesAndSkipsOthers)
{
    TwoOptionModule m("testConfigA");
    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    // Attributes first, then option children: the child given later wins over the attribute.
    const std::string f = file("config.xml", R"(<?xml version="1.0"?>
<anything>
  <testConfigA alpha="x" beta="1"><Option NAME="alpha" value="y"/></testConfigA>
  <notRegistered foo="bar"/>
  <testconfiga alpha="case differs: not this module"/>
</anything>)");
    // Must start before configure(): the empty error output below shows that unregistered
    // elements, and names differing in case, are skipped silently.
    ConsoleCapture capture;
    EXPECT_TRUE(manager.configure(f.c_str()));
    capture.finish();
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(m.alpha, "y");
    EXPECT_EQ(m.beta, 1);
    // The attributes give the first two entries and the Option child the third, though its
    // attribute is spelled NAME. The lower-case testconfiga element adds no entry.
    EXPECT_EQ(m.seen, (std::vector<std::string>{"alpha=x", "beta=1", "alpha=y"}));

    // Several top-level elements stand under an unnamed root: modules may stand at the top.
    m.seen.clear();
    const std::string top = file("top.xml", R"(<testConfigA beta="5"/><other/>)");
    EXPECT_TRUE(manager.configure(top.c_str()));
    EXPECT_EQ(m.beta, 5);

    // An empty module element changes nothing.
    m.seen.clear();
    EXPECT_TRUE(manager.configure(file("empty.xml", "<r><testConfigA/></r>").c_str()));
    // The log was cleared just before, so an empty one proves setConfiguration was not called at
    // all.
    EXPECT_TRUE(m.seen.empty());

    // The module's own section of a file: the tag is matched ignoring case.
    EXPECT_TRUE(m.readConfiguration(file("own.xml", R"(<r><TESTCONFIGA beta="9"/></r>)").c_str()));
    // TESTCONFIGA is accepted here, while manager.configure() above passed over a name that
    // differed in case.
    EXPECT_EQ(m.beta, 9);
    ConsoleCapture missing;
    // The file is well formed but holds no element with the module's tag; that is reported as an
    // error and a false result, not as an exception.
    EXPECT_FALSE(m.readConfiguration(file("none.xml", "<r><x/></r>").c_str()));
    missing.finish();
    EXPECT_NE(missing.err().find("couldn't find configuration for testConfigA in "), std::string::npos);
}

TEST_F(drwnConfigurationManagerTest, BadConfigurationFailsWithoutChangingAnything)
{
    TwoOptionModule m("testConfigB");
    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    const std::string missingPath = path("absent.xml");
    const struct
    {
        // Also steers the loop: the first two cases both leave the text empty, and the label
        // "empty file" tells them apart.
        const char* label;
        std::string file;    // empty: the missing file
        const char* message; // expected in the error output
    } cases[] = {
        {"missing file", "", "error parsing XML file "},
        {"empty file", "", "(Error: No XML data)"},
        {"unbalanced", "<r><testConfigB alpha=\"z\"></r>", "(Error: Unmatched end tag)"},
        {"option without value", "<r><testConfigB alpha=\"z\"><option name=\"beta\"/></testConfigB></r>",
         "(name != NULL) && (value != NULL)"},
        {"option without name", "<r><testConfigB><option value=\"3\"/></testConfigB></r>",
         "(name != NULL) && (value != NULL)"},
        {"second module malformed",
         "<r><testConfigB alpha=\"z\"/><testConfigB><option value=\"3\"/></testConfigB></r>",
         "(name != NULL) && (value != NULL)"},
        {"unknown option", "<r><testConfigB gamma=\"1\"/></r>", "unrecognized configuration option gamma for testConfigB"},
    };
    // One module serves all cases, so its values must still be the initial ones after each.
    // "second module malformed" is the strictest case: its first element is valid, yet alpha must
    // not become "z", so the whole file has to be checked before a setting is applied.
    for (const auto& c : cases) {
        std::string f = missingPath;
        if (std::string(c.label) == "empty file") f = file("empty.xml", "");
        else if (!c.file.empty()) f = file("bad.xml", c.file);
        // A new capture for each case keeps an earlier case's message from satisfying the search.
        ConsoleCapture capture;
        // Also covers the unknown option, where the module's own setConfiguration raises the fatal
        // error: configure() must turn it into false.
        EXPECT_FALSE(manager.configure(f.c_str())) << c.label;
        capture.finish();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << c.label << ": " << capture.err();
        EXPECT_EQ(m.alpha, "a") << c.label;
        EXPECT_EQ(m.beta, 0) << c.label;
    }
    ConsoleCapture capture;
    EXPECT_FALSE(manager.configure(missingPath.c_str()));
    capture.finish();
    // Compares the complete output, so a second message or a changed prefix would fail here,
    // unlike the fragment search above.
    EXPECT_EQ(capture.err(), "-E- error parsing XML file " + missingPath + " (Error: File not found)\n");
}

TEST_F(drwnConfigurationManagerTest, SettingsListingsAndRegistration)
{
    drwnConfigurationManager& manager = drwnConfigurationManager::get();
    {
        // The inner block ends this module's life before the registry is listed; otherwise
        // testConfigC would appear in the exact listing below.
        TwoOptionModule m("testConfigC");
        manager.setConfiguration("testConfigC", "alpha", "set");
        EXPECT_EQ(m.alpha, "set");
        ConsoleCapture capture;
        // An unknown module is fatal when named directly, whereas an unknown element in a file is
        // merely skipped.
        EXPECT_THROW(manager.setConfiguration("testConfigD", "alpha", "x"), drwnFatalError);
        EXPECT_THROW(manager.showModuleUsage("testConfigD"), drwnFatalError);
        capture.finish();
        EXPECT_NE(capture.err().find("no module with name \"testConfigD\" has been registered"), std::string::npos);

        std::ostringstream usage;
        manager.showModuleUsage(usage, "testConfigC");
        EXPECT_EQ(usage.str(), "--- --------------------------------- ---\n  * testConfigC\n"
                               "      alpha         :: first option (default: set)\n"
                               "--- --------------------------------- ---\n");
    }

    // The listing without usage: header, the modules in byte order of their names, closing line.
    std::ostringstream listing;
    manager.showRegistry(listing, false);
    // Exact text, so registering another module in this program means extending this list, and the
    // option count below if it has options.
    EXPECT_EQ(listing.str(), "--- drwnConfigurationManager registry ---\n"
                             "  * drwnBoostedClassifier\n  * drwnCodeProfiler\n  * drwnCompositeClassifier\n"
                             "  * drwnConfusionMatrix\n  * drwnDecisionTree\n  * drwnLogger\n"
                             "  * drwnMultiClassLogistic\n  * drwnRandomForest\n  * drwnThreadPool\n"
                             "  * drwnXMLUtils\n"
                             "--- --------------------------------- ---\n");
    ConsoleCapture out;
    manager.showRegistry(false);
    out.finish();
    EXPECT_EQ(out.out(), listing.str());

    // The usage lines of the modules keep "::" in columns 21 and 22; a longer option name
    // ("baseClassifier") is followed by one space.
    std::ostringstream full;
    manager.showRegistry(full, true);
    std::istringstream lines(full.str());
    int optionLines = 0;
    std::string names; // the header, the module lines and the closing line, as listed without usage
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests only the start of the line, which makes it a prefix check.
        if (line.rfind("  * ", 0) == 0 || line.rfind("--- ", 0) == 0) names += line + "\n";
        // Takes lines indented by exactly six spaces that contain "::"; deeper indented lines are
        // left out. The earlier conditions guarantee that line[6] exists.
        if (line.rfind("      ", 0) == 0 && line.find("::") != std::string::npos && line[6] != ' ') {
            const size_t nameLength = line.find(' ', 6) - 6;
            // Names are padded to 13 characters, so " :: " starts at index 6 + 13 = 19. For
            // "alpha" (5) that is 19; for "baseClassifier" (14) it moves to 6 + 14 = 20.
            EXPECT_EQ(line.find(" :: "), nameLength > 13 ? 6 + nameLength : 19u) << line;
            optionLines++;
        }
    }
    // Every module lists its options: logger 2, XML 1, logistic 2, confusion matrix 3,
    // profiler 1, thread pool 1, tree 4, boosting 4, forest 3, composite 2.
    EXPECT_EQ(optionLines, 23) << full.str();
    // Asking for usage may add lines between the module lines but must not alter or reorder them.
    EXPECT_EQ(names, listing.str());
}

TEST_F(drwnConfigurationManagerTest, ParseResultCodes)
{
    const struct
    {
        const char* label;
        std::string text;
        // Null asks for the root. Otherwise the cases find the tag at the root or at its child,
        // ignoring case, and the result is that element.
        const char* tag;
        int code;
        const char* name; // root name when parsed
    } cases[] = {
        {"one element", "<a><b/></a>", nullptr, 0, "a"},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", nullptr, 0, "a"},
        {"declaration and comment", "<?xml version=\"1.0\"?><!-- c --><a/>", nullptr, 0, "a"},
        {"two elements: unnamed root", "<a/><b/>", nullptr, 0, ""},
        {"tag is the root", "<A/>", "a", 0, "A"},
        {"tag is a child of the root", "<a><x/><B/></a>", "b", 0, "B"},
        {"tag not found", "<a><x/></a>", "b", 11, nullptr},
        {"empty", "", nullptr, 3, nullptr},
        {"mark only", "\xEF\xBB\xBF", nullptr, 3, nullptr},
        {"no element", "   ", nullptr, 9, nullptr},
        {"mismatch", "<a></b>", nullptr, 6, nullptr},
        {"unclosed", "<a><b></b>", nullptr, 6, nullptr},
        {"start tag cut short", "<a", nullptr, 4, nullptr},
        {"bad attribute", "<a b=c/>", nullptr, 8, nullptr},
    };
    for (const auto& c : cases) {
        const std::string f = path("p.xml");
        putBytes(f, c.text);
        drwnXMLElement::drwnXMLResults r;
        // Start from a value that is no result code, so a parser that left r unwritten would fail
        // even in the cases expecting 0.
        r.error = -1;
        const drwnXMLElement root = drwnXMLElement::parseXmlFile(f.c_str(), c.tag, &r);
        EXPECT_EQ(r.error, c.code) << c.label;
        // A null name means an empty result is expected. The unnamed root of "<a/><b/>" has the
        // name "" and is not empty, so the two must not be confused.
        EXPECT_EQ(root.isEmpty(), c.name == nullptr) << c.label;
        if (c.name != nullptr && !root.isEmpty()) EXPECT_STREQ(root.getName(), c.name) << c.label;
    }
    drwnXMLElement::drwnXMLResults r;
    EXPECT_TRUE(drwnXMLElement::parseXmlFile(path("none.xml").c_str(), nullptr, &r).isEmpty());
    // A missing file gives 10, distinct from 3 for a file without data and 11 for a tag that isn't
    // found.
    EXPECT_EQ(r.error, 10);
    EXPECT_STREQ(drwnXMLElement::parseErrorText(r.error), "Error: File not found");

    // The position of a fault: line and column of the byte where parsing stopped.
    putBytes(path("l.xml"), "<a>\n  <b></c>\n</a>");
    drwnXMLElement::parseXmlFile(path("l.xml").c_str(), nullptr, &r);
    EXPECT_EQ(r.error, 6);
    // The wrong end tag </c>, met while b is open, stands on the second line.
    EXPECT_EQ(r.line, 2);

    // The index is the result code, so the order matters: texts[6] belongs to the code 6 expected
    // for mismatched tags above.
    const char* texts[] = {"No error",
                           "Warning: Unmatched end tag",
                           "Warning: No XML tag found",
                           "Error: No XML data",
                           "Error: Missing start tag name",
                           "Error: Missing end tag name",
                           "Error: Unmatched end tag",
                           "Error: Unmatched clear tag end",
                           "Error: Unexpected token found",
                           "Error: No elements found",
                           "Error: File not found",
                           "Error: First Tag not found",
                           "Error: Unknown character entity"};
    for (int i = 0; i <= 12; i++) EXPECT_STREQ(drwnXMLElement::parseErrorText(i), texts[i]) << i;
}

/*
 * Runs a whole learnable pipeline through its command line verbs and checks the documents,
 * messages and evaluation counts that come out. A toy pipeline with one toy component stands in
 * for an application. CONFIG writes a configuration, TRAIN loads it and adds learned parameters,
 * and RUN or APPLY loads the trained document and adds results; OPT instead starts from a document
 * that also holds optimiser settings. The toy score depends on the component's value v, so a test
 * can tell from the score which candidate was evaluated. The fixture must register the toy
 * component before a document is loaded, since loading makes components through the factory.
 */
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Models/VPipelineBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <functional>
#include <memory>

using namespace OrvixVisionLib;

namespace {

// A component with one hyper-parameter "v" of the values 1, 2, 3 (initial
// 1) and one learned flag.
class ToyComponent : public VPipelineComponentBase
{
public:
    VString inq_component_name() const override { return "ToyComponent"; }
    VString inq_component_sub_type() const override { return "Toy"; }
    unsigned int inq_no_opt_parameters() const override { return 1; }
    bool init_opt_parameters() override { return opt_parameters[0].SetRange("v", 1, 3, 1, 1); }
    bool update_fom_opt_parameters() override
    {
        // Carries the optimiser's current choice into v. Without this step each candidate would be
        // scored and saved with the old value.
        opt_parameters[0].GetValue(v);
        return true;
    }
    VXmlNode write_config_to_xml() const override
    {
        VXmlDoc doc;
        VXmlNode node(doc, "Toy_config");
        node.add_property("v", v);
        // The node is returned after its local document has gone out of scope, so this relies on a
        // VXmlNode keeping its own content alive.
        return node;
    }
    bool read_config_from_xml(const VXmlNode& node) override { return node.inq_prop_val("v", v); }
    VXmlNode write_params_to_xml(const VString&) const override
    {
        VXmlDoc doc;
        VXmlNode node(doc, "Toy_params");
        // The flag is stored as the text "true" or "false", which the TRAIN test reads straight
        // from the file.
        node.add_property("trained", trained);
        return node;
    }
    bool read_params_from_xml(const VXmlNode& node) override { return node.inq_prop_val("trained", trained); }

    int v = 1;
    bool trained = false;
};

// One option "mode" (plain or fancy), one toy component; the score is
// -|v - 2| unless a script of scores is given.
class ToyPipeline : public VPipelineBase
{
public:
    void define_options(const std::vector<VString>&) override { add_option("mode", {"plain", "fancy"}); }
    bool configure_from_options(const std::vector<VString>&) override
    {
        // The pipeline puts itself first, so the application is component 0 and the toy component
        // 1, and the documents follow this order. It is listed but not kept among
        // owned_components; a pipeline owning itself through a shared pointer would never be
        // freed.
        add_component(std::static_pointer_cast<VPipelineComponentBase>(inq_shared_this()));
        add_component(std::make_shared<ToyComponent>());
        return true;
    }
    bool needs_training() override { return training; }
    bool train() override
    {
        // The component is absent until the pipeline has been configured or loaded, hence the
        // check.
        if (ToyComponent* toy = component())
            toy->trained = true;
        return true;
    }
    VPipelineResults evaluate() override
    {
        ++evaluations;
        // Scripted scores are used up from the front, one per evaluation. Once the script is empty
        // the computed score takes over.
        if (!script.empty()) {
            const double s = script.front();
            script.erase(script.begin());
            return VPipelineResults(s);
        }
        const ToyComponent* toy = component();
        // The score peaks at v = 2: v = 1 gives -1, v = 2 gives 0 and v = 3 gives -1. A pipeline
        // without its component gets -100, far below these.
        VPipelineResults r(toy ? -std::abs(toy->v - 2.0) : -100.0);
        if (toy)
            r.add_value(toy->v, "v value");
        return r;
    }
    ToyComponent* component() const
    {
        // The pipeline itself is not in owned_components, so the toy sits at index 0 there
        // although it is at index 1 in components. The cast gives null if some other type is
        // found.
        return owned_components.empty() ? nullptr : dynamic_cast<ToyComponent*>(owned_components[0].get());
    }

    // A test can clear this to act as a pipeline that has nothing to train.
    bool training = true;
    std::vector<double> script;
    int evaluations = 0;
};

std::vector<VString> args(std::initializer_list<const char*> list)
{
    std::vector<VString> a;
    for (const char* s : list)
        a.emplace_back(s);
    return a;
}

class VPipelineLearnable : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        // The creator goes into the process-wide factory, so it stays registered after the test
        // ends. Setting it again before each test keeps the tests independent of the order they
        // run in.
        VPipelineComponentFactory::inq_factory()->register_creator(
            "ToyComponent", [](const VString& sub_type) -> std::shared_ptr<VPipelineComponentBase> {
                // Other sub-types give null, which the factory treats as a component it cannot
                // make.
                if (sub_type == "Toy")
                    return std::make_shared<ToyComponent>();
                return nullptr;
            });
        // The working directory moves to the temporary folder, so that relative names such as
        // "c.xml" are written there. It belongs to the whole process, so the old one is kept for
        // TearDown to restore.
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    std::string file(const char* name) const { return path(name).to_std_string(); }
    bool exists(const char* name) const { return QFileInfo::exists(path(name).to_qstring()); }
    // Looks for the text inside each message, so a test may quote just the part that matters.
    static bool has(const QStringList& messages, const char* text)
    {
        for (const QString& m : messages)
            if (m.contains(QString::fromUtf8(text)))
                return true;
        return false;
    }
    // Writes a.xml through CONFIG.
    void write_config(const char* name = "a.xml")
    {
        // The pipeline must be held by a shared_ptr, because configure_from_options asks it for a
        // shared pointer to itself.
        auto p = std::make_shared<ToyPipeline>();
        p->parse_command_line_arguments(args({"CONFIG", path(name).c_str(), "plain"}));
        ASSERT_TRUE(exists(name));
    }
    QString previous;
};

} // namespace

TEST_F(VPipelineLearnable, ConfigWritesTheConfigurationDocument)
{
    write_config();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file("a.xml").c_str()));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "configuration_file");
    // The application counts as a component, so one toy component gives 2.
    EXPECT_EQ(root.attribute("number_of_components").as_int(), 2);
    pugi::xml_node c = root.first_child();
    EXPECT_STREQ(c.name(), "VPipelineComponent");
    EXPECT_STREQ(c.attribute("component_name").value(), "Main application");
    EXPECT_STREQ(c.attribute("component_sub_type").value(), "Main application");
    EXPECT_STREQ(c.first_child().name(), "Application_config");
    c = c.next_sibling();
    EXPECT_STREQ(c.attribute("component_name").value(), "ToyComponent");
    EXPECT_STREQ(c.first_child().name(), "Toy_config");
    EXPECT_TRUE(c.next_sibling().empty());

    // Read back without parameters: the same sequence, the pipeline first.
    auto q = std::make_shared<ToyPipeline>();
    ASSERT_TRUE(q->load(path("a.xml"), false));
    ASSERT_EQ(q->components.size(), 2u);
    // The application's element is matched to the loading pipeline itself and no second pipeline
    // is made for it. That is why one component is owned while two are listed.
    EXPECT_EQ(q->components[0].lock().get(), q.get());
    EXPECT_EQ(q->components[1].lock()->inq_component_sub_type(), "Toy");
    EXPECT_EQ(q->components[1].lock()->pipeline_index, 1);
    EXPECT_EQ(q->owned_components.size(), 1u);
}

TEST_F(VPipelineLearnable, TrainRunAndApplyWriteTheirDocuments)
{
    write_config();
    auto p = std::make_shared<ToyPipeline>();
    p->parse_command_line_arguments(args({"TRAIN", path("a.xml").c_str()}));
    ASSERT_TRUE(exists("a_trained.xml"));
    {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(file("a_trained.xml").c_str()));
        const pugi::xml_node root = doc.document_element();
        EXPECT_STREQ(root.name(), "configuration_file");
        // The count is 3 although two component elements follow. The value is the same in the
        // results document, where the third child is the "Results" element.
        EXPECT_EQ(root.attribute("number_of_components").as_int(), 3);
        const pugi::xml_node toy = root.first_child().next_sibling();
        EXPECT_STREQ(toy.first_child().next_sibling().name(), "Toy_params");
        EXPECT_STREQ(toy.first_child().next_sibling().attribute("trained").value(), "true");
        EXPECT_TRUE(toy.next_sibling().empty()); // no evaluation yet: no results
    }

    // A fresh pipeline shows that the trained document alone is enough to run from.
    auto r = std::make_shared<ToyPipeline>();
    ReportCapture capture;
    r->parse_command_line_arguments(args({"RUN", path("a_trained.xml").c_str()}));
    EXPECT_EQ(r->evaluations, 1);
    ASSERT_TRUE(exists("a_trained_results.xml"));
    // The configuration was written with the initial v = 1, so the score is -|1 - 2| = -1.
    EXPECT_TRUE(has(capture.inq_messages(), "\tScore = -1.000000\n"));
    {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(file("a_trained_results.xml").c_str()));
        const pugi::xml_node results = doc.document_element().last_child();
        EXPECT_STREQ(results.name(), "Results");
        EXPECT_EQ(results.attribute("score").as_double(), -1.0);
        // The value was added as "v value"; the space becomes an underscore in the attribute name.
        EXPECT_EQ(results.attribute("v_value").as_double(), 1.0);
        EXPECT_EQ(doc.document_element().attribute("number_of_components").as_int(), 3);
    }

    // A document ending in "Results" loads every component.
    auto l = std::make_shared<ToyPipeline>();
    EXPECT_TRUE(l->load(path("a_trained_results.xml"), true));
    // The results element is not a component, so two are loaded even though the root's count is 3.
    ASSERT_EQ(l->components.size(), 2u);
    ASSERT_NE(l->component(), nullptr);
    EXPECT_TRUE(l->component()->trained);

    // RUN and APPLY write to the same name. The file from RUN has to go first, or its presence
    // would say nothing about APPLY.
    ASSERT_TRUE(QFile::remove(path("a_trained_results.xml").to_qstring()));
    auto a = std::make_shared<ToyPipeline>();
    ReportCapture quiet;
    a->parse_command_line_arguments(args({"APPLY", path("a_trained.xml").c_str()}));
    EXPECT_EQ(a->evaluations, 1);
    EXPECT_TRUE(exists("a_trained_results.xml"));
    // APPLY evaluates and stores the results as RUN does, but does not print the score.
    EXPECT_FALSE(has(quiet.inq_messages(), "Score ="));
}

TEST_F(VPipelineLearnable, OnlyTheFileNamesExtensionTakesTheSuffix)
{
    // The folder itself is named "set.xml". Replacing the first ".xml" in the path would send the
    // output to a folder that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir("set.xml"));
    write_config("set.xml/a.xml");
    auto p = std::make_shared<ToyPipeline>();
    p->parse_command_line_arguments(args({"TRAIN", path("set.xml/a.xml").c_str()}));
    EXPECT_TRUE(exists("set.xml/a_trained.xml"));
    // The same pipeline takes a second command, so loading has to replace the components left from
    // TRAIN.
    p->parse_command_line_arguments(args({"RUN", path("set.xml/a_trained.xml").c_str()}));
    EXPECT_TRUE(exists("set.xml/a_trained_results.xml"));
}

TEST_F(VPipelineLearnable, AFailedLoadWritesNothing)
{
    // The first component here can be read and the second has a family nobody registered, so the
    // load fails halfway. The other file, "broken.xml", is not well-formed and fails before any
    // component is reached.
    put_bytes(path("bad.xml"), "<configuration_file number_of_components=\"2\">"
                               "<VPipelineComponent component_name=\"Main application\" "
                               "component_sub_type=\"Main application\"><Application_config/></VPipelineComponent>"
                               "<VPipelineComponent component_name=\"Unknown\" component_sub_type=\"X\">"
                               "<X_config/></VPipelineComponent></configuration_file>");
    put_bytes(path("broken.xml"), "<configuration_file");
    for (const char* verb : {"TRAIN", "RUN", "APPLY", "OPT"}) {
        for (const char* name : {"bad.xml", "broken.xml"}) {
            auto p = std::make_shared<ToyPipeline>();
            p->parse_command_line_arguments(args({verb, path(name).c_str()}));
            EXPECT_EQ(p->evaluations, 0) << verb << " " << name;
        }
    }
    // Just the two input files may remain: no trained document, no results, no optimiser log and
    // no best parameters.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    // A refused load leaves the pipeline as it was.
    auto p = std::make_shared<ToyPipeline>();
    p->configure_from_options(args({"plain"}));
    // The file's first component is readable, so the old list must not be given up until the whole
    // document has been accepted.
    EXPECT_FALSE(p->load(path("bad.xml"), true));
    EXPECT_EQ(p->components.size(), 2u);
    EXPECT_NE(p->component(), nullptr);
}

TEST_F(VPipelineLearnable, ArgumentCases)
{
    struct Case {
        std::vector<VString> arguments;
        // Null means that no particular message is looked for; the usage check still applies.
        const char* message;
        bool usage;
    } cases[] = {
        {{}, "parse_command_line_arguments -- no arguments\n", true},
        {args({"-HELP"}), nullptr, true},
        {args({"-?"}), nullptr, true},
        {args({"-h"}), nullptr, true},
        {args({"-H"}), "cannot interpret arguments. \n\n", true},
        {args({"train", "a.xml"}), "cannot interpret arguments. \n\n", true},
        {args({"RUN", "a.xml", "b.xml"}), "VPipelineBase::run_called -- could not interpret command line\n", true},
        {args({"APPLY"}), "VPipelineBase::apply_called -- could not interpret command line\n", true},
        {args({"OPT", "a.txt"}), "VPipeline::opt_called-- second argument must be configuration filename ending in "
                                 "'.xml'\n",
         true},
        {args({"CONFIG", "c.XML", "plain"}), "VPipeline::config_called-- second argument must be configuration "
                                             "filename ending in '.xml'\n",
         true},
        {args({"CONFIG"}), "VPipelineBase::config_called -- could not interpret command line\n", true},
        {args({"RUN", "missing.xml"}), "VPipeline::run_called -- configuration file doesn't exist", false},
        {args({"OPT", "missing.xml"}), "VPipeline::opt_called -- configuration file doesn't exist\n", false},
        {args({"CONFIG", "c.xml", "plain", "extra"}), nullptr, true},
        {args({"CONFIG", "c.xml", "other"}), nullptr, true},
    };
    // Verbs and the ".xml" ending are matched with letter case, so "-H", "train" and "c.XML" are
    // refused. Malformed commands end in the usage text. For a well-formed command whose file is
    // missing, the message is enough and no usage follows.
    for (const Case& k : cases) {
        auto p = std::make_shared<ToyPipeline>();
        ReportCapture capture;
        p->parse_command_line_arguments(k.arguments);
        const QStringList m = capture.inq_messages();
        const std::string label = k.arguments.empty() ? "(none)" : k.arguments[0].to_std_string();
        if (k.message) {
            EXPECT_TRUE(has(m, k.message)) << label;
        }
        // The usage text is recognised by one sentence from it, and its absence is checked as
        // strictly as its presence.
        EXPECT_EQ(has(m, "To generate configuration file use arguments"), k.usage) << label;
        EXPECT_EQ(p->evaluations, 0);
    }
    // The relative names in the table would be created in the temporary folder, so an empty
    // listing shows that no refused command wrote a file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // Values compare without letter case; the usage lists the options.
    auto p = std::make_shared<ToyPipeline>();
    p->parse_command_line_arguments(args({"CONFIG", "c.xml", "FANCY"}));
    EXPECT_TRUE(exists("c.xml"));
    ReportCapture capture;
    p->print_usage();
    EXPECT_TRUE(has(capture.inq_messages(), "CONFIG config_name.xml mode "));
    EXPECT_TRUE(has(capture.inq_messages(), "mode options \n\tplain\n\tfancy\n\n"));
    EXPECT_TRUE(has(capture.inq_messages(), "TRAIN config_name.xml"));
}

TEST_F(VPipelineLearnable, TrainWithoutTrainableComponentsOnlyReports)
{
    // One list lacks the file name, one has a wrong ending and an extra argument, and one names a
    // missing file. All three give the same single message, so the question whether training is
    // needed comes before the arguments are examined.
    for (const auto& a : {args({"TRAIN"}), args({"TRAIN", "x.txt", "y"}), args({"TRAIN", "missing.xml"})}) {
        auto p = std::make_shared<ToyPipeline>();
        p->training = false;
        ReportCapture capture;
        p->parse_command_line_arguments(a);
        ASSERT_EQ(capture.count(), 1);
        EXPECT_TRUE(capture.last().contains("pipeline has no components that need training"));
    }
}

TEST_F(VPipelineLearnable, OptConfigRoundTripAndBestParametersOnImprovement)
{
    auto p = std::make_shared<ToyPipeline>();
    // The options are defined by hand, as no command line is parsed for this pipeline.
    p->define_options({});
    ASSERT_TRUE(p->configure_from_options(args({"plain"})));
    p->opt_control.set_method(VOptControl::brute);
    // The limit is well above the three values of v, so the brute search ends by running out of
    // candidates and not by reaching the limit.
    p->opt_control.set_max_iterations(100);
    ASSERT_TRUE(p->write_opt_configuration_file(path("o.xml")));
    {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(file("o.xml").c_str()));
        const pugi::xml_node root = doc.document_element();
        EXPECT_STREQ(root.name(), "opt_configuration_file");
        EXPECT_EQ(root.attribute("number_of_components").as_int(), 2);
        std::vector<std::string> names;
        for (const pugi::xml_node& c : root.children())
            names.push_back(c.name());
        // The order matters to the reader: first the component configurations, then the optimiser
        // settings, then one hyper-parameter element per component in the same sequence. The
        // application has such an element too, which is why the toy's is two steps after the
        // optimiser.
        EXPECT_EQ(names, (std::vector<std::string>{"VPipelineComponent", "VPipelineComponent", "optimiser",
                                                    "VPipelineComponent", "VPipelineComponent"}));
        const pugi::xml_node optimiser = root.child("optimiser");
        EXPECT_STREQ(optimiser.attribute("method").value(), "brute");
        const pugi::xml_node toy_params = optimiser.next_sibling().next_sibling();
        EXPECT_EQ(toy_params.attribute("number_parameters").as_int(), 1);
        EXPECT_STREQ(toy_params.first_child().name(), "v");
    }

    auto q = std::make_shared<ToyPipeline>();
    // The brute search tries v = 1, 2, 3 in turn, so these scores belong to those values. The
    // first score sets the best so far and writes BestParams_0, -1 beats -3 and writes
    // BestParams_1, and -2 is no improvement, so there is no third file.
    q->script = {-3, -1, -2};
    // The folder is given without a closing slash here and with one in the next test; both must
    // put the files inside it.
    q->output_folder = dir.path();
    ReportCapture capture;
    q->parse_command_line_arguments(args({"OPT", path("o.xml").c_str()}));
    EXPECT_EQ(q->evaluations, 3);
    EXPECT_TRUE(exists("BestParams_0.xml"));
    EXPECT_TRUE(exists("BestParams_1.xml"));
    EXPECT_FALSE(exists("BestParams_2.xml"));
    // A file per candidate is written when save_every_configuration is set, which this test leaves
    // alone.
    EXPECT_FALSE(exists("OptParams_0.xml"));
    EXPECT_TRUE(has(capture.inq_messages(), "Best results so far = -1.000000\n"));
    // The rest of the log's name is not fixed, so it is found by pattern, and a single match is
    // required before its content is compared.
    const QStringList logs = QDir(dir.path()).entryList({"OLog_*.txt"});
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(bytes_of(VString(dir.filePath(logs[0]))), QByteArray("v\tFitness\n"
                                                                   "1.000000   -3.000000\n"
                                                                   "2.000000   -1.000000\n"
                                                                   "3.000000   -2.000000\n"));
    // The best document holds the candidate that scored -1 (v = 2).
    pugi::xml_document best;
    ASSERT_TRUE(best.load_file(file("BestParams_1.xml").c_str()));
    // The saved configuration is the one from the moment of the best score. A later candidate, v =
    // 3, was tried afterwards and must not show up here.
    EXPECT_EQ(best.document_element().first_child().next_sibling().child("Toy_config").attribute("v").as_int(), 2);
    EXPECT_STREQ(best.document_element().last_child().name(), "Results");
}

TEST_F(VPipelineLearnable, OptWithoutScriptFindsTheOptimumAndSavesEveryConfiguration)
{
    auto p = std::make_shared<ToyPipeline>();
    p->parse_command_line_arguments(args({"OPT_CONFIG", path("o.xml").c_str(), "plain"}));
    ASSERT_TRUE(exists("o.xml"));
    auto q = std::make_shared<ToyPipeline>();
    ASSERT_TRUE(q->load(path("o.xml"), true));
    // No method was chosen before OPT_CONFIG, so these are the default optimiser settings after a
    // trip through the file.
    EXPECT_EQ(q->opt_control.inq_method(), VOptControl::climb);
    EXPECT_TRUE(q->opt_control.inq_start_from_initial());
    q->opt_control.set_max_iterations(6);
    // Turns on the OptParams files, one per evaluation. They are numbered from 0, so five
    // evaluations end at OptParams_4.
    q->save_every_configuration = true;
    q->output_folder = dir.path() + "/";
    q->optimise();
    EXPECT_EQ(q->evaluations, 5);
    for (const char* name : {"OptParams_0.xml", "OptParams_4.xml", "BestParams_0.xml"})
        EXPECT_TRUE(exists(name)) << name;
}

TEST_F(VPipelineLearnable, OptConfigurationCountingOnlyTheApplication)
{
    // With a count of 1 the optimiser settings follow directly after the application, and the
    // application's own hyper-parameter element holds none. A pipeline without further components
    // must still load its optimiser method and limit.
    put_bytes(path("one.xml"),
              "<opt_configuration_file number_of_components=\"1\">"
              "<VPipelineComponent component_name=\"Main application\" component_sub_type=\"Main application\">"
              "<Application_config/></VPipelineComponent>"
              "<optimiser method=\"random\" max_iterations=\"7\"/>"
              "<VPipelineComponent component_name=\"Main application\" component_sub_type=\"Main application\" "
              "number_parameters=\"0\"/></opt_configuration_file>");
    auto p = std::make_shared<ToyPipeline>();
    ASSERT_TRUE(p->load(path("one.xml"), true));
    EXPECT_EQ(p->components.size(), 1u);
    EXPECT_EQ(p->opt_control.inq_method(), VOptControl::random);
    EXPECT_EQ(p->opt_control.inq_max_iterations(), 7);

    // A count the elements cannot hold is refused.
    put_bytes(path("short.xml"),
              "<opt_configuration_file number_of_components=\"3\">"
              "<VPipelineComponent component_name=\"Main application\" component_sub_type=\"Main application\">"
              "<Application_config/></VPipelineComponent>"
              "<optimiser method=\"random\" max_iterations=\"7\"/></opt_configuration_file>");
    auto q = std::make_shared<ToyPipeline>();
    // The root promises three components, but the optimiser element comes after the first. Nothing
    // of the readable part may stay behind, so the new pipeline's list is still empty.
    EXPECT_FALSE(q->load(path("short.xml"), true));
    EXPECT_TRUE(q->components.empty());
}

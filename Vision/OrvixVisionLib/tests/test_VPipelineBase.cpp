/*
 * Exercises the results record of a pipeline, the main application component and the base class of
 * region descriptors. Two small subclasses supply little beyond what the tests need, so the values
 * checked come mostly from the base classes. The results test fills a record with named values,
 * combines and prefixes it, then follows the same record into XML and into the printed report. The
 * descriptor test sets the region size first, because the descriptor length and the computed
 * column depend on it.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"
#include "Vision/OrvixVisionLib/Models/VPipelineBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

using namespace OrvixVisionLib;

namespace {

// The smallest application: nothing to train, a fixed score.
class FixedPipeline : public VPipelineBase
{
public:
    bool needs_training() override { return false; }
    VPipelineResults evaluate() override { return VPipelineResults(0.5); }
};

// A descriptor of the region's pixel values in storage order.
class PixelDescriptor : public VRegionDescriptorBase
{
public:
    VString inq_component_sub_type() const override { return "PixelDescriptor"; }
    VXmlNode write_config_to_xml() const override { return VXmlNode(); }
    bool read_config_from_xml(const VXmlNode&) override { return true; }
    int inq_descriptor_length() const override { return region_width * region_height; }
    using VRegionDescriptorBase::compute;
    // The using-declaration above keeps the base's other compute overloads callable, since this
    // override would otherwise hide them by name.
    VArray compute(const VArray& image) override { return image.inq_reshape_to_column(); }
    std::shared_ptr<VRegionDescriptorBase> clone() const override { return std::make_shared<PixelDescriptor>(*this); }
};

} // namespace

TEST(VPipelineResults, NamedValuesPrefixesAndCombination)
{
    VPipelineResults results;
    EXPECT_FALSE(results.inq_has_score());
    EXPECT_EQ(results.inq_score(), 0.0);
    results.add_value(0.8, "Positive example accuracy");
    results.add_value(0.6, "Negative example accuracy");
    EXPECT_EQ(results.inq_value("Positive_example_accuracy"), 0.8);
    // add_value stores a name with its spaces turned into underscores, but the lookup takes the
    // name as given. The spaced form is therefore unknown and gives -1.0.
    EXPECT_EQ(results.inq_value("Positive example accuracy"), -1.0);

    VPipelineResults scored(2.0);
    // One record has two named values and no score, the other a score and no named values, so the
    // combination has to draw on both.
    const VPipelineResults both = results.combine(scored);
    EXPECT_TRUE(both.inq_has_score());
    EXPECT_EQ(both.inq_score(), 2.0);
    EXPECT_EQ(both.inq_values().size(), 2u);

    scored.add_value(1.0, "a b");
    // The prefix step also lists the score as a named value, behind the existing ones: one name
    // before the call, two after it.
    scored.add_prefix("fold1_");
    ASSERT_EQ(scored.inq_names().size(), 2u);
    EXPECT_EQ(scored.inq_names()[0], "fold1_a_b");
    EXPECT_EQ(scored.inq_names()[1], "fold1_score");
    EXPECT_EQ(scored.inq_value("fold1_score"), 2.0);

    const ParsedNode xml(scored.write_to_xml());
    EXPECT_EQ(xml.root.inq_name(), "Results");
    double value = 0;
    ASSERT_TRUE(xml.root.inq_prop_val("fold1_a_b", value));
    EXPECT_EQ(value, 1.0);

    ReportCapture capture;
    scored.print();
    EXPECT_EQ(capture.inq_messages(), QStringList({"\tScore = 2.000000\n", "\tfold1_a_b = 1.000000\n",
                                                   "\tfold1_score = 2.000000\n"}));
}

TEST(VPipelineBase, IsTheMainApplicationComponent)
{
    auto pipeline = std::make_shared<FixedPipeline>();
    EXPECT_EQ(pipeline->inq_component_name(), "Main application");
    EXPECT_EQ(pipeline->inq_opt_object_name(), "Main application");
    EXPECT_EQ(ParsedNode(pipeline->write_config_to_xml()).root.inq_name(), "Application_config");
    EXPECT_EQ(ParsedNode(pipeline->write_params_to_xml("p.xml")).root.inq_name(), "Application_params");
    EXPECT_TRUE(pipeline->train());
    EXPECT_EQ(pipeline->evaluate_default().inq_score(), 0.5);
    EXPECT_EQ(pipeline->output_folder, "./");
    pipeline->add_option("mode", {"a", "b"});
    // The pipeline joins its own list, so that clear has a component to remove as well as an
    // option.
    pipeline->components.push_back(pipeline);
    pipeline->clear();
    EXPECT_TRUE(pipeline->option_names.empty());
    EXPECT_TRUE(pipeline->components.empty());
}

TEST(VRegionDescriptorBase, SharedFrame)
{
    auto descriptor = std::make_shared<PixelDescriptor>();
    EXPECT_EQ(descriptor->inq_component_name(), "VRegionDescriptorBase");
    descriptor->set_region_size(3, 2, true);
    EXPECT_EQ(descriptor->inq_region_height(), 3);
    EXPECT_EQ(descriptor->inq_region_width(), 2);
    EXPECT_EQ(descriptor->inq_descriptor_length(), 6);
    // Each call toggles the flag and returns the new state: true, then false.
    EXPECT_TRUE(descriptor->flip_x());
    EXPECT_FALSE(descriptor->flip_x());
    // PixelDescriptor overrides neither train nor load, so these are the base's answers: training
    // refuses, loading succeeds.
    EXPECT_FALSE(descriptor->train(VArray(3, 2)));
    EXPECT_TRUE(descriptor->load("anything"));
    EXPECT_EQ(descriptor->compute(counting(3, 2)).inq_no_rows(), 6);
    // The clone is copy-constructed, so it keeps the 3 by 2 region.
    EXPECT_EQ(descriptor->clone()->inq_descriptor_length(), 6);
    ReportCapture capture;
    EXPECT_TRUE(descriptor->inq_descriptor_parameters_summary().is_empty());
    EXPECT_EQ(capture.last(),
              "VRegionDescriptorBase::inq_descriptor_parameters_summary - using default returing empty array");
}

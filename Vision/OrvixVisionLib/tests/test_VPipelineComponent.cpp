/*
 * Checks how learning components are made from XML elements and how they are saved and read back.
 * The factory tests feed it elements with chosen component_name and component_sub_type attributes
 * and look at the object made or at the message reported. The file tests train components, write
 * them with their binary side files into a temporary folder, and compare the copies read back with
 * the originals. The last test does the same for hyper-parameter elements in memory. Reading goes
 * from the component element to the factory, then to the configuration child, then to the
 * parameters child if it is wanted and present.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedLDA.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Learning/VPreProcChain.h"
#include "Vision/OrvixVisionLib/Learning/VUnsharpMask.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSingleToMultiBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <QDir>

#include <random>

using namespace OrvixVisionLib;

namespace {

// The fixed seed gives the same matrix on each run with the same library. The tests compare a copy
// with its original and hold no expected numbers from this data, so a library that draws other
// values from the seed does no harm.
VArray random_matrix(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = normal(engine);
    return a;
}

// A component element with the two attributes and one empty child.
VXmlNode element(VXmlDoc& doc, const char* name, const char* sub_type)
{
    // A null name or sub-type leaves the attribute out altogether, which lets the table test a
    // missing attribute apart from an unknown value.
    VXmlNode node(doc, "VPipelineComponent");
    if (name)
        node.add_property("component_name", name);
    if (sub_type)
        node.add_property("component_sub_type", sub_type);
    node.add_child(VXmlNode(doc, "config"));
    return node;
}

// The component element written to the file and read back through the factory.
std::shared_ptr<VPipelineComponentBase> round_trip(const VPipelineComponentBase& component, const VString& xml_name)
{
    {
        // The writing document is gone before the file is opened again, so the copy can come from
        // nothing but what was stored.
        VXmlDoc doc;
        // The node is told the same XML name as the save below, because components derive the
        // names of their binary side files from it. With two different names the files would end
        // up apart.
        EXPECT_TRUE(doc.append_node(component.write_component_node(xml_name)));
        EXPECT_TRUE(doc.save(xml_name));
    }
    VXmlDoc doc(xml_name);
    // The second argument asks for the learned parameters as well as the configuration.
    return VPipelineComponentBase::read_component(doc.inq_root(), true);
}

} // namespace

TEST(VPipelineComponentFactory, FamilyNamesAndCaseRules)
{
    struct Case
    {
        const char* name;
        const char* sub_type;
        const char* made; // the sub-type made, null when nothing is
    };
    // The component_name selects the family and must match in letter case. What happens to the
    // sub-type depends on the family: VDimRedBase needs an exact match, VRegressSinglePredBase
    // also accepts "vregressknn", and VUnsharpMask, VPreProcChain and VProcrustes make their one
    // type whatever the sub-type says, even when it is missing.
    const Case cases[] = {
        {"VDimRedBase", "VDimRedPCA", "VDimRedPCA"},
        {"VDimRedBase", "VDimRedLDA", "VDimRedLDA"},
        {"VDimRedBase", "VDimRedKMeans", "VDimRedKMeans"},
        {"VDimRedBase", "VDimRedPca", nullptr},
        {"VDimRedBase", nullptr, nullptr},
        {"vdimredbase", "VDimRedPCA", nullptr},
        {"VPreProcChain", "anything", "VPreProcChain"},
        {"VPreProcChain", nullptr, "VPreProcChain"},
        {"VUnsharpMask", nullptr, "VUnsharpMask"},
        {"VUnsharpMask", "other", "VUnsharpMask"},
        {"VUnsharpmask", nullptr, nullptr},
        {"VRegionDescriptorBase", "VRegionDescriptorHOG", "VRegionDescriptorHOG"},
        {"VRegionDescriptorBase", "vregiondescriptorhog", nullptr},
        {"VTopoBase", "VTopoSIFT", "VTopoSIFT"},
        {"VTopoBase", "vtoposift", nullptr},
        // Families that are not registered get the report, never a stand-in.
        {"VRegressSinglePredBase", "VRegressLinear", "VRegressLinear"},
        {"VRegressSinglePredBase", "vregressknn", "VRegressKNN"},
        {"VRegressSinglePredBase", "VRegressBoostArcTan", "VRegressBoostArcTan"},
        {"VRegressSinglePredBase", "VRegressGPRBF", "VRegressGPRBF"},
        {"VRegressSinglePredBase", "VTreeContinuousLogReg", "VTreeContinuousLogReg"},
        {"VRegressSinglePredBase", "VRegressNothing", nullptr},
        {"VRegressMultiPredBase", "Linear_Least_Squares_Multi", "Linear_Least_Squares_Multi"},
        {"VRegressMultiPredBase", "Linear_Multi", "Linear_Multi"},
        {"VRegressMultiPredBase", "BoostRBFProj_Multi", "BoostRBFProj_Multi"},
        {"VClassifyBinaryBase", "VClassifyLogReg", "VClassifyLogReg"},
        {"VClassifyBinaryBase", "vclassifylogreg", nullptr},
        {"VClassifyMultiClassBase", "VClassifyLogReg", nullptr},
        {"VProcrustes", nullptr, "VProcrustes"},
        {"VProcrustes", "VKProcrustes", "VProcrustes"},
        {"VShapeBase", "VShapeIndependent", "VShapeIndependent"},
        {"VShapeBase", "vshapeindependent", nullptr},
        {nullptr, "VDimRedPCA", nullptr},
    };
    const auto factory = VPipelineComponentFactory::inq_factory();
    // Both calls must return the same object, since creators registered through one pointer have
    // to be found through the other.
    EXPECT_EQ(factory, VPipelineComponentFactory::inq_factory());
    for (const Case& c : cases) {
        // The null checks are needed because building a std::string from a null pointer is
        // undefined behaviour.
        SCOPED_TRACE(std::string(c.name ? c.name : "(none)") + " / " + (c.sub_type ? c.sub_type : "(none)"));
        VXmlDoc doc;
        const ParsedNode node(element(doc, c.name, c.sub_type));
        ReportCapture capture;
        const auto made = factory->read_component_from_xml(node.root);
        if (c.made) {
            ASSERT_TRUE(made);
            EXPECT_EQ(made->inq_component_sub_type(), c.made);
            EXPECT_EQ(made->inq_opt_object_name(), c.made);
            // A single-to-multi wrapper hands tuning its prototype.
            const auto wrapper = std::dynamic_pointer_cast<VRegressSingleToMultiBase>(made);
            // Casting to const void* gives the address of the complete object. Pointers held
            // through different base classes can differ in address even for one object, so
            // comparing them directly could mislead.
            EXPECT_EQ(dynamic_cast<const void*>(made->inq_shared_this().get()),
                      wrapper ? dynamic_cast<const void*>(wrapper->prototype.get())
                              : dynamic_cast<const void*>(made.get()));
        } else {
            EXPECT_FALSE(made);
            // A missing component_name is reported as an empty name in the message, not as a
            // failure of its own kind.
            EXPECT_EQ(capture.last(), QString("VPipelineComponentBase::read_component_from_xml -- cannot read object "
                                              "%1 from the Xml file\n")
                                          .arg(c.name ? c.name : ""));
        }
    }
    // The element's own name is not looked at.
    VXmlDoc doc;
    // This element has no child either, and the factory still makes the component. The refusal of
    // childless elements belongs to VPipelineComponentBase::read_component, which runs ahead of
    // the factory.
    VXmlNode other(doc, "SomethingElse");
    other.add_property("component_name", "VUnsharpMask");
    EXPECT_TRUE(factory->read_component_from_xml(ParsedNode(other).root));
}

TEST(VPipelineComponentFactory, LaterFamiliesRegisterTheirCreators)
{
    // A local factory keeps the extra family out of the shared one, which the last check of this
    // test relies on.
    VPipelineComponentFactory factory;
    EXPECT_FALSE(factory.is_registered("VFamilyAddedLater"));
    // The creator ignores the sub-type it is handed, so the element below can do without that
    // attribute.
    factory.register_creator("VFamilyAddedLater", [](const VString&) { return std::make_shared<VUnsharpMask>(); });
    EXPECT_TRUE(factory.is_registered("VFamilyAddedLater"));
    VXmlDoc doc;
    EXPECT_TRUE(factory.read_component_from_xml(ParsedNode(element(doc, "VFamilyAddedLater", nullptr)).root));
    // The process-wide factory is a different object.
    EXPECT_FALSE(VPipelineComponentFactory::inq_factory()->is_registered("VFamilyAddedLater"));
}

// The base fixture supplies path() and dir, so the XML and binary files of these tests are written
// to a temporary folder.
class VPipelineComponentXml : public TemporaryFolderTest
{
};

TEST_F(VPipelineComponentXml, ComponentsReadBackEqualTheOriginals)
{
    const VArray data = random_matrix(6, 40, 1);

    VDimRedPCA pca;
    // The settings go in before training, because the learned projection depends on them. They
    // differ from one another in kind (a flag, a count, a second flag), and each is looked up
    // again in the copy.
    pca.set_single_precision(false);
    pca.no_out_dim = 3;
    pca.standardise_data = true;
    pca.train(data);
    auto pca_read = std::dynamic_pointer_cast<VDimRedPCA>(round_trip(pca, path("pca.xml")));
    ASSERT_TRUE(pca_read);
    EXPECT_EQ(pca_read->no_out_dim, 3);
    EXPECT_TRUE(pca_read->standardise_data);
    EXPECT_FALSE(pca_read->inq_single_precision());
    // Samples are columns: the 6 by 40 matrix holds 40 samples of 6 values, so the input dimension
    // is 6.
    EXPECT_EQ(pca_read->no_in_dim, 6);
    // The learned arrays are compared with EXPECT_EQ and not with a tolerance, so rounding them on
    // the way to the file and back would fail here.
    EXPECT_EQ(pca_read->inq_components(), pca.inq_components());
    EXPECT_EQ(pca_read->inq_mean(), pca.inq_mean());
    EXPECT_EQ(pca_read->inq_std_dev(), pca.inq_std_dev());
    EXPECT_EQ(pca_read->project(data), pca.project(data));
    // The number in the side file's name is the component's pipeline_index, which is 0 for a
    // component that has not been placed elsewhere in a pipeline.
    EXPECT_FALSE(bytes_of(path("pca_dr_0.bin")).isEmpty());

    VDimRedLDA lda(20);
    lda.no_out_dim = 2;
    VArray ids(1, 40);
    // The ids cycle through 0, 1, 2, 3, giving four classes of ten columns. LDA can separate four
    // classes along at most three directions, so the two output dimensions asked for are within
    // reach.
    for (int i = 0; i < 40; ++i)
        ids(i) = i % 4;
    lda.train(data, ids);
    auto lda_read = std::dynamic_pointer_cast<VDimRedLDA>(round_trip(lda, path("lda.xml")));
    ASSERT_TRUE(lda_read);
    // The configured 20 is larger than the six rows of the data. It has to come back as it was
    // set, not cut down to the dimension the data allowed.
    EXPECT_EQ(lda_read->no_dim_pca, 20);
    EXPECT_EQ(lda_read->no_out_dim, 2);
    EXPECT_EQ(lda_read->projection, lda.projection);
    EXPECT_EQ(lda_read->mean, lda.mean);
    // The LDA file carries a fixed suffix with no pipeline index, unlike the PCA file above.
    EXPECT_FALSE(bytes_of(path("lda_dr_lda.bin")).isEmpty());

    VPreProcChain chain;
    // Commas separate the steps, and semicolons separate a technique from its parameters. This
    // string gives three steps: blur with no parameters, crop with four and kernel3x3 with nine,
    // so a step with an empty parameter list is covered too.
    ASSERT_TRUE(chain.set_chain("blur,crop;0.125;0.875;0.25;1,kernel3x3;1;0;-1;2;0;-2;1;0;-1"));
    auto chain_read = std::dynamic_pointer_cast<VPreProcChain>(round_trip(chain, path("chain.xml")));
    ASSERT_TRUE(chain_read);
    ASSERT_EQ(chain_read->inq_chain_length(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chain_read->inq_step(i).technique, chain.inq_step(i).technique);
        EXPECT_EQ(chain_read->inq_step(i).parameters, chain.inq_step(i).parameters);
    }

    // 1.5, 3.25 and 0.75 have exact binary forms and short decimal ones, so they survive the trip
    // through text and can be compared for equality.
    const VUnsharpMask mask(1.5, 3.25, 0.75, true);
    auto mask_read = std::dynamic_pointer_cast<VUnsharpMask>(round_trip(mask, path("mask.xml")));
    ASSERT_TRUE(mask_read);
    EXPECT_EQ(mask_read->blur_sigma, 1.5);
    EXPECT_EQ(mask_read->threshold, 3.25);
    EXPECT_EQ(mask_read->amount, 0.75);
    EXPECT_TRUE(mask_read->only_y_channel);
}

TEST_F(VPipelineComponentXml, SideFilesAreNamedAfterTheXmlFile)
{
    struct Case
    {
        const char* xml;
        const char* side;
    };
    // One extension is dropped from the file name, whatever its letter case or spelling:
    // "a.xml.xml" becomes "a.xml" before the suffix goes on. Dots in folder names are left alone,
    // and a leading dot as in ".hidden" starts a name, not an extension.
    const Case cases[] = {
        {"model.xml", "model_dr_1.bin"},
        {"a.xml.xml", "a.xml_dr_1.bin"},
        {"my.xmlfiles/model.xml", "my.xmlfiles/model_dr_1.bin"},
        {"model", "model_dr_1.bin"},
        {"model.XML", "model_dr_1.bin"},
        {"model.dat", "model_dr_1.bin"},
        {"set.xml.d/model", "set.xml.d/model_dr_1.bin"},
        {"set.xml.d/model.xml", "set.xml.d/model_dr_1.bin"},
        {".hidden", ".hidden_dr_1.bin"},
        {"dir/.hidden", "dir/.hidden_dr_1.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VPipelineComponentBase::side_file_name(c.xml, "_dr_1.bin"), c.side) << c.xml;
    // An XML file whose extension is the suffix's keeps its own name.
    EXPECT_EQ(VPipelineComponentBase::side_file_name("model.bin", ".bin"), "model.bin.bin");

    // Two PCAs of one pipeline keep apart; a name without ".xml" never
    // overwrites the XML file itself.
    const VArray data = random_matrix(5, 30, 2);
    VDimRedPCA first, second;
    first.no_out_dim = second.no_out_dim = 2;
    second.pipeline_index = 1;
    first.train(data);
    // Doubling the data makes the learned values differ. Otherwise equal bytes in the two side
    // files could not be told from one component overwriting the other.
    second.train(data * 2.0);
    const VString xml_name = path("pipeline.xml");
    // Writing the parameters has a side effect: the binary file is stored at once, and the element
    // returned holds its path in "src".
    const ParsedNode a(first.write_params_to_xml(xml_name));
    const ParsedNode b(second.write_params_to_xml(xml_name));
    VString src_a, src_b;
    ASSERT_TRUE(a.root.inq_prop_val("src", src_a));
    ASSERT_TRUE(b.root.inq_prop_val("src", src_b));
    EXPECT_EQ(src_a, path("pipeline_dr_0.bin"));
    EXPECT_EQ(src_b, path("pipeline_dr_1.bin"));
    EXPECT_NE(bytes_of(src_a), bytes_of(src_b));
    // The known bytes stand where the XML file would be, so the comparison below shows whether
    // writing the side file touched it.
    put_bytes(path("plain"), "xml");
    first.write_params_to_xml(path("plain"));
    EXPECT_EQ(bytes_of(path("plain")), QByteArray("xml"));
    EXPECT_FALSE(bytes_of(path("plain_dr_0.bin")).isEmpty());
}

TEST_F(VPipelineComponentXml, ElementsWithoutParametersOrChildren)
{
    // Only a configuration child: the parameters are not read.
    VDimRedPCA pca;
    pca.no_out_dim = 2;
    pca.train(random_matrix(4, 10, 3));
    VXmlDoc doc;
    ASSERT_TRUE(doc.append_node(pca.write_config_node()));
    // Parameters are asked for, but the element has no second child. That is not an error: the
    // component comes back configured and untrained.
    auto read = std::dynamic_pointer_cast<VDimRedPCA>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->no_out_dim, 2);
    EXPECT_FALSE(read->inq_is_trained());

    // An untrained PCA writes an empty "VDimRedPCAParams" and no side file;
    // an untrained LDA an element without "src" that reads as a refusal.
    const ParsedNode untrained(VDimRedPCA().write_params_to_xml(path("u.xml")));
    EXPECT_EQ(untrained.root.inq_name(), "VDimRedPCAParams");
    EXPECT_FALSE(untrained.root.has_property("src"));
    EXPECT_FALSE(QDir(dir.path()).exists("u_dr_0.bin"));
    VDimRedLDA lda(20);
    const ParsedNode lda_params(lda.write_params_to_xml(path("u.xml")));
    EXPECT_EQ(lda_params.root.inq_name(), "VDimRedLDA_params");
    ReportCapture capture;
    // The LDA was told to write while untrained, so its element lacks "src". Reading must return
    // false and name the cause, not leave the caller with a silent empty projection.
    EXPECT_FALSE(lda.read_params_from_xml(lda_params.root));
    EXPECT_EQ(capture.last(), "VDimRedLDA::read_params_from_xml -- cannot read the binary file name\n");

    // A component without learned parameters of its own writes the base's
    // empty element as its second child.
    const ParsedNode mask_node(VUnsharpMask().write_component_node(path("m.xml")));
    EXPECT_EQ(mask_node.root.inq_first_child().inq_next_sibling().inq_name(), "VPipelineComponent");

    // An element without any child is refused before the factory is asked.
    VXmlDoc bare;
    VXmlNode node(bare, "VPipelineComponent");
    node.add_property("component_name", "VUnsharpMask");
    ASSERT_TRUE(bare.append_node(node));
    // The flag is false here, so the refusal is about the missing configuration and has nothing to
    // do with parameters.
    EXPECT_FALSE(VPipelineComponentBase::read_component(bare.inq_root(), false));
    EXPECT_EQ(capture.last(),
              "VPipelineComponentBase::read_component -- the component element holds no configuration\n");
}

TEST(VPipelineComponentBase, HyperParameterElements)
{
    auto chain = std::make_shared<VPreProcChain>();
    // The parameters have to be prepared before a state can be set or the element written, as the
    // list has no entries to work on until then.
    ASSERT_TRUE(chain->prepare_opt_parameters());
    chain->opt_parameters[2].SetState(5);
    const ParsedNode written(chain->write_opt_params_node());
    VString count;
    ASSERT_TRUE(written.root.inq_prop_val("number_parameters", count));
    EXPECT_EQ(count, "10");

    // A new chain made from the element takes over the ten parameters.
    auto read = std::dynamic_pointer_cast<VPreProcChain>(
        VPipelineComponentBase::read_component_with_opt_params(written.root));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->opt_parameters.size(), 10u);
    EXPECT_EQ(read->no_opt_parameters, 10u);
    VString value;
    // The state is set again before the value is read, so "blur" shows that the list of choices
    // came over with the parameter. Names count from 0, which makes "chain_element_9" the last of
    // ten.
    read->opt_parameters[2].SetState(5);
    read->opt_parameters[2].GetValue(value);
    EXPECT_EQ(value, "blur");
    EXPECT_EQ(read->opt_parameters[9].GetName(), "chain_element_9");

    // Equal counts overwrite in place; a count that disagrees with the
    // children is refused and changes nothing.
    auto pca = std::make_shared<VDimRedPCA>();
    ASSERT_TRUE(pca->prepare_opt_parameters());
    ASSERT_EQ(pca->opt_parameters.size(), 2u);
    const ParsedNode pca_params(pca->write_opt_params_node());
    // The chain holds ten parameters and the PCA element two, so the list is replaced and shrinks
    // from 10 to 2. The reader does not compare the sub-type of the element with its own.
    EXPECT_TRUE(read->read_opt_params_node(pca_params.root));
    EXPECT_EQ(read->opt_parameters.size(), 2u);
    EXPECT_EQ(read->opt_parameters[1].GetName(), "standardise_data");

    VXmlDoc doc;
    VXmlNode wrong(doc, "VPipelineComponent");
    // The attribute promises three parameters while a single child is added. The reader has to
    // compare the two before it changes its own list, which the size check at the end of this
    // block confirms.
    wrong.add_property("number_parameters", 3);
    wrong.add_child(pca->opt_parameters[0].write_to_xml(wrong));
    ReportCapture capture;
    EXPECT_FALSE(read->read_opt_params_node(ParsedNode(wrong).root));
    EXPECT_EQ(capture.last(),
              "VPipelineComponentBase::read_opt_params_node -- number_parameters is 3 but the element holds 1 "
              "parameters\n");
    EXPECT_EQ(read->opt_parameters.size(), 2u);

    // The same pair on a plain optimisable object, named by its object name.
    pca->opt_object_name = "reducer";
    const ParsedNode plain(pca->write_opt_params_to_xml());
    EXPECT_EQ(plain.root.inq_name(), "reducer");
    VDimRedPCA other;
    // This PCA was never prepared, so both of its parameters come from the element.
    EXPECT_TRUE(other.read_opt_params_from_xml(plain.root));
    ASSERT_EQ(other.opt_parameters.size(), 2u);
    EXPECT_EQ(other.opt_parameters[0].GetName(), "no_out_dim");
}

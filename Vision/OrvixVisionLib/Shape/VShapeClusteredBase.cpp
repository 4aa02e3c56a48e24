/*
 * Routes shapes to one of several sub-models, one for each template learnt by kprocrustes.
 * Training first learns the templates, then labels the shapes and trains model i on the shapes
 * labelled i; a fit or completion picks a cluster from the evidence and passes the call on to that
 * model. create_models gives the sub-models the prototype's settings, so configuration has to be
 * read or changed before training or reading parameters. Model i and template i must stay in step,
 * which cluster_of checks by count before it uses an index.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeClusteredBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Shape/VShapeChain.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactor.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactorClosest.h"
#include "Vision/OrvixVisionLib/Shape/VShapeIndependent.h"
#include "Vision/OrvixVisionLib/Shape/VShapeTriangulate.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VShapeClusteredBase::~VShapeClusteredBase() = default;

// The variants call this in their own constructors, because new_model is pure here and cannot be
// dispatched to them while the base is being constructed. A prototype that already exists is kept
// with its settings.
bool VShapeClusteredBase::create_prototype()
{
    if (!prototype)
        prototype = new_model();
    return prototype != nullptr;
}

bool VShapeClusteredBase::create_models(int count)
{
    models.clear();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<VShapeBase> model = new_model();
        model->copy_config(prototype.get());
        models.push_back(std::move(model));
    }
    return true;
}

VXmlNode VShapeClusteredBase::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VShapeClusteredBase");
    // The order matters: read_config_from_xml takes the first child as the templates' node and the
    // second as the prototype's, without looking at names.
    node.add_child(kprocrustes.write_config_to_xml());
    if (prototype)
        node.add_child(prototype->write_config_to_xml());
    return node;
}

VXmlNode VShapeClusteredBase::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type());
    node.add_child(kprocrustes.write_params_to_xml(xml_file_name));
    // Each sub-model gets its own base name, such as model_0.xml and model_1.xml for model.xml, so
    // that their side files do not overwrite one another.
    for (std::size_t i = 0; i < models.size(); ++i)
        node.add_child(
            models[i]->write_params_to_xml(side_file_name(xml_file_name, VString::format("_%d.xml", static_cast<int>(i)))));
    return node;
}

bool VShapeClusteredBase::read_config_from_xml(const VXmlNode& node)
{
    const VXmlNode first = node.inq_first_child();
    if (first.is_null() || !kprocrustes.read_config_from_xml(first))
        return false;
    const VXmlNode second = first.inq_next_sibling();
    if (second.is_null() || !create_prototype())
        return false;
    return prototype->read_config_from_xml(second);
}

bool VShapeClusteredBase::read_params_from_xml(const VXmlNode& node)
{
    VXmlNode child = node.inq_first_child();
    if (child.is_null() || !kprocrustes.read_params_from_xml(child))
        return false;
    create_models(kprocrustes.inq_no_templates());
    // Nodes are matched to models by position, one step along the siblings per template. A failure
    // drops all the models, so that cluster_of refuses the half-read set.
    for (auto& model : models) {
        child = child.inq_next_sibling();
        if (child.is_null()) {
            report_diagnostic("%s::read_params_from_xml -- a cluster's model is missing\n",
                              inq_component_sub_type().c_str());
            models.clear();
            return false;
        }
        if (!model->read_params_from_xml(child)) {
            models.clear();
            return false;
        }
    }
    return true;
}

bool VShapeClusteredBase::train(const VArray& data)
{
    kprocrustes.train(data);
    const int clusters = kprocrustes.inq_no_templates();
    if (clusters == 0) {
        report_diagnostic("%s::train -- no cluster templates could be learnt\n", inq_component_sub_type().c_str());
        models.clear();
        return false;
    }
    create_models(clusters);
    VArray labels;
    kprocrustes.align(data, labels);
    // Each shape needs a label, or the masks below would read past the end of labels.
    if (labels.inq_no_elements() != data.inq_no_cols()) {
        models.clear();
        return false;
    }
    // The mask picks the columns of one cluster: labels {0, 1, 0} give {1, 0, 1} for cluster 0.
    // The sub-model gets the original columns, not the aligned ones.
    for (int i = 0; i < clusters; ++i) {
        VArray mask(1, data.inq_no_cols());
        for (int j = 0; j < data.inq_no_cols(); ++j)
            mask(0, j) = static_cast<int>(labels(j)) == i ? 1.0 : 0.0;
        if (!models[static_cast<std::size_t>(i)]->train(data.inq_cols(mask)))
            return false;
    }
    return true;
}

int VShapeClusteredBase::cluster_of(const VPoint2DVec& shape, const char* who) const
{
    if (models.empty() || static_cast<int>(models.size()) != kprocrustes.inq_no_templates()) {
        report_diagnostic("%s::%s -- the model is not trained\n", inq_component_sub_type().c_str(), who);
        return -1;
    }
    // An index outside the list also gives -1, here without a report.
    const unsigned index = kprocrustes.inq_cluster_index(shape);
    return index < models.size() ? static_cast<int>(index) : -1;
}

VPoint2DVec VShapeClusteredBase::complete_shape(const VPoint2DVec& shape)
{
    const int i = cluster_of(shape, "complete_shape");
    return i < 0 ? VPoint2DVec() : models[static_cast<std::size_t>(i)]->complete_shape(shape);
}

VPoint2DVec VShapeClusteredBase::fit(const VConfidenceMaps& maps)
{
    const VString who = inq_component_sub_type() + "::fit";
    // Tested before accept_maps, which looks only at the templates' point count and could pass
    // when templates exist but the models were dropped.
    if (models.empty()) {
        report_diagnostic("%s -- the model is not trained\n", who.c_str());
        return VPoint2DVec();
    }
    if (!accept_maps(maps, who.c_str()))
        return VPoint2DVec();
    // The map maxima stand in for a shape when choosing the cluster; the sub-model then fits to
    // the maps themselves.
    const int i = cluster_of(inq_max_positions(maps), "fit");
    return i < 0 ? VPoint2DVec() : models[static_cast<std::size_t>(i)]->fit(maps);
}

// The variants differ only in the type made here and in their name; settings are added later by
// create_models.
std::unique_ptr<VShapeBase> VShapeClusteredIndependent::new_model() const
{
    return std::make_unique<VShapeIndependent>();
}

std::unique_ptr<VShapeBase> VShapeClusteredFactor::new_model() const
{
    return std::make_unique<VShapeFactor>();
}

std::unique_ptr<VShapeBase> VShapeClusteredPPCA::new_model() const
{
    return std::make_unique<VShapePPCA>();
}

std::unique_ptr<VShapeBase> VShapeClusteredFactorClosest::new_model() const
{
    return std::make_unique<VShapeFactorClosest>();
}

std::unique_ptr<VShapeBase> VShapeClusteredChain::new_model() const
{
    return std::make_unique<VShapeChain>();
}

std::unique_ptr<VShapeBase> VShapeClusteredTriangulate::new_model() const
{
    return std::make_unique<VShapeTriangulate>();
}

} // namespace OrvixVisionLib

/*
 * Builds one multi-output regressor from single-output ones: row r of the targets trains member r,
 * and entry r of a prediction comes from member r. Members come from the concrete wrapper's
 * create_regressors, which training and reading parameters both call before they index a member.
 * Configuration goes through the prototype alone, so settings read later reach the members only
 * when these are made again.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressSingleToMultiBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegressSingleToMultiBase::~VRegressSingleToMultiBase() = default;

VXmlNode VRegressSingleToMultiBase::write_config_to_xml() const
{
    return prototype ? prototype->write_config_to_xml() : VXmlNode();
}

// Makes a prototype only when there is none, so holders of inq_shared_this keep the same object.
// The second test covers a create_prototype that returns true but leaves the pointer null.
bool VRegressSingleToMultiBase::read_config_from_xml(const VXmlNode& node)
{
    if (!prototype && !create_prototype())
        return false;
    return prototype && prototype->read_config_from_xml(node);
}

// A child's place is its member index, which read_params_from_xml relies on. For model.xml, member
// 2 is given the name model_2.xml.
VXmlNode VRegressSingleToMultiBase::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type());
    node.add_property("no_predicted_dimensions", static_cast<int>(no_predicted_dimensions));
    for (std::size_t d = 0; d < regressors.size(); ++d) {
        const VString member_file = side_file_name(xml_file_name, VString::format("_%d.xml", static_cast<int>(d)));
        node.add_child(regressors[d]->write_params_to_xml(member_file));
    }
    return node;
}

bool VRegressSingleToMultiBase::read_params_from_xml(const VXmlNode& node)
{
    unsigned int dimensions = 0;
    // Without the property the current dimension count stands. A stored value too large for int
    // turns negative in the cast and is refused below.
    int count = no_predicted_dimensions;
    if (node.inq_prop_val("no_predicted_dimensions", dimensions))
        count = static_cast<int>(dimensions);
    // Counting first lets an excess be refused while the object is still unchanged. Fewer children
    // are accepted: with 3 dimensions and 2 children, member 2 stays as create_regressors made it.
    int children = 0;
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        ++children;
    if (count < 0 || children > count) {
        report_diagnostic("VRegressSingleToMultiBase::read_params_from_xml -- %d member elements for %d dimensions\n",
                          children, count);
        return false;
    }
    no_predicted_dimensions = count;
    if (!create_regressors(count))
        return false;
    int k = 0;
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling(), ++k)
        if (!regressors[static_cast<std::size_t>(k)]->read_params_from_xml(child))
            return false;
    return true;
}

std::shared_ptr<VOptObject> VRegressSingleToMultiBase::inq_shared_this()
{
    if (prototype)
        return prototype;
    return VRegressMultiPredBase::inq_shared_this();
}

bool VRegressSingleToMultiBase::train(const VArray& data, const VArray& targets)
{
    return train_with_validation(data, targets, VArray(), VArray());
}

bool VRegressSingleToMultiBase::train_with_validation(const VArray& data,
                                                      const VArray& targets,
                                                      const VArray& validation_data,
                                                      const VArray& validation_targets)
{
    const int d = targets.inq_no_rows();
    // One non-empty validation array is enough to demand a matching pair; two empty ones, as train
    // passes, select the members' plain train.
    const bool validating = !validation_data.is_empty() || !validation_targets.is_empty();
    if (!targets.is_2d() || targets.is_empty() || targets.inq_no_cols() != data.inq_no_cols() ||
        (validating && (validation_targets.inq_no_rows() != d ||
                        validation_targets.inq_no_cols() != validation_data.inq_no_cols()))) {
        report_diagnostic("VRegressSingleToMultiBase::train -- the targets must have one row per output and one "
                          "column per sample\n");
        return false;
    }
    no_predicted_dimensions = d;
    // The size is tested as well because the loop below indexes d members.
    if (!create_regressors(d) || static_cast<int>(regressors.size()) != d)
        return false;
    for (int r = 0; r < d; ++r) {
        const bool trained = validating
                                 ? regressors[static_cast<std::size_t>(r)]->train_with_validation(
                                       data, targets.inq_row(r), validation_data, validation_targets.inq_row(r))
                                 : regressors[static_cast<std::size_t>(r)]->train(data, targets.inq_row(r));
        if (!trained)
            return false;
    }
    return true;
}

VArray VRegressSingleToMultiBase::predict_one(const VArray& sample, VArray* second_out)
{
    const int d = static_cast<int>(regressors.size());
    VArray result(d, 1);
    if (second_out)
        second_out->zeros(d, 1, 1);
    for (int r = 0; r < d; ++r) {
        double s = 0.0;
        // Calls predict_sample, not predict_one, so that a member class that overrides it is
        // honoured. s starts at 0 for each member, which is the second output if the member writes
        // none.
        result(r) = regressors[static_cast<std::size_t>(r)]->predict_sample(sample, &s);
        if (second_out)
            (*second_out)(r) = s;
    }
    return result;
}

void VRegressSingleToMultiBase::flip_about(int index, double value)
{
    if (index < 0 || index >= static_cast<int>(regressors.size())) {
        report_diagnostic("VRegressSingleToMultiBase::flip_about -- regressor index out of range\n");
        return;
    }
    regressors[static_cast<std::size_t>(index)]->flip_about(value);
}

bool VRegressSingleToMultiBase::is_trained() const
{
    return !regressors.empty() && regressors.front()->is_trained();
}

// Gives false without a report, unlike flip_about. The members must exist already, from training
// or from read_params_from_xml.
bool VRegressSingleToMultiBase::load_regressor_binary(int index, const VString& file_name)
{
    if (index < 0 || index >= static_cast<int>(regressors.size()))
        return false;
    return regressors[static_cast<std::size_t>(index)]->load_binary(file_name);
}

} // namespace OrvixVisionLib

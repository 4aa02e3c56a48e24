#include "Vision/OrvixVisionLib/Models/VPipelineBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

void VPipelineResults::set_score(double x)
{
    score = x;
    has_score = true;
}

void VPipelineResults::add_value(double value, const VString& name)
{
    values.push_back(value);
    names.push_back(name.inq_replace(" ", "_"));
}

double VPipelineResults::inq_value(const VString& name) const
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return values[i];
    return -1.0;
}

VPipelineResults VPipelineResults::combine(const VPipelineResults& other) const
{
    VPipelineResults result = *this;
    result.score += other.score;
    result.has_score = has_score || other.has_score;
    result.values.insert(result.values.end(), other.values.begin(), other.values.end());
    result.names.insert(result.names.end(), other.names.begin(), other.names.end());
    return result;
}

void VPipelineResults::add_prefix(const VString& prefix)
{
    for (VString& name : names)
        name = prefix + name;
    if (has_score) {
        values.push_back(score);
        names.push_back(prefix + "score");
    }
}

void VPipelineResults::print() const
{
    if (has_score)
        report_message("\tScore = %f\n", score);
    for (std::size_t i = 0; i < names.size(); ++i)
        report_message("\t%s = %f\n", names[i].c_str(), values[i]);
}

VXmlNode VPipelineResults::write_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "Results");
    node.add_property("score", score);
    for (std::size_t i = 0; i < names.size(); ++i)
        node.add_property(names[i], values[i]);
    return node;
}

VPipelineBase::~VPipelineBase() = default;

VXmlNode VPipelineBase::write_config_to_xml() const
{
    VXmlDoc doc;
    return VXmlNode(doc, "Application_config");
}

VXmlNode VPipelineBase::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    return VXmlNode(doc, "Application_params");
}

void VPipelineBase::add_option(const VString& name, const std::vector<VString>& allowed)
{
    option_names.push_back(name);
    option_values.push_back(allowed);
}

void VPipelineBase::clear()
{
    option_names.clear();
    option_values.clear();
    components.clear();
}

} // namespace OrvixVisionLib

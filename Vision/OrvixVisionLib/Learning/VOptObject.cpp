/*
 * Prepares, writes and reads the list of hyper-parameters that an object exposes to the search. A
 * derived class supplies the name, the count and the initial entries, while the code here sizes
 * opt_parameters and keeps no_opt_parameters in step with it. Each entry handles its own XML
 * element.
 */
#include "Vision/OrvixVisionLib/Learning/VOptObject.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VOptObject::~VOptObject() = default;

bool VOptObject::prepare_opt_parameters()
{
    // The name is stored before the count is tested, so an object without parameters still has its
    // name set when this answers false.
    opt_object_name = inq_opt_object_name();
    const unsigned int count = inq_no_opt_parameters();
    if (count == 0)
        return false;
    no_opt_parameters = count;
    // The list must have its full size before init_opt_parameters runs, since that call fills the
    // entries. Entries from an earlier preparation are replaced by defaults.
    opt_parameters.assign(count, VOptParam());
    return init_opt_parameters();
}

VXmlNode VOptObject::write_opt_params_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, opt_object_name);
    node.add_property("number_parameters", static_cast<int>(no_opt_parameters));
    // Both limits are tested because the count and the list are public members that can be changed
    // separately.
    for (uint32_t i = 0; i < no_opt_parameters && i < opt_parameters.size(); ++i)
        node.add_child(opt_parameters[i].write_to_xml(node));
    return node;
}

bool VOptObject::read_opt_params_from_xml(const VXmlNode& node)
{
    return read_opt_params(node, "VOptObject::read_opt_params_from_xml");
}

bool VOptObject::read_opt_params(const VXmlNode& node, const char* who)
{
    int count = 0;
    if (!node.inq_prop_val("number_parameters", count) || count < 0) {
        report_diagnostic("%s -- could not read the number of parameters\n", who);
        return false;
    }
    int children = 0;
    // The children are counted in a pass of their own, before anything is stored, so a refused
    // element leaves the present list untouched.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        ++children;
    // A count that disagrees with the children would leave entries unread or
    // read past the list.
    if (children != count) {
        report_diagnostic("%s -- number_parameters is %d but the element holds %d parameters\n", who, count,
                          children);
        return false;
    }
    // With an unchanged count the entries are kept and read over, so a property that a child does
    // not carry can keep its earlier value, as the quantitative flag does.
    if (static_cast<uint32_t>(count) != no_opt_parameters || opt_parameters.size() != static_cast<std::size_t>(count)) {
        no_opt_parameters = static_cast<uint32_t>(count);
        opt_parameters.assign(static_cast<std::size_t>(count), VOptParam());
    }
    std::size_t i = 0;
    // A child that fails ends the reading at once, with the entries before it already replaced.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling(), ++i)
        if (!opt_parameters[i].read_from_xml(child))
            return false;
    return true;
}

} // namespace OrvixVisionLib

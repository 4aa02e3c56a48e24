/*
 * Reads and builds XML elements on top of pugixml. An object is either a view, which borrows a
 * document and points at one element in it, or a built node, which owns a private document holding
 * its single element and leaves the element pointer null. Reading goes through that pointer, so
 * names, children and attributes are found on views, while the add methods reach a built node's
 * element through its document. Views must not outlive the document they borrow.
 */
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"

#include "Utility/Maths/ZRounding.h"

#include <QString>

#include <cstdint>
#include <pugixml.hpp>

namespace OrvixVisionLib {

namespace {

// A null pointer becomes pugixml's empty handle, whose name, siblings and attributes are empty
// too, so callers may chain on it.
pugi::xml_node as_node(pugi::xml_node_struct* p)
{
    return pugi::xml_node(p);
}

// Children are walked element by element; text between elements is not a child.
pugi::xml_node first_element(pugi::xml_node parent)
{
    pugi::xml_node child = parent.first_child();
    while (child && child.type() != pugi::node_element)
        child = child.next_sibling();
    return child;
}

pugi::xml_node next_element(pugi::xml_node node)
{
    pugi::xml_node next = node.next_sibling();
    while (next && next.type() != pugi::node_element)
        next = next.next_sibling();
    return next;
}

double parse_number(const VString& text)
{
    // QString::toDouble always reads the C locale; text that is not a number gives 0.
    return text.to_qstring().toDouble();
}

} // namespace

VXmlNode::VXmlNode() = default;

VXmlNode::VXmlNode(const VString& name) : document(new pugi::xml_document), owns_document(true), null_flag(false)
{
    document->append_child(name.c_str());
}

// The document argument is not used: the new node joins a document only when VXmlDoc::append_node
// copies it there.
VXmlNode::VXmlNode(VXmlDoc&, const VString& name) : VXmlNode(name) {}

VXmlNode::VXmlNode(VXmlDoc& doc) : document(doc.document.get()), null_flag(false)
{
    // The default parse flags keep the declaration and comments out of the tree, so the first
    // child of a loaded file is its root element.
    node = document->first_child().internal_object();
}

VXmlNode::VXmlNode(const VXmlNode& other)
    : node(other.node), owns_document(other.owns_document), null_flag(other.null_flag)
{
    // Each built copy needs its own document, because each owner deletes its own; views just share
    // the borrowed pointer.
    if (other.owns_document) {
        document = new pugi::xml_document;
        for (pugi::xml_node child : other.document->children())
            document->append_copy(child);
    } else {
        document = other.document;
    }
}

VXmlNode& VXmlNode::operator=(const VXmlNode& other)
{
    if (this == &other)
        return *this;
    // Copying before the delete leaves this node intact if an allocation throws.
    VXmlNode copy(other);
    if (owns_document)
        delete document;
    document = copy.document;
    node = copy.node;
    owns_document = copy.owns_document;
    null_flag = copy.null_flag;
    // The document now belongs to this node; without this the local copy's destructor would delete
    // it.
    copy.owns_document = false;
    return *this;
}

VXmlNode::~VXmlNode()
{
    if (owns_document)
        delete document;
}

VString VXmlNode::inq_name() const
{
    return VString(as_node(node).name());
}

// A null element gives a null view, which is how a walk over children or siblings ends.
VXmlNode VXmlNode::view_of(pugi::xml_node_struct* element) const
{
    VXmlNode view;
    view.document = document;
    view.node = element;
    view.null_flag = element == nullptr;
    return view;
}

VXmlNode VXmlNode::inq_first_child() const
{
    if (null_flag)
        return VXmlNode();
    return view_of(node ? first_element(as_node(node)).internal_object() : nullptr);
}

VXmlNode VXmlNode::inq_next_sibling() const
{
    if (null_flag)
        return VXmlNode();
    return view_of(node ? next_element(as_node(node)).internal_object() : nullptr);
}

VXmlNode VXmlNode::inq_child(const VString& name) const
{
    VXmlNode child = find_child(name);
    if (child.is_null())
        report_diagnostic("VXmlNode::inq_child -- could not find node%s\n", name.c_str());
    return child;
}

bool VXmlNode::has_child(const VString& name) const
{
    return !find_child(name).is_null();
}

pugi::xml_node_struct* VXmlNode::write_target() const
{
    return document ? document->document_element().internal_object() : nullptr;
}

bool VXmlNode::add_child(const VXmlNode& child)
{
    pugi::xml_node target = as_node(write_target());
    if (!target || !child.document)
        return false;
    const pugi::xml_node source = child.document->document_element();
    if (!source)
        return false;
    // This is a deep copy, so attributes and children added to the child afterwards do not show up
    // here.
    target.append_copy(source);
    return true;
}

bool VXmlNode::add_property(const VString& name, const VString& value)
{
    pugi::xml_node target = as_node(write_target());
    if (!target)
        return false;
    // An attribute of the same name is not replaced: a second one is appended, and lookups by name
    // return the first.
    target.append_attribute(name.c_str()).set_value(value.c_str());
    null_flag = false;
    return true;
}

// Without this overload a string literal would convert to bool rather than to VString and be
// written as "true".
bool VXmlNode::add_property(const VString& name, const char* value)
{
    return add_property(name, VString(value));
}

bool VXmlNode::add_property(const VString& name, int value)
{
    return add_property(name, VString::format("%d", value));
}

// Values above INT_MAX are written as negatives: 4294967295 becomes "-1", which the unsigned
// reader turns back into 4294967295.
bool VXmlNode::add_property(const VString& name, unsigned int value)
{
    return add_property(name, VString::format("%d", static_cast<int>(value)));
}

// Six decimals are kept, so 0.0000004 is written as "0.000000" and reads back as 0.
bool VXmlNode::add_property(const VString& name, double value)
{
    return add_property(name, VString::format("%f", value));
}

bool VXmlNode::add_property(const VString& name, bool value)
{
    return add_property(name, VString(value ? "true" : "false"));
}

// True means only that there was an element to ask. A missing attribute gives empty text, just
// like an empty one, so callers test for that themselves.
bool VXmlNode::attribute_text(const VString& name, VString& text) const
{
    if (null_flag || !node)
        return false;
    text = VString(as_node(node).attribute(name.c_str()).value());
    return true;
}

bool VXmlNode::has_property(const VString& name) const
{
    VString text;
    return attribute_text(name, text) && !text.is_empty();
}

// On false the value keeps what the caller put there, so a default can be set beforehand. Text
// that is no number still answers true, with 0.
bool VXmlNode::inq_prop_val(const VString& name, int& value) const
{
    VString text;
    if (!attribute_text(name, text) || text.is_empty())
        return false;
    value = truncate_to_int32(parse_number(text));
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, unsigned int& value) const
{
    VString text;
    if (!attribute_text(name, text) || text.is_empty())
        return false;
    // The low 32 bits of the 64-bit truncation, so "-1" reads as 4294967295.
    const std::int64_t wide = truncate_to_int64(parse_number(text));
    value = static_cast<unsigned int>(static_cast<std::uint64_t>(wide) & 0xFFFFFFFFu);
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, double& value) const
{
    VString text;
    if (!attribute_text(name, text) || text.is_empty())
        return false;
    value = parse_number(text);
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, bool& value) const
{
    VString text;
    if (!attribute_text(name, text) || text.is_empty())
        return false;
    if (text == "true")
        value = true;
    else if (text == "false")
        value = false;
    else
        value = parse_number(text) > 0.0;
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, VString& value) const
{
    VString text;
    if (!attribute_text(name, text))
        return false;
    // Unlike the numeric readers, this overwrites the value with empty text when the attribute is
    // missing, and then answers false.
    value = text;
    return !text.is_empty();
}

} // namespace OrvixVisionLib

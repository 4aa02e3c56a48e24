#pragma once

namespace pugi {
class xml_document;
struct xml_node_struct;
} // namespace pugi

namespace OrvixVisionLib {

class VString;
class VXmlDoc;

// An element of an XML property tree, in one of three forms:
// - the null node (end of an iteration, failed lookup);
// - a built node, which owns a private document holding one element of the
//   given name; writers create one, fill it and hand it to their parent,
//   which receives a deep copy;
// - a view of an element inside a document it does not own (from
//   VXmlDoc::inq_root or child iteration), valid while that document lives.
// Writing operations act on the first top-level element of the node's
// document; reading operations act on the viewed element, so a built node
// reads as empty. Scalar values are attributes: numbers written with "%d" and
// "%f" in the C locale, flags as "true"/"false".
class VXmlNode
{
public:
    VXmlNode();
    VXmlNode(VXmlDoc& doc, const VString& name);
    explicit VXmlNode(VXmlDoc& doc);
    VXmlNode(const VXmlNode& other);
    VXmlNode& operator=(const VXmlNode& other);
    ~VXmlNode();

    bool is_null() const { return null_flag; }
    VString inq_name() const;
    VXmlNode inq_first_child() const;
    VXmlNode inq_next_sibling() const;
    // The first child element of that name; the null node and a report when
    // there is none.
    VXmlNode inq_child(const VString& name) const;
    bool has_child(const VString& name) const;
    bool add_child(const VXmlNode& child);

    // Scalar properties. Writing a name twice leaves two attributes.
    bool add_property(const VString& name, const VString& value);
    bool add_property(const VString& name, const char* value);
    bool add_property(const VString& name, int value);
    // Written with "%d", so values from 2^31 up appear as negative numbers and
    // read back unchanged through the unsigned reader.
    bool add_property(const VString& name, unsigned int value);
    bool add_property(const VString& name, double value);
    bool add_property(const VString& name, bool value);
    // True when the attribute exists and its text is not empty.
    bool has_property(const VString& name) const;
    // False for the null node and a missing or empty attribute; text that is
    // not a number reads as 0 and counts as read.
    bool inq_prop_val(const VString& name, int& value) const;
    bool inq_prop_val(const VString& name, unsigned int& value) const;
    bool inq_prop_val(const VString& name, double& value) const;
    bool inq_prop_val(const VString& name, bool& value) const;
    bool inq_prop_val(const VString& name, VString& value) const;

private:
    friend class VXmlDoc;

    // The element that writing operations change; null when there is none.
    pugi::xml_node_struct* write_target() const;
    // The text of the first attribute of that name of the viewed element.
    bool attribute_text(const VString& name, VString& text) const;

    pugi::xml_document* document = nullptr;
    pugi::xml_node_struct* node = nullptr;
    bool owns_document = false;
    bool null_flag = true;
};

} // namespace OrvixVisionLib

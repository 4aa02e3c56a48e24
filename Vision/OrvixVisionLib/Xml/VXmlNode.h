#pragma once

namespace pugi {
class xml_document;
struct xml_node_struct;
} // namespace pugi

#include <vector>

namespace OrvixVisionLib {

class VArray;
class VLineSegment2D;
class VPoint2D;
class VPoint2DVec;
class VProbModelGauss;
class VRect;
class VString;
class VStringVector;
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
    // A built node: a private document holding one element of that name.
    explicit VXmlNode(const VString& name);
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

    // Compound properties. Each writer builds a wrapper element named after
    // the property (arrays, vectors, Gaussians, rectangles and objects with
    // their own XML form) and appends a copy of it; a point is three
    // attributes on this node. The document argument is only handed to the
    // nodes the writer builds. Readers find the wrapper among the children of
    // the viewed element; a missing one is reported and answers false.
    // Arrays of more than 3 dims are refused with a report.
    bool add_property(const VString& name, const VArray& value, VXmlDoc& doc);
    bool add_property(const VString& name, const std::vector<int>& value, VXmlDoc& doc);
    bool add_property(const VString& name, const std::vector<unsigned int>& value, VXmlDoc& doc);
    bool add_property(const VString& name, const std::vector<double>& value, VXmlDoc& doc);
    bool add_property(const VString& name, const std::vector<VPoint2D>& value, VXmlDoc& doc);
    bool add_property(const VString& name, const VPoint2DVec& value, VXmlDoc& doc);
    bool add_property(const VString& name, const std::vector<VProbModelGauss>& value, VXmlDoc& doc);
    bool add_property(const VString& name, const std::vector<VString>& value, VXmlDoc& doc);
    bool add_property(const VString& name, const VStringVector& value, VXmlDoc& doc);
    bool add_property(const VString& name, const VProbModelGauss& value, VXmlDoc& doc);
    bool add_property(const VString& name, const VRect& value, VXmlDoc& doc);
    bool add_property(const VString& name, const std::vector<VLineSegment2D>& value, VXmlDoc& doc);
    bool add_property(const VString& name, const VPoint2D& value);
    // Any object with its own XML form (write_to_xml(VXmlDoc&) giving a built
    // node): a wrapper element named after the property holding that node.
    template <class T>
        requires requires(const T& value, VXmlDoc& doc) { value.write_to_xml(doc); }
    bool add_property(const VString& name, const T& value, VXmlDoc& doc);

    bool inq_prop_val(const VString& name, VArray& value) const;
    bool inq_prop_val(const VString& name, std::vector<int>& value) const;
    bool inq_prop_val(const VString& name, std::vector<unsigned int>& value) const;
    bool inq_prop_val(const VString& name, std::vector<double>& value) const;
    bool inq_prop_val(const VString& name, std::vector<VPoint2D>& value) const;
    bool inq_prop_val(const VString& name, VPoint2DVec& value) const;
    bool inq_prop_val(const VString& name, std::vector<VProbModelGauss>& value) const;
    bool inq_prop_val(const VString& name, std::vector<VString>& value) const;
    bool inq_prop_val(const VString& name, VStringVector& value) const;
    bool inq_prop_val(const VString& name, VProbModelGauss& value) const;
    bool inq_prop_val(const VString& name, VRect& value) const;
    // True exactly when "no_line_segments" segments were read.
    bool inq_prop_val(const VString& name, std::vector<VLineSegment2D>& value) const;
    // Attributes of this node; no report. A point without its flag reads as valid.
    bool inq_prop_val(const VString& name, VPoint2D& value) const;
    template <class T>
        requires requires(T& value, const VXmlNode& node) { value.read_from_xml(node); }
    bool inq_prop_val(const VString& name, T& value) const;

private:
    friend class VXmlDoc;

    // A view of `element` in this node's document; the null node for null.
    VXmlNode view_of(pugi::xml_node_struct* element) const;
    // The first child element of that name, without a report.
    VXmlNode find_child(const VString& name) const;
    // find_child with the report of a missing wrapper.
    VXmlNode find_wrapper(const VString& name) const;

    // The element that writing operations change; null when there is none.
    pugi::xml_node_struct* write_target() const;
    // The text of the first attribute of that name of the viewed element.
    bool attribute_text(const VString& name, VString& text) const;

    pugi::xml_document* document = nullptr;
    pugi::xml_node_struct* node = nullptr;
    bool owns_document = false;
    bool null_flag = true;
};

template <class T>
    requires requires(const T& value, VXmlDoc& doc) { value.write_to_xml(doc); }
bool VXmlNode::add_property(const VString& name, const T& value, VXmlDoc& doc)
{
    VXmlNode wrapper(doc, name);
    wrapper.add_child(value.write_to_xml(doc));
    return add_child(wrapper);
}

template <class T>
    requires requires(T& value, const VXmlNode& node) { value.read_from_xml(node); }
bool VXmlNode::inq_prop_val(const VString& name, T& value) const
{
    return static_cast<bool>(value.read_from_xml(inq_child(name).inq_first_child()));
}

} // namespace OrvixVisionLib

// The compound properties of VXmlNode: arrays, vectors, points, Gaussians,
// rectangles and line segments as fixed XML shapes.

#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace OrvixVisionLib {

namespace {

// Turns compound values into small XML shapes and reads them back. Each wrapper-based writer
// builds a wrapper named after the property, fills it with attributes or child elements and only
// then appends it to the node, because the parent receives a copy. Readers go the other way:
// find_wrapper looks the wrapper up and reports a missing one, and the vector readers then share
// read_vector. A single point is the exception, with three attributes on the node itself.
// Attribute names and child order form the contract between each writer and its reader, so both
// sides must change together.
VString element_name(const VString& name, int i)
{
    return name + VString::format("_element_%d", i);
}

// Writes a vector as a wrapper with "no_elements" and one child per element,
// each given its attributes by fill.
template <class T, class Fill>
bool add_vector(VXmlNode& node, const VString& name, const std::vector<T>& values, VXmlDoc& doc, Fill fill)
{
    // The wrapper has to be complete before the last line hands it over: add_child copies it, so
    // an element added to it afterwards would not reach the node.
    VXmlNode wrapper(doc, name);
    // read_vector does not consult this count; the length read back is the number of children.
    wrapper.add_property("no_elements", static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        VXmlNode element(doc, element_name(name, static_cast<int>(i)));
        fill(element, values[i]);
        wrapper.add_child(element);
    }
    return node.add_child(wrapper);
}

// Reads every child of the wrapper, whatever its name, into one element;
// read_element keeps the previous child's values where an attribute is missing.
template <class T, class ReadElement>
void read_vector(const VXmlNode& wrapper, std::vector<T>& values, ReadElement read_element)
{
    // Old contents go even when the wrapper has no children, so a stored empty vector reads back
    // as empty and not as whatever the caller had.
    values.clear();
    for (VXmlNode child = wrapper.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        values.push_back(read_element(child));
}

} // namespace

// Compares the direct children in document order and stops at the first match. When a property was
// written twice under one name, the earlier wrapper is therefore the one read.
VXmlNode VXmlNode::find_child(const VString& name) const
{
    for (VXmlNode child = inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        if (child.inq_name() == name)
            return child;
    return VXmlNode();
}

// Hands the null node on after reporting, so callers still have to test is_null before they touch
// their output.
VXmlNode VXmlNode::find_wrapper(const VString& name) const
{
    VXmlNode wrapper = find_child(name);
    if (wrapper.is_null())
        report_diagnostic("VXmlNode::inq_prop_val -- Could not find %s in xml file\n", name.c_str());
    return wrapper;
}

bool VXmlNode::add_property(const VString& name, const VArray& value, VXmlDoc& doc)
{
    // Tested before anything is built, so a refused array leaves this node unchanged.
    if (value.inq_no_dims() > 3) {
        report_diagnostic("VXmlNode::add_property (VArray) -- only implemented for dimensions of less than 3\n");
        return false;
    }
    VXmlNode wrapper(doc, name);
    wrapper.add_property("no_rows", value.inq_no_rows());
    wrapper.add_property("no_cols", value.inq_no_cols());
    wrapper.add_property("no_layers", value.inq_no_layers());
    // The flat index runs through the storage order, so a 2 x 3 x 1 array gives six children, from
    // _element_0 to _element_5. The shape can be recovered only from the three counts above.
    for (int i = 0; i < value.inq_no_elements(); ++i) {
        VXmlNode element(doc, element_name(name, i));
        // The leading underscore sets array elements apart from vector elements, which use
        // "element_value". An array wrapper read as a vector of numbers finds no values and gives
        // zeros.
        element.add_property("_element_value", value(i));
        wrapper.add_child(element);
    }
    return add_child(wrapper);
}

// What a failure leaves behind depends on where it happens: a missing wrapper or refused
// dimensions keep the caller's array as it was, while a failed allocation clears it.
bool VXmlNode::inq_prop_val(const VString& name, VArray& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    // Starting from 0 makes a missing attribute count as a dimension of 0, which the empty case
    // below handles. A stored -1 reads as 4294967295 through the unsigned reader and is refused.
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int layers = 0;
    wrapper.inq_prop_val("no_rows", rows);
    wrapper.inq_prop_val("no_cols", cols);
    wrapper.inq_prop_val("no_layers", layers);
    // Dims from a damaged file may be absurd: refuse a count that does not fit
    // an array instead of overflowing it.
    const std::uint64_t count = static_cast<std::uint64_t>(rows) * cols * layers;
    // 65536 x 65536 x 1 counts 4294967296 in 64 bits and is refused, where a 32-bit product would
    // wrap to 0. The separate limits matter when another dimension is 0: 3000000000 x 0 has a
    // count of 0, yet its row number would not fit the int casts below.
    if (rows > 0x7FFFFFFF || cols > 0x7FFFFFFF || layers > 0x7FFFFFFF || count > 0x7FFFFFFF) {
        report_diagnostic("VXmlNode::inq_prop_val -- array dimensions of %s not valid\n", name.c_str());
        return false;
    }
    // A dimension that is missing or 0 holds no elements. An array with no rows or
    // no columns keeps its written shape (an empty column reads back as it was
    // written); one whose rows and columns promise elements that a missing layer
    // count takes away reads as the empty array.
    if (count == 0) {
        // For example, 0 x 5 x 1 keeps that shape, while 3 x 4 without a layer count is cleared.
        // Both are successful reads.
        if ((rows == 0 || cols == 0) && layers > 0)
            value.zeros(static_cast<int>(rows), static_cast<int>(cols), static_cast<int>(layers));
        else
            value.clear();
        return true;
    }
    try {
        value.zeros(static_cast<int>(rows), static_cast<int>(cols), static_cast<int>(layers));
    } catch (const std::bad_alloc&) {
        report_diagnostic("VXmlNode::inq_prop_val -- array %s too large\n", name.c_str());
        value.clear();
        return false;
    }
    // Values are stored in storage order; a child without a value repeats the
    // one before it, and children beyond the array are ignored.
    double current = 0.0;
    int index = 0;
    // With fewer children than elements, the rest keep what zeros put there: a 2 x 2 array with
    // three children has its last element left at 0.
    for (VXmlNode child = wrapper.inq_first_child(); !child.is_null() && index < value.inq_no_elements();
         child = child.inq_next_sibling()) {
        child.inq_prop_val("_element_value", current);
        value(index++) = current;
    }
    return true;
}

bool VXmlNode::add_property(const VString& name, const std::vector<int>& value, VXmlDoc& doc)
{
    return add_vector(*this, name, value, doc, [](VXmlNode& e, int v) { e.add_property("element_value", v); });
}

bool VXmlNode::add_property(const VString& name, const std::vector<unsigned int>& value, VXmlDoc& doc)
{
    return add_vector(*this, name, value, doc, [](VXmlNode& e, unsigned int v) { e.add_property("element_value", v); });
}

bool VXmlNode::add_property(const VString& name, const std::vector<double>& value, VXmlDoc& doc)
{
    return add_vector(*this, name, value, doc, [](VXmlNode& e, double v) { e.add_property("element_value", v); });
}

bool VXmlNode::add_property(const VString& name, const std::vector<VPoint2D>& value, VXmlDoc& doc)
{
    // The attribute names carry no property prefix here because each point has an element of its
    // own; the single-point writer has to add one.
    return add_vector(*this, name, value, doc, [](VXmlNode& e, const VPoint2D& p) {
        e.add_property("x", p.x);
        e.add_property("y", p.y);
        e.add_property("set_flag", p.valid);
    });
}

bool VXmlNode::add_property(const VString& name, const VPoint2DVec& value, VXmlDoc& doc)
{
    return add_property(name, value.inq_points(), doc);
}

bool VXmlNode::add_property(const VString& name, const std::vector<VProbModelGauss>& value, VXmlDoc& doc)
{
    return add_vector(*this, name, value, doc, [](VXmlNode& e, const VProbModelGauss& g) {
        e.add_property("mean", g.inq_mean());
        // The deviation is stored, not the variance, and the readers square it again. With six
        // decimals in the text, a variance of 2 is written as 1.414214 and comes back as about
        // 2.000001.
        e.add_property("standard_deviation", std::sqrt(g.inq_variance()));
    });
}

bool VXmlNode::add_property(const VString& name, const std::vector<VString>& value, VXmlDoc& doc)
{
    return add_vector(*this, name, value, doc, [](VXmlNode& e, const VString& s) { e.add_property("element_name", s); });
}

bool VXmlNode::add_property(const VString& name, const VStringVector& value, VXmlDoc& doc)
{
    return add_property(name, value.inq_strings(), doc);
}

bool VXmlNode::add_property(const VString& name, const VProbModelGauss& value, VXmlDoc& doc)
{
    VXmlNode wrapper(doc, name);
    wrapper.add_property("mean", value.inq_mean());
    wrapper.add_property("standard_deviation", std::sqrt(value.inq_variance()));
    return add_child(wrapper);
}

bool VXmlNode::add_property(const VString& name, const VRect& value, VXmlDoc& doc)
{
    VXmlNode wrapper(doc, name);
    // The reader expects exactly this order. For a property called "roi" the children run from
    // roi_center_x to roi_angle, each with one "value" attribute.
    const std::pair<const char*, double> parts[] = {{"_center_x", value.centre.x},
                                                    {"_center_y", value.centre.y},
                                                    {"_width", value.width},
                                                    {"_height", value.height},
                                                    {"_angle", value.angle}};
    for (const auto& part : parts) {
        VXmlNode child(doc, name + part.first);
        child.add_property("value", part.second);
        wrapper.add_child(child);
    }
    return add_child(wrapper);
}

bool VXmlNode::add_property(const VString& name, const std::vector<VLineSegment2D>& value, VXmlDoc& doc)
{
    VXmlNode wrapper(doc, name);
    // Unlike "no_elements", this count is used on reading: it limits how many segments are taken
    // and decides whether the read succeeded.
    wrapper.add_property("no_line_segments", static_cast<int>(value.size()));
    for (const VLineSegment2D& segment : value)
        wrapper.add_child(segment.write_to_xml(doc));
    return add_child(wrapper);
}

bool VXmlNode::add_property(const VString& name, const VPoint2D& value)
{
    // The prefix keeps several points apart on one node: "tip" becomes tip_x, tip_y and
    // tip_set_flag.
    add_property(name + "_x", value.x);
    add_property(name + "_y", value.y);
    return add_property(name + "_set_flag", value.valid);
}

bool VXmlNode::inq_prop_val(const VString& name, std::vector<int>& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    // Lives outside the lambda so that it carries over from child to child: values 5, missing, 7
    // read as 5, 5, 7. A first child without a value gives 0.
    int last = 0;
    read_vector(wrapper, value, [&last](const VXmlNode& child) {
        child.inq_prop_val("element_value", last);
        return last;
    });
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, std::vector<unsigned int>& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    unsigned int last = 0u;
    read_vector(wrapper, value, [&last](const VXmlNode& child) {
        child.inq_prop_val("element_value", last);
        return last;
    });
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, std::vector<double>& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    double last = 0.0;
    read_vector(wrapper, value, [&last](const VXmlNode& child) {
        child.inq_prop_val("element_value", last);
        return last;
    });
    return true;
}

namespace {

// Attribute values carried from one point to the next. The flag starts as false, so points before
// the first "set_flag" read as not valid, whereas a single point without its flag reads as valid.
struct PointState {
    double x = 0.0;
    double y = 0.0;
    bool flag = false;
};

// Updates the state even for a point that is not valid, so its coordinates can still pass to a
// later child. After x=1, y=2, set_flag=true, a child with only x=3 gives the valid point (3, 2).
VPoint2D read_point_element(const VXmlNode& child, PointState& state)
{
    child.inq_prop_val("x", state.x);
    child.inq_prop_val("y", state.y);
    child.inq_prop_val("set_flag", state.flag);
    // The coordinates of a point that is not valid are not kept.
    return state.flag ? VPoint2D(state.x, state.y) : VPoint2D();
}

} // namespace

bool VXmlNode::inq_prop_val(const VString& name, std::vector<VPoint2D>& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    PointState state;
    read_vector(wrapper, value, [&state](const VXmlNode& child) { return read_point_element(child, state); });
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, VPoint2DVec& value) const
{
    std::vector<VPoint2D> points;
    const bool ok = inq_prop_val(name, points);
    // Runs on failure too, so a missing wrapper empties the caller's points; the string vector
    // reader below keeps its old contents in that case.
    value.assign(points);
    return ok;
}

bool VXmlNode::inq_prop_val(const VString& name, std::vector<VProbModelGauss>& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    // A first child without attributes gives mean 0 and variance 1; later gaps repeat the previous
    // child's figures.
    double mean = 0.0;
    double deviation = 1.0;
    read_vector(wrapper, value, [&mean, &deviation](const VXmlNode& child) {
        child.inq_prop_val("mean", mean);
        child.inq_prop_val("standard_deviation", deviation);
        return VProbModelGauss(mean, deviation * deviation);
    });
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, std::vector<VString>& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    read_vector(wrapper, value, [](const VXmlNode& child) {
        // A fresh string for each child, so an empty or missing text does not repeat the one
        // before it as the numeric readers do. Empty strings thus keep their place in the list.
        VString text;
        child.inq_prop_val("element_name", text);
        return text;
    });
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, VStringVector& value) const
{
    // Read into a local list first, so the caller's strings are replaced only once the wrapper has
    // been found.
    std::vector<VString> strings;
    if (!inq_prop_val(name, strings))
        return false;
    value.clear();
    for (const VString& s : strings)
        value.add(s);
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, VProbModelGauss& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    // Starts from the model's present figures, so an attribute missing from the wrapper leaves
    // that part as it was, apart from rounding in the square root and squaring.
    double mean = value.inq_mean();
    double deviation = std::sqrt(value.inq_variance());
    wrapper.inq_prop_val("mean", mean);
    wrapper.inq_prop_val("standard_deviation", deviation);
    value.set(mean, deviation * deviation);
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, VRect& value) const
{
    const VXmlNode wrapper = find_wrapper(name);
    if (wrapper.is_null())
        return false;
    static const char* const parts[] = {"_center_x", "_center_y", "_width", "_height", "_angle"};
    double values[5] = {};
    VXmlNode child = wrapper.inq_first_child();
    // Matches by position as well as name: a missing, renamed or reordered part answers false
    // without a report and leaves the rectangle untouched. A part present without its "value"
    // counts as 0, and children after the fifth are ignored.
    for (int i = 0; i < 5; ++i) {
        if (child.is_null() || child.inq_name() != name + parts[i])
            return false;
        child.inq_prop_val("value", values[i]);
        child = child.inq_next_sibling();
    }
    value.set(VPoint2D(values[0], values[1]), values[2], values[3], values[4]);
    return true;
}

bool VXmlNode::inq_prop_val(const VString& name, std::vector<VLineSegment2D>& value) const
{
    // Cleared before the lookup, so a missing wrapper also leaves the list empty.
    value.clear();
    const VXmlNode wrapper = inq_child(name);
    if (wrapper.is_null())
        return false;
    int count = 0;
    wrapper.inq_prop_val("no_line_segments", count);
    // With a count of 3 and two children, the two segments stay in the list but the answer is
    // false. Children beyond the count are ignored, a missing count reads as 0 segments and
    // succeeds, and a negative one fails.
    for (VXmlNode child = wrapper.inq_first_child();
         !child.is_null() && static_cast<int>(value.size()) < count; child = child.inq_next_sibling()) {
        VLineSegment2D segment;
        if (!segment.read_from_xml(child)) {
            // One unreadable segment discards those already read, so this failure does not leave a
            // partial list.
            value.clear();
            return false;
        }
        value.push_back(segment);
    }
    return static_cast<int>(value.size()) == count;
}

bool VXmlNode::inq_prop_val(const VString& name, VPoint2D& value) const
{
    double x = 0.0;
    double y = 0.0;
    // Both coordinates must be present before the caller's point is replaced; otherwise it keeps
    // its old value.
    if (!inq_prop_val(name + "_x", x) || !inq_prop_val(name + "_y", y))
        return false;
    value = VPoint2D(x, y);
    bool flag = true;
    // A false flag marks the point as not valid but keeps the coordinates read, whereas the vector
    // reader drops them.
    if (inq_prop_val(name + "_set_flag", flag))
        value.valid = flag;
    return true;
}

} // namespace OrvixVisionLib

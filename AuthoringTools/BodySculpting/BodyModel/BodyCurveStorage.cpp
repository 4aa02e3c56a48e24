// The XML, stream and file forms of a body curve.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"

#include "AuthoringTools/BodySculpting/BodyModel/StoredValues.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// More segments than any curve of the body engine has; a record beyond it is
// damaged, and its default offsets alone would claim gigabytes.
constexpr int max_stored_segments = 1000;

// Zero is refused as well as a count that is too large, so a curve always has at least two knots.
bool is_stored_segment_count(int n)
{
    return n >= 1 && n <= max_stored_segments;
}

} // namespace

// The last step shared by the XML, stream and file readers. Every check runs before the first
// member is assigned, so a refused record gives a report and false and leaves the curve as it was.
bool BodyCurve::take_read(StoredFields&& f, const char* method)
{
    // The segment count is tested first because the checks below compare the spline and the
    // offsets with it.
    const int n = f.params.no_splines;
    if (!is_stored_segment_count(n)) {
        report_diagnostic("%s -- a curve has 1 to %d segments, the record holds %d\n", method, max_stored_segments,
                          n);
        return false;
    }
    // Both coordinates need the same number of segments, and that number is either the curve's own
    // or 0 for an empty spline. For n = 4 the pairs 4/4 and 0/0 pass, while 4/3 and 3/3 are
    // refused.
    const int segments = f.spline.inq_x().inq_no_splines();
    if (segments != f.spline.inq_y().inq_no_splines() || (segments != 0 && segments != n)) {
        report_diagnostic("%s -- the spline's %d segments do not match the curve's %d\n", method, segments, n);
        return false;
    }
    // There is one offset per knot, and n segments have n + 1 knots: 4 segments need exactly 5
    // offsets.
    if (f.offsets_1D.inq_no_elements() != n + 1) {
        report_diagnostic("%s -- %d knot offsets for %d knots\n", method, f.offsets_1D.inq_no_elements(), n + 1);
        return false;
    }
    if (!are_stored_points(f.constrained_points) || !is_stored_value(f.unit_distance_from_bone) ||
        !is_stored_spline(f.spline) || !is_stored_partition(f.visibility) || !is_stored_array(f.offsets_1D) ||
        !is_stored_value(f.params.start_parameter) || !is_stored_value(f.params.end_parameter) ||
        !is_stored_value(f.params.mean_dist) || !is_stored_value(f.params.max_dist)) {
        report_diagnostic("%s -- the curve record holds a value that is not finite\n", method);
        return false;
    }
    constrained_points = std::move(f.constrained_points);
    unit_distance_from_bone = f.unit_distance_from_bone;
    curve_valid = f.curve_valid;
    spline = std::move(f.spline);
    visibility = std::move(f.visibility);
    offsets_1D = std::move(f.offsets_1D);
    params = std::move(f.params);
    // Both flags are cleared with the takeover, so that nothing marked valid for the old fields is
    // used with the new ones.
    frame_valid = false;
    inverse_frame_valid = false;
    return true;
}

// ---- XML ------------------------------------------------------------------------------

VXmlNode BodyCurve::write_to_xml(VXmlDoc& doc) const
{
    // Visibility is not part of this form, so read_from_xml carries over what the curve already
    // has.
    VXmlNode node(doc, "body_curve");
    node.add_property("constrained_points", constrained_points, doc);
    node.add_property("unit_distance_from_bone", unit_distance_from_bone);
    node.add_property("curve_valid", curve_valid);
    node.add_child(spline.write_to_xml(doc));
    node.add_child(params.write_to_xml(doc));
    node.add_property("offsets_1D", offsets_1D, doc);
    return node;
}

bool BodyCurve::read_from_xml(const VXmlNode& node)
{
    // The record starts from the curve's present values, so an optional child that is absent
    // leaves its member unchanged. The offsets start empty instead, because their number depends
    // on the segment count about to be read.
    StoredFields f {constrained_points, unit_distance_from_bone, curve_valid, spline, visibility, {}, params};
    if (node.has_child("constrained_points"))
        node.inq_prop_val("constrained_points", f.constrained_points);
    node.inq_prop_val("unit_distance_from_bone", f.unit_distance_from_bone);
    node.inq_prop_val("curve_valid", f.curve_valid);
    if (node.has_child("CubicSplineCurve2D"))
        f.spline.read_from_xml(node.inq_child("CubicSplineCurve2D"));
    if (node.has_child("BodyCurveParams"))
        f.params.read_from_xml(node.inq_child("BodyCurveParams"));
    // Without stored offsets, a count in range gets even ones. A count out of range leaves them
    // empty, and take_read refuses it before it looks at them.
    if (node.has_child("offsets_1D"))
        node.inq_prop_val("offsets_1D", f.offsets_1D);
    else if (is_stored_segment_count(f.params.no_splines))
        f.offsets_1D = even_offsets(f.params.no_splines);
    return take_read(std::move(f), "BodyCurve::read_from_xml");
}

// ---- stream -----------------------------------------------------------------------------

void BodyCurve::write(ZWStream& stream) const
{
    constrained_points.write(stream);
    // The distance is narrowed to a float here, so a value such as 0.1 comes back slightly rounded
    // from the stream.
    stream.write_float(static_cast<float>(unit_distance_from_bone));
    stream.write_bool(curve_valid);
    spline.write(stream);
    visibility.write(stream);
    offsets_1D.Write(stream);
    params.write(stream);
}

bool BodyCurve::read(ZRStream& stream)
{
    StoredFields f;
    float unit = 0.0f;
    // The fields have no names in the stream, so this order must match write exactly. The first
    // read that fails ends the chain.
    if (!f.constrained_points.read(stream) || !stream.read_float(unit) || !stream.read_bool(f.curve_valid) ||
        !f.spline.read(stream) || !f.visibility.read(stream) || !f.offsets_1D.Read(stream) || !f.params.read(stream)) {
        report_diagnostic("BodyCurve::read -- the stream ends inside the curve record\n");
        return false;
    }
    f.unit_distance_from_bone = unit;
    return take_read(std::move(f), "BodyCurve::read");
}

// ---- file ---------------------------------------------------------------------------------

bool BodyCurve::write(VFile& file) const
{
    // Writing stops at the first failure, which can leave the beginning of a record in the file.
    // The order must match the reader below.
    return constrained_points.write(file) && file.write(unit_distance_from_bone) && file.write(curve_valid) &&
           spline.write(file) && visibility.write_file(file) && params.write(file);
}

bool BodyCurve::read(VFile& file)
{
    StoredFields f;
    if (!f.constrained_points.read(file) || !file.read(f.unit_distance_from_bone) || !file.read(f.curve_valid) ||
        !f.spline.read(file) || !f.visibility.read_file(file) || !f.params.read(file)) {
        report_diagnostic("BodyCurve::read -- the file ends inside the curve record\n");
        return false;
    }
    // The offsets are not part of this form: they stay when they still fit.
    const int n = f.params.no_splines;
    // The count is checked before it sizes anything. With n = 4 the curve keeps its own offsets if
    // it has 5 of them, and otherwise gets even ones.
    if (is_stored_segment_count(n))
        f.offsets_1D = offsets_1D.inq_no_elements() == n + 1 ? offsets_1D : even_offsets(n);
    return take_read(std::move(f), "BodyCurve::read");
}

} // namespace BodySculpting

// The XML, stream and file forms of a body curve.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cstdio>

using namespace OrvixVisionLib;

namespace BodySculpting {

bool BodyCurve::check_read(const BodyCurveParams& p, const VCubicSplineCurve2D& s, const VArray& offsets,
                           const char* method) const
{
    const int n = p.no_splines;
    if (n < 1) {
        report_diagnostic("%s -- a curve needs at least one segment, the record holds %d\n", method, n);
        return false;
    }
    const int segments = s.inq_x().inq_no_splines();
    if (segments != s.inq_y().inq_no_splines() || (segments != 0 && segments != n)) {
        report_diagnostic("%s -- the spline's %d segments do not match the curve's %d\n", method, segments, n);
        return false;
    }
    if (offsets.inq_no_elements() != n + 1) {
        report_diagnostic("%s -- %d knot offsets for %d knots\n", method, offsets.inq_no_elements(), n + 1);
        return false;
    }
    return true;
}

namespace {

void print_problem_for_row(const VArray& offsets)
{
    if (offsets.inq_no_rows() == 1) {
        std::printf("problem");
        std::fflush(stdout);
    }
}

} // namespace

// ---- XML ------------------------------------------------------------------------------

VXmlNode BodyCurve::write_to_xml(VXmlDoc& doc) const
{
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
    const char* method = "BodyCurve::read_from_xml";
    VPoint2DVec points = constrained_points;
    double unit = unit_distance_from_bone;
    bool valid = curve_valid;
    VCubicSplineCurve2D s = spline;
    BodyCurveParams p = params;
    if (node.has_child("constrained_points"))
        node.inq_prop_val("constrained_points", points);
    node.inq_prop_val("unit_distance_from_bone", unit);
    node.inq_prop_val("curve_valid", valid);
    if (node.has_child("CubicSplineCurve2D"))
        s.read_from_xml(node.inq_child("CubicSplineCurve2D"));
    if (node.has_child("BodyCurveParams"))
        p.read_from_xml(node.inq_child("BodyCurveParams"));
    VArray offsets;
    if (node.has_child("offsets_1D"))
        node.inq_prop_val("offsets_1D", offsets);
    else
        offsets = even_offsets(p.no_splines);
    if (!check_read(p, s, offsets, method))
        return false;
    print_problem_for_row(offsets);
    constrained_points = points;
    unit_distance_from_bone = unit;
    curve_valid = valid;
    spline = s;
    params = p;
    offsets_1D = offsets;
    frame_valid = false;
    inverse_frame_valid = false;
    return true;
}

// ---- stream -----------------------------------------------------------------------------

void BodyCurve::write(ZWStream& stream) const
{
    constrained_points.write(stream);
    stream.write_float(static_cast<float>(unit_distance_from_bone));
    stream.write_bool(curve_valid);
    spline.write(stream);
    visibility.write(stream);
    offsets_1D.Write(stream);
    params.write(stream);
}

bool BodyCurve::read(ZRStream& stream)
{
    const char* method = "BodyCurve::read";
    VPoint2DVec points;
    float unit = 0.0f;
    bool valid = false;
    VCubicSplineCurve2D s;
    VPartition v;
    VArray offsets;
    BodyCurveParams p;
    if (!points.read(stream) || !stream.read_float(unit) || !stream.read_bool(valid) || !s.read(stream) ||
        !v.read(stream) || !offsets.Read(stream) || !p.read(stream)) {
        report_diagnostic("%s -- the stream ends inside the curve record\n", method);
        return false;
    }
    if (!check_read(p, s, offsets, method))
        return false;
    constrained_points = points;
    unit_distance_from_bone = unit;
    curve_valid = valid;
    spline = s;
    visibility = v;
    offsets_1D = offsets;
    params = p;
    frame_valid = false;
    inverse_frame_valid = false;
    return true;
}

// ---- file ---------------------------------------------------------------------------------

bool BodyCurve::write(VFile& file) const
{
    return constrained_points.write(file) && file.write(unit_distance_from_bone) && file.write(curve_valid) &&
           spline.write(file) && visibility.write_file(file) && params.write(file);
}

bool BodyCurve::read(VFile& file)
{
    const char* method = "BodyCurve::read";
    VPoint2DVec points;
    double unit = 0.0;
    bool valid = false;
    VCubicSplineCurve2D s;
    VPartition v;
    BodyCurveParams p;
    if (!points.read(file) || !file.read(unit) || !file.read(valid) || !s.read(file) || !v.read_file(file) ||
        !p.read(file)) {
        report_diagnostic("%s -- the file ends inside the curve record\n", method);
        return false;
    }
    // The offsets are not part of this form: they stay when they still fit.
    const VArray offsets =
        offsets_1D.inq_no_elements() == p.no_splines + 1 ? offsets_1D : even_offsets(p.no_splines);
    if (!check_read(p, s, offsets, method))
        return false;
    constrained_points = points;
    unit_distance_from_bone = unit;
    curve_valid = valid;
    spline = s;
    visibility = v;
    offsets_1D = offsets;
    params = p;
    frame_valid = false;
    inverse_frame_valid = false;
    return true;
}

} // namespace BodySculpting

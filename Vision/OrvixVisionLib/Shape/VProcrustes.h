#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArray;

// Generalised Procrustes analysis of 2-D landmark shapes: training learns a
// mean shape (the template, centred on its valid points and scaled to unit
// sum of squared distances from that centre); alignment brings any shape of
// the template's landmark count onto it with the least-squares similarity.
//
// A shape is a point vector, a 2 x D array (x row, y row) or one column of a
// 2D x N matrix holding x0, y0, x1, y1, ... . Training refuses shapes whose
// landmark count differs from the first (reported, template unchanged).
class VProcrustes : public VPipelineComponentBase
{
public:
    VProcrustes() = default;
    // Train on the list; the caller's arrays become their last alignment.
    explicit VProcrustes(std::vector<VArray>& shapes);
    explicit VProcrustes(const VArray& data);
    explicit VProcrustes(std::vector<VPoint2DVec> shapes);
    ~VProcrustes() override;

    VString inq_component_name() const override { return "VProcrustes"; }
    VString inq_component_sub_type() const override { return "VProcrustes"; }
    // "VProcrustes" with "no_iteration".
    VXmlNode write_config_to_xml() const override;
    // "VProcrustesParams" with the point-vector property "template".
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // A template holding a non-finite coordinate is refused (reported, kept).
    bool read_params_from_xml(const VXmlNode& node) override;

    // Each list element is replaced by its alignment onto the template of the
    // last pass.
    void train(std::vector<VArray>& shapes);
    // A 2D x N matrix; empty is reported.
    void train(const VArray& data);
    // Landmark means over the shapes in which the landmark is valid.
    void train(std::vector<VPoint2DVec> shapes);

    // A 2 x D array or a 2D x N matrix; any other row count is reported and
    // gives the empty array.
    VArray align(const VArray& shape) const;
    // Invalid points come back as (0, 0) invalid and do not enter the fit.
    VPoint2DVec align(const VPoint2DVec& shape) const;
    std::vector<VArray> align(const std::vector<VArray>& shapes) const;
    std::vector<VPoint2DVec> align(const std::vector<VPoint2DVec>& shapes) const;

    VPoint2DVec inq_template() const { return template_shape; }
    // 2 x D, flags dropped.
    VArray inq_template_array() const;
    int inq_no_points() const { return template_shape.size(); }

    // Valid points centred on their centroid and divided by the root of their
    // summed squared distances to it; invalid points as they were. When that
    // spread is 0 or not finite (coincident points, none valid) the copy is
    // returned unchanged.
    static VPoint2DVec normalise_shape(const VPoint2DVec& shape);
    // A 2 x D array minus its row means, divided by its Frobenius norm (a
    // norm of 0 leaves the centred array).
    static VArray normalise_shape(const VArray& shape);

    // Conversions between the shape forms.
    static VArray column_to_shape(const VArray& data, int column);
    static VArray shape_to_column(const VArray& shape);
    static VPoint2DVec array_to_points(const VArray& shape);
    static VArray points_to_array(const VPoint2DVec& points);

    uint32_t no_iteration = 10;

private:
    VArray align_shape(const VArray& shape) const;

    VPoint2DVec template_shape;
};

} // namespace OrvixVisionLib

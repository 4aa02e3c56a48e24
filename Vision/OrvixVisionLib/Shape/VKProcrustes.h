#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// Landmark shapes clustered into a few Procrustes templates: a first
// Procrustes alignment, k-means of the aligned shapes, then refinement passes
// that align every shape onto its nearest template and renormalise each
// template from its members; clusters left with too few members are pruned,
// the highest index first, and the rest refined again.
//
// A cluster that receives no member in a pass keeps its template for that
// pass. Shapes of a landmark count other than the templates' are refused
// with a report.
class VKProcrustes : public VPipelineComponentBase
{
public:
    VKProcrustes() = default;
    explicit VKProcrustes(std::vector<VArray>& shapes);
    explicit VKProcrustes(const VArray& data);
    explicit VKProcrustes(const std::vector<VPoint2DVec>& shapes);
    ~VKProcrustes() override;

    VString inq_component_name() const override { return "VKProcrustes"; }
    VString inq_component_sub_type() const override { return "VKProcrustes"; }
    VXmlNode write_config_to_xml() const override;
    // "VKProcrustesParams" with "no_templates" and "template_%d" per template.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // Reads every template first; a count that is negative, a missing entry,
    // templates of different landmark counts or non-finite values refuse the
    // whole read (reported, false, templates unchanged).
    bool read_params_from_xml(const VXmlNode& node) override;

    void train(std::vector<VArray>& shapes);
    void train(const VArray& data);
    void train(const std::vector<VPoint2DVec>& shapes);

    // The template nearest to the valid points of the shape; 0 with a report
    // when there are no templates, the length is wrong or at most two points
    // are valid.
    unsigned inq_cluster_index(const VPoint2DVec& shape) const;
    VPoint2DVec inq_template(int k) const;
    VArray inq_template_array(int k) const;
    int inq_no_templates() const { return static_cast<int>(templates.size()); }
    int inq_no_points() const { return templates.empty() ? 0 : templates.front().inq_no_cols(); }

    // Every column aligned onto its nearest template; labels 1 x N.
    VArray align(const VArray& data, VArray& labels) const;
    std::vector<VArray> align(const std::vector<VArray>& shapes, std::vector<int>& indices) const;
    std::vector<VPoint2DVec> align(const std::vector<VPoint2DVec>& shapes, std::vector<int>& indices) const;
    // The first template with the strictly smallest residual wins.
    VArray align_to_nearest_template(const VArray& shape, int& index) const;
    VPoint2DVec align_to_nearest_template(const VPoint2DVec& shape, int& index) const;

    static VArray normalise_template(const VArray& shape);

    uint32_t no_iterations = 10;
    uint32_t no_desired_clusters = 3;
    int32_t min_examples_per_cluster = 100;

private:
    // Refinement passes over X (2D x N); labels are renewed.
    void refine(VArray& x, VArray& labels, VArray previous);

    std::vector<VArray> templates;
};

} // namespace OrvixVisionLib

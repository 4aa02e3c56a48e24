#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// Linear discriminant analysis (sub-type "VDimRedLDA"): from D x N data and
// one identity per column (the integers 0 ... n - 1, each present), the
// no_out_dim directions that best separate the identities, optionally after
// a principal-component pre-reduction to no_dim_pca dimensions. projection
// is D x K (columns are the directions), mean D x 1.
class VDimRedLDA : public VDimRedBase
{
public:
    explicit VDimRedLDA(int no_dim_pca_in) : no_dim_pca(no_dim_pca_in) {}
    ~VDimRedLDA() override;

    VString inq_component_sub_type() const override { return "VDimRedLDA"; }
    // "VDimRedLDA" with "no_dim_pca" then "output_dimensions".
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // "VDimRedLDA_params" with "input_dimensions" and, when trained, "src":
    // the side file (side_file_name with "_dr_lda.bin") holding Write's form.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // The side file named by "src" (absent: reported, false); one whose
    // arrays do not fit its dimensions is reported and changes nothing.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Refused (reported, 0): discriminants need the identities of the data.
    double train(const VArray& data) override;
    // The squared reconstruction error of the training data; 0 with nothing
    // changed when the data or identities are refused (reported).
    double train(const VArray& data, const VArray& identities) override;
    // projection^T (x - mean).
    VArray project(const VArray& data) override;
    // projection y + mean.
    VArray Reconstruct(const VArray& reduced) override;
    // no_in_dim, no_out_dim, mean, projection.
    bool Write(VFile& file) const override;
    bool Read(VFile& file) override;

    // Sum over groups of the scatter of each group's columns about the
    // group mean (no division by counts); empty (reported) without data.
    static VArray compute_within_individual_covariance(const std::vector<VArray>& groups);
    // Sum over groups of (m_i - m)(m_i - m)^T, m the plain mean of the group
    // means; empty (reported) without data.
    static VArray compute_between_individual_covariance(const std::vector<VArray>& groups);
    static VArray compute_within_individual_covariance(const VArray& data, const VArray& identities);
    static VArray compute_between_individual_covariance(const VArray& data, const VArray& identities);
    // The columns of data split by identity value 0 ... largest.
    static std::vector<VArray> split_by_identity(const VArray& data, const VArray& identities);

    int32_t no_dim_pca;
    VArray projection;
    VArray mean;
};

} // namespace OrvixVisionLib

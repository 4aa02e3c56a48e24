#pragma once

#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace OrvixVisionLib {

class VArrayF;
class VArrayMatrixBase;

// Principal component analysis (sub-type "VDimRedPCA"). Trained on a D x N
// array whose columns are samples, it keeps the row means (and, when
// standardising, the per-row standard deviations) and the K = no_out_dim
// leading principal directions as the rows of a K x D array. The learned
// arrays are floats (single_precision, the default) or doubles. K = 0 makes
// projection and reconstruction the identity and training a no-op.
//
// Projection may run on several threads at once on one object: a call that
// finds the object's scratch matrix in use works in a private one.
class VDimRedPCA : public VDimRedBase
{
public:
    VDimRedPCA();
    // An empty reducer loaded from the binary file (VException when it
    // cannot be opened).
    explicit VDimRedPCA(const VString& file_name);
    VDimRedPCA(const VDimRedPCA&) = delete;
    VDimRedPCA& operator=(const VDimRedPCA&) = delete;
    ~VDimRedPCA() override;

    // "no_out_dim" of the family, then "standardise_data" (0 or 1, initially 1).
    unsigned int inq_no_opt_parameters() const override { return 2; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VDimRedPCA"; }
    // "dim_red_config" with "output_dimensions" and "standardise_data" ("%d").
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // Untrained: an empty "VDimRedPCAParams" and no side file. Trained:
    // "dim_red_params" with "input_dimensions" and "src", the side file
    // (side_file_name with "_dr_<pipeline_index>.bin") holding Write's form.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Nothing to read (true) when no_out_dim is 0; otherwise the side file
    // named by "src" (absent: reported, false). A side file whose arrays do
    // not fit its stored dimensions is reported and changes nothing.
    bool read_params_from_xml(const VXmlNode& node) override;

    // Principal directions by a singular value decomposition of the centred
    // (standardised) data, computed in double precision and stored in the
    // reducer's precision; prints "SVD time". Returns 0.
    double train(const VArray& data) override;
    // K x M (a copy of the data when K is 0).
    VArray project(const VArray& data) override;
    // D x M (a copy when K is 0).
    VArray Reconstruct(const VArray& reduced) override;
    // no_in_dim, no_out_dim, single_precision, mean, components,
    // standardise_data, then std_dev when standardising.
    bool Write(VFile& file) const override;
    bool Read(VFile& file) override;
    bool inq_is_trained() const override;

    // Training in single precision on the data, which is centred
    // (standardised) in place and replaced by its K x N projection.
    void train_in_place(VArrayF& data);
    // Training from the covariance of samples added one at a time.
    void init_incremental_training(int dims, int count, int k);
    void add_incremental_data(const VArray& sample);
    void finish_incremental_training();
    // OpenCV's principal component analysis of the columns, K components.
    void train_with_opencv(const VArray& data);

    // Re-creates mean, std_dev and components empty in the chosen precision.
    void set_single_precision(bool single);
    bool inq_single_precision() const { return single_precision; }
    VArray inq_mean() const;
    VArray inq_std_dev() const;
    VArray inq_components() const;

    bool standardise_data = false;

private:
    template <typename T>
    VArray project_typed(const VArray& data, std::vector<T>& scratch) const;
    // Stores the double results in the reducer's precision.
    void store(const VArray& new_mean, const VArray& new_std_dev, const VArray& new_components);

    bool single_precision = true;
    std::unique_ptr<VArrayMatrixBase> mean;
    std::unique_ptr<VArrayMatrixBase> std_dev;
    std::unique_ptr<VArrayMatrixBase> components;

    std::unique_ptr<VArray> moment_sum;
    std::unique_ptr<VArray> mean_sum;
    int32_t incremental_count = 0;
    int32_t incremental_dims = 0;
    int32_t incremental_components = 0;

    std::mutex scratch_mutex;
    std::vector<double> scratch_double;
    std::vector<float> scratch_float;
};

} // namespace OrvixVisionLib

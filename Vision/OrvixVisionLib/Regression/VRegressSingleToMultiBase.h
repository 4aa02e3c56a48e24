#pragma once

#include "Vision/OrvixVisionLib/Regression/VRegressMultiPredBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VRegressSinglePredBase;

// A multi-output regressor made of one single-output regressor per output
// dimension, all of one class and configured like one prototype. The
// concrete wrapper names the member class: it creates the prototype and the
// members (copying the prototype's settings into each). The configuration
// element is the prototype's; the parameter element is named after the
// wrapper's sub-type, carries "no_predicted_dimensions" and holds one child
// per member, each member naming its side files after the file name with
// ".xml" replaced by "_<d>.xml". Hyper-parameter tuning acts on the
// prototype.
class VRegressSingleToMultiBase : public VRegressMultiPredBase
{
public:
    VRegressSingleToMultiBase() = default;
    ~VRegressSingleToMultiBase() override;

    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool init_opt_parameters() override { return true; }
    // The prototype's element; the null node without a prototype.
    VXmlNode write_config_to_xml() const override;
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    // Into the prototype (made first when there is none).
    bool read_config_from_xml(const VXmlNode& node) override;
    // New members for "no_predicted_dimensions", then child k into member k
    // until one fails. More children than members are refused (reported,
    // false) before any is read.
    bool read_params_from_xml(const VXmlNode& node) override;
    // The prototype, the object that tuning configures; this object itself
    // while there is none.
    std::shared_ptr<VOptObject> inq_shared_this() override;

    // One member per row of the targets (D x N), trained on that row; stops
    // at the first member that fails. Targets without a row or with another
    // sample count are refused (reported, false).
    bool train(const VArray& data, const VArray& targets) override;
    bool train_with_validation(const VArray& data,
                               const VArray& targets,
                               const VArray& validation_data,
                               const VArray& validation_targets) override;
    // At least one member, and the first is trained.
    bool is_trained() const override;
    void reset() override { regressors.clear(); }
    // The members' predictions in turn (a column of one value per member);
    // a second-output array receives their second outputs.
    VArray predict_one(const VArray& sample, VArray* second_out = nullptr) override;
    // Flips member index; an index out of range is reported.
    void flip_about(int index, double value) override;

    virtual bool create_prototype() = 0;
    virtual bool create_regressors(int count) = 0;
    // The member's load_binary; false when index is not a member.
    bool load_regressor_binary(int index, const VString& file_name);

    std::vector<std::shared_ptr<VRegressSinglePredBase>> regressors;
    std::shared_ptr<VRegressSinglePredBase> prototype;
};

} // namespace OrvixVisionLib

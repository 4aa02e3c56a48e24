#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

class VXmlNode;

// The root of every regressor: a learnable component that maps one input
// sample (a column of doubles) either to one value (VRegressSinglePredBase)
// or to a column of D values (VRegressMultiPredBase). Data sets hold one
// sample per column; single-output targets are 1 x N, multi-output targets
// D x N. Every prediction also yields a second output per value (what it is
// depends on the regressor).
//
// A regressor file is an XML document whose root element "regressor"
// carries the sub-type as "type", the configuration element as its first
// child and, when the regressor writes one, the parameter element as its
// second; side files are named after the XML file. Regressors are always
// owned by shared pointers.
class VRegressBase : public VPipelineComponentBase
{
public:
    VRegressBase() = default;
    ~VRegressBase() override;

    virtual bool train(const VArray& data, const VArray& targets) = 0;
    // One prediction per column of the data; the second outputs go to
    // second_out when it is given.
    virtual VArray predict(const VArray& data, VArray* second_out = nullptr) = 0;
    // predict, and the error statistics of the batch against the targets.
    virtual VArray predict_many(const VArray& data, const VArray& targets) = 0;
    // The report of the last error-producing batch.
    virtual VString inq_stats_string() const = 0;
    // Statistics of the last error-producing batch; -1 (reported) without one.
    virtual double inq_mean_error() const = 0;
    virtual double inq_mean_squared_error() const = 0;
    virtual double inq_percentile_error(double percent) const = 0;
    virtual double inq_percent_better_than_this(double error) const = 0;
    virtual bool is_trained() const = 0;

    // Writes the regressor file (side files first); true.
    bool save(const VString& file_name) const;
    // The "regressor" element with the configuration and, when there is one,
    // the parameter element.
    VXmlNode write_regressor_node(const VString& file_name) const;
    // Reads a regressor file of this object's own sub-type into it; false
    // (reported) for a file it cannot take. A side file that cannot be opened
    // throws VException.
    bool Load(const VString& file_name);
    // A new regressor made from a "regressor" element (or the root of a
    // file) by the single-output factory; null when it cannot be made.
    static std::shared_ptr<VRegressBase> LoadVRegressBase(const VXmlNode& node);
    static std::shared_ptr<VRegressBase> LoadVRegressBase(const VString& file_name);

    // D of a multi-output regressor; 0 in the single-output family.
    int32_t no_predicted_dimensions = 0;
    // Predictions and second outputs of the last batch prediction.
    VArray predictions;
    VArray second_outputs;
};

} // namespace OrvixVisionLib

#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <memory>

namespace OrvixVisionLib {
class VProbModelMVarGauss;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurveSet;
class BodyModel;
class Skeleton;

// The curve statistics of one sex: the training body models flattened into
// the columns of this array (the body-model vector layout of the template
// model's structure), from which the prior of one curve set given a
// skeleton is drawn. The data come from "body_models_male_array.bin" or
// "body_models_female_array.bin" in the data folder.
//
// Without its data file the object reports "Cannot read data file" and
// stays empty; the body model then installs the neutral prior. The stored
// statistics are not read yet: a file that is present is reported as not
// readable and the object stays empty as well. The template body model
// (standard skeleton and curve sets) is made at construction.
class BodyCurveSetComputeStats : public OrvixVisionLib::VArray
{
public:
    BodyCurveSetComputeStats(const OrvixVisionLib::VString& path, bool male_in, double decay_in = 1.25,
                             double weight_scale_in = 0.5);
    BodyCurveSetComputeStats(const BodyCurveSetComputeStats&) = delete;
    BodyCurveSetComputeStats& operator=(const BodyCurveSetComputeStats&) = delete;
    ~BodyCurveSetComputeStats() override;

    // The full path of the statistics file of one sex in the data folder.
    static OrvixVisionLib::VString inq_data_file(bool male_in);

    bool is_male() const { return male; }
    double inq_decay() const { return decay; }
    double inq_weight_scale() const { return weight_scale; }
    double inq_regulariser() const { return regulariser; }
    BodyModel* inq_template_model() const { return template_model.get(); }
    void set_template_model(std::unique_ptr<BodyModel> model);

    // The prior of the curve set given the skeleton. Until the stored
    // statistics can be read this is the neutral prior over the set's knots
    // (a mean of ones, a unit covariance).
    OrvixVisionLib::VProbModelMVarGauss compute_gaussian(const Skeleton& skeleton, const BodyCurveSet& set) const;

private:
    bool male = true;
    double decay = 1.25;
    double weight_scale = 0.5;
    double regulariser = 0.0;
    std::unique_ptr<BodyModel> template_model;
};

// The neutral prior over a curve set's knots: a mean of ones and an
// isotropic unit covariance.
OrvixVisionLib::VProbModelMVarGauss neutral_curve_prior(int no_knots);

// Gives the statistics their template: a body model without project holding
// the standard skeleton in the 25 x 25 face rectangle centred at (100, 100),
// one curve priority of 0 per bone and the five standard curve sets.
void make_template_body_model(BodyCurveSetComputeStats& statistics);

} // namespace BodySculpting

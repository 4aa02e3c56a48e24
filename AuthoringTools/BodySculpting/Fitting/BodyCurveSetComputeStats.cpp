#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"
#include "AuthoringTools/BodySculpting/Fitting/DefaultCurveSets.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

BodyCurveSetComputeStats::BodyCurveSetComputeStats(const VString& path, bool male_in, double decay_in,
                                                   double weight_scale_in)
    : male(male_in), decay(decay_in), weight_scale(weight_scale_in)
{
    if (!file_exists(path))
        report_message("BodyCurveSetComputeStats::BodyCurveSetComputeStats -- Cannot read data file\n");
    else
        report_message("BodyCurveSetComputeStats::BodyCurveSetComputeStats -- the curve statistics in %s cannot "
                       "be read yet\n",
                       path.c_str());
    make_template_body_model(*this);
}

BodyCurveSetComputeStats::~BodyCurveSetComputeStats() = default;

VString BodyCurveSetComputeStats::inq_data_file(bool male_in)
{
    const ZFilePath file =
        ZFilePath::data_file(male_in ? "body_models_male_array.bin" : "body_models_female_array.bin");
    return VString(file.inq_full_path().to_qstring());
}

void BodyCurveSetComputeStats::set_template_model(std::unique_ptr<BodyModel> model)
{
    template_model = std::move(model);
}

VProbModelMVarGauss BodyCurveSetComputeStats::compute_gaussian(const Skeleton&, const BodyCurveSet& set) const
{
    return neutral_curve_prior(set.inq_no_knots());
}

VProbModelMVarGauss neutral_curve_prior(int no_knots)
{
    VArray mean(no_knots, 1);
    for (int i = 0; i < no_knots; ++i)
        mean(i) = 1.0;
    VArray covariance(1, 1);
    covariance(0) = 1.0;
    return VProbModelMVarGauss(mean, covariance);
}

void make_template_body_model(BodyCurveSetComputeStats& statistics)
{
    auto model = std::make_unique<BodyModel>(nullptr);
    model->inq_skeleton() = Skeleton::build_default(VRect(VPoint2D(100.0, 100.0), 25.0, 25.0, 0.0));
    model->relink_curve_bones();
    model->set_curve_priority_list(std::vector<int32_t>(static_cast<std::size_t>(model->inq_skeleton().inq_no_edges()), 0));
    std::vector<std::unique_ptr<BodyCurveSet>> sets;
    add_default_curve_sets(sets, model.get(), model->inq_skeleton(), inq_shoulder_turn_kind(*model));
    model->set_curve_sets(std::move(sets));
    statistics.set_template_model(std::move(model));
}

} // namespace BodySculpting

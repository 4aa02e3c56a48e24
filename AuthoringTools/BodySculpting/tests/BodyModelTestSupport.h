#pragma once

// Fitted body models shared by the body-model tests.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "BodyCurveTestSupport.h"

#include <memory>

// A model on the upright skeleton (see BodyCurveTestSupport.h) with its five
// standard curve sets under the neutral prior, the curves laid at their
// mean and visible everywhere.
inline std::unique_ptr<BodySculpting::BodyModel> fitted_model(const BodySculpting::Skeleton& skeleton = upright_skeleton())
{
    auto model = std::make_unique<BodySculpting::BodyModel>(skeleton, nullptr);
    model->rebuild_curve_sets(nullptr);
    model->set_curve_statistics(nullptr);
    model->update_curves(false);
    for (BodySculpting::BodyCurve* c : model->collect_curves())
        c->reset_visibility();
    model->reset_curve_priority_list();
    return model;
}

/*
 * Creates one nearest-neighbour regressor per output and hands each the first two settings of the
 * prototype.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressMultiKNN.h"

#include "Vision/OrvixVisionLib/Regression/VRegressKNN.h"

namespace OrvixVisionLib {

VRegressMultiKNN::VRegressMultiKNN()
{
    create_prototype();
}

VRegressMultiKNN::~VRegressMultiKNN() = default;

bool VRegressMultiKNN::create_prototype()
{
    if (!prototype)
        prototype = std::make_shared<VRegressKNN>();
    return true;
}

bool VRegressMultiKNN::create_regressors(int count)
{
    // Earlier members are dropped first, so a count of 0 leaves the list empty.
    regressors.clear();
    create_prototype();
    // The prototype must be a VRegressKNN, as the cast is unchecked.
    const auto& source = static_cast<const VRegressKNN&>(*prototype);
    for (int d = 0; d < count; ++d) {
        auto member = std::make_shared<VRegressKNN>();
        for (int i = 0; i < 2; ++i)
            member->set_parameter(i, source.inq_parameter(i));
        regressors.push_back(member);
    }
    return true;
}

} // namespace OrvixVisionLib

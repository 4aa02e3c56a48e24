#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cmath>

namespace OrvixVisionLib {

VProbModelCat::VProbModelCat() : probabilities(1, 1), log_probabilities(1, 1) {}

bool VProbModelCat::set(const VArray& probabilities_in)
{
    if (!probabilities_in.is_vector()) {
        report_diagnostic("VProbModelCat::set -- must initialise with vector");
        return false;
    }
    probabilities = probabilities_in;
    log_probabilities = probabilities_in;
    for (int i = 0; i < log_probabilities.inq_no_elements(); ++i)
        log_probabilities(i) = std::log(probabilities(i));
    no_categories = static_cast<unsigned int>(probabilities.inq_no_elements());
    return true;
}

} // namespace OrvixVisionLib

/*
 * Holds Dirichlet parameters behind a bounds check on a separately stored category count, so a
 * default model, whose count is 0, refuses each index although alpha has one element.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelDir.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace OrvixVisionLib {

VProbModelDir::VProbModelDir() : alpha(1, 1) {}

double VProbModelDir::inq(unsigned int i) const
{
    if (no_categories <= 0 || i >= static_cast<unsigned int>(no_categories)) {
        report_diagnostic("VProbModelDir::inq - index exceeds number of categories");
        return -1.0;
    }
    return alpha(static_cast<int>(i));
}

bool VProbModelDir::set(unsigned int i, double value)
{
    if (no_categories <= 0 || i >= static_cast<unsigned int>(no_categories)) {
        report_diagnostic("VProbModelDir::set - index exceeds number of categories");
        return false;
    }
    alpha(static_cast<int>(i)) = value;
    return true;
}

bool VProbModelDir::set(const VArray& alpha_in)
{
    // K follows the rows alone, so a row vector gives K = 1 whatever its length; pass the
    // parameters as a column.
    alpha = alpha_in;
    no_categories = alpha.inq_no_rows();
    return true;
}

bool VProbModelDir::set(int no_categories_in, double value)
{
    // A negative count is stored as 0, after which inq and set(i, value) refuse each index.
    const int k = no_categories_in > 0 ? no_categories_in : 0;
    alpha = VArray::ones_array(k, 1, 1) * value;
    no_categories = k;
    return true;
}

double VProbModelDir::inq_total() const
{
    return alpha.inq_sum();
}

} // namespace OrvixVisionLib

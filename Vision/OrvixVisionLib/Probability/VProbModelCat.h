#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

namespace OrvixVisionLib {

// The categorical distribution: the probabilities of the categories with
// their logarithms. They are stored as given, not normalised.
class VProbModelCat
{
public:
    VProbModelCat();

    // A row or column vector becomes the probabilities; anything else reports
    // and changes nothing.
    bool set(const VArray& probabilities_in);
    const VArray& inq_probabilities() const { return probabilities; }
    const VArray& inq_log_probabilities() const { return log_probabilities; }
    unsigned int inq_no_categories() const { return no_categories; }

private:
    VArray probabilities;
    VArray log_probabilities;
    unsigned int no_categories = 0;
};

} // namespace OrvixVisionLib

#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

namespace OrvixVisionLib {

// The concentration parameters of a Dirichlet distribution over K
// categories: the prior of the categorical fits.
class VProbModelDir
{
public:
    // alpha is a 1 x 1 array holding 0, K = 0.
    VProbModelDir();

    // alpha_i; an index not below K reports and answers -1.
    double inq(unsigned int i) const;
    // alpha_i := value; an index not below K reports and answers false,
    // nothing changed. The index is unsigned so that set(K, value) below,
    // called with a plain int, is never mistaken for it.
    bool set(unsigned int i, double value);
    // alpha := a copy of the array, K := its row count.
    bool set(const VArray& alpha_in);
    // alpha := K x 1 with every entry value.
    bool set(int no_categories_in, double value);
    // Sum of the parameters.
    double inq_total() const;
    int inq_no_categories() const { return no_categories; }
    const VArray& inq_alpha() const { return alpha; }

private:
    VArray alpha;
    int no_categories = 0;
};

} // namespace OrvixVisionLib

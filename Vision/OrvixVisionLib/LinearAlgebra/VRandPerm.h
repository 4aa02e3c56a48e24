#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

namespace OrvixVisionLib {

class VArrayInt;

// A random permutation of 0 ... n - 1, drawn from the calling thread's
// generator (so a reseeded thread draws the same permutation again).
class VRandPerm
{
public:
    VRandPerm() = default;
    explicit VRandPerm(int n);
    // A new permutation of 0 ... n - 1, drawn as the constructor draws it.
    void reshuffle(int n);

    // Entries s ... f as a 1 x (f - s + 1) array; invalid indices report and
    // give the empty array.
    VArray inq(int s, int f) const;
    // Entry i; out of range reports and gives 0.
    int inq(int i) const;
    int inq_size() const { return permutation.inq_no_elements(); }

private:
    VArray permutation;
};

// A new random permutation of 0 ... n - 1 as a 1 x n integer array.
VArrayInt rand_perm_int(int n);

} // namespace OrvixVisionLib

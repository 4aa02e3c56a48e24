/*
 * Draws random permutations and hands them out whole, by range or by entry. The class and
 * rand_perm_int share draw_permutation, so the same n and generator state give the same order in
 * both.
 */
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <utility>

namespace OrvixVisionLib {

namespace {

// Fisher-Yates from the back, j uniform on 0 ... i.
VArray draw_permutation(int n)
{
    VArray p;
    if (!p.resize(1, n > 0 ? n : 0, 1))
        return VArray();
    for (int i = 0; i < p.inq_no_elements(); ++i)
        p(i) = i;
    // Stopping at 1 makes n entries cost n - 1 draws, and n of 0 or 1 cost none; another loop
    // order would change the permutation a given seed yields.
    for (int i = p.inq_no_elements() - 1; i >= 1; --i) {
        const int j = random_int(0, i);
        std::swap(p(i), p(j));
    }
    return p;
}

} // namespace

VRandPerm::VRandPerm(int n) : permutation(draw_permutation(n)) {}

void VRandPerm::reshuffle(int n)
{
    permutation = draw_permutation(n);
}

VArray VRandPerm::inq(int s, int f) const
{
    const auto n = static_cast<unsigned>(inq_size());
    const auto us = static_cast<unsigned>(s);
    const auto uf = static_cast<unsigned>(f);
    // A negative index becomes a huge unsigned value, so the upper bounds reject it too; us <= uf
    // rejects a reversed range.
    if (!(us <= uf && uf < n && us < n)) {
        report_diagnostic("VRandPerm::inq(s,f) -- indices not valid\n");
        return VArray();
    }
    VArray result(1, f - s + 1);
    for (int k = 0; k <= f - s; ++k)
        result(k) = permutation(s + k);
    return result;
}

int VRandPerm::inq(int i) const
{
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(inq_size())) {
        report_diagnostic("VRandPerm::inq -- index out of range");
        return 0;
    }
    return static_cast<int>(permutation(i));
}

VArrayInt rand_perm_int(int n)
{
    const VArray p = draw_permutation(n);
    VArrayInt result(1, p.inq_no_elements());
    for (int i = 0; i < p.inq_no_elements(); ++i)
        result.set(i, static_cast<int>(p(i)));
    return result;
}

} // namespace OrvixVisionLib

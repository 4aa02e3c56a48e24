/*
 * Ties the word dictionary to a SIFT map: compute must run first, since inq_descriptor reads the
 * result that the same VTopoSIFT object keeps from it.
 */
#include "Vision/OrvixVisionLib/Features/VWordsDenseSift.h"

#include "Vision/OrvixVisionLib/Features/VTopoSIFT.h"

namespace OrvixVisionLib {

VWordsDenseSift::VWordsDenseSift(int no_clusters)
{
    set_defaults(no_clusters);
    m_descriptor_length = 128;
    m_whitening = false;
    sift = std::make_unique<VTopoSIFT>();
}

VWordsDenseSift::~VWordsDenseSift() = default;

bool VWordsDenseSift::compute(const VArray& image)
{
    return sift->compute(image);
}

VArray VWordsDenseSift::inq_descriptor(int x, int y) const
{
    return sift->inq_descriptor(x, y);
}

} // namespace OrvixVisionLib

#pragma once

#include "Vision/OrvixVisionLib/Features/VWordsBase.h"

#include <memory>

namespace OrvixVisionLib {

class VTopoSIFT;

// Dense SIFT words: a 128-value SIFT descriptor at every pixel (VTopoSIFT),
// not whitened.
class VWordsDenseSift : public VWordsBase
{
public:
    explicit VWordsDenseSift(int no_clusters = 100);
    ~VWordsDenseSift() override;

    VString inq_component_sub_type() const override { return "VWordsDenseSift"; }
    bool compute(const VArray& image) override;
    VArray inq_descriptor(int x, int y) const override;

private:
    std::unique_ptr<VTopoSIFT> sift;
};

} // namespace OrvixVisionLib

#pragma once

#include "Vision/OrvixVisionLib/Features/VWordsBase.h"

#include <memory>

namespace OrvixVisionLib {

class VTopoFilterBank;

// Texton words: 17 filter-bank responses per pixel of a colour image
// (VTopoFilterBank), whitened. The filter bank, which keeps every response of
// the last image, is freed after each word map and made again by compute.
class VWordsTexton : public VWordsBase
{
public:
    explicit VWordsTexton(int no_clusters = 100);
    ~VWordsTexton() override;

    VString inq_component_sub_type() const override { return "VWordsTexton"; }
    bool compute(const VArray& image) override;
    VArray inq_descriptor(int x, int y) const override;
    VArray feature_map(const VArrayBase& image) override;
    // feature_map under the texton name.
    VArray assign_to_words(const VArrayBase& image) { return feature_map(image); }

protected:
    const VArray* inq_all_descriptors() const override;
    void release_map() override;

private:
    std::unique_ptr<VTopoFilterBank> filter_bank;
};

} // namespace OrvixVisionLib

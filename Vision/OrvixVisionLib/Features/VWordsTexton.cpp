/*
 * Feeds the word dictionary with 17 filter responses per pixel. compute fills the filter bank, the
 * descriptor getters read from it, and release_map drops it, so the pointer is null until the next
 * compute.
 */
#include "Vision/OrvixVisionLib/Features/VWordsTexton.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VTopoFilterBank.h"

namespace OrvixVisionLib {

VWordsTexton::VWordsTexton(int no_clusters)
{
    set_defaults(no_clusters);
    m_descriptor_length = 17;
    m_whitening = true;
    filter_bank = std::make_unique<VTopoFilterBank>();
}

VWordsTexton::~VWordsTexton() = default;

bool VWordsTexton::compute(const VArray& image)
{
    if (!filter_bank)
        filter_bank = std::make_unique<VTopoFilterBank>();
    return filter_bank->compute(image);
}

VArray VWordsTexton::inq_descriptor(int x, int y) const
{
    if (!filter_bank) {
        report_diagnostic("VWordsTexton::inq_descriptor -- no map is computed\n");
        return VArray();
    }
    return filter_bank->inq_descriptor(x, y);
}

VArray VWordsTexton::feature_map(const VArrayBase& image)
{
    // Checked before the base class is called, so an untrained dictionary costs no filter run and
    // gives an empty array.
    if (m_kmeans.cluster_centers.is_empty()) {
        report_diagnostic("VDimRedKMeans::inq_cluster_center -- index is out of range\n");
        report_diagnostic("VWordsTexton::assign_to_words : Bag of words representation should be trained before used.\n");
        return VArray();
    }
    return VWordsBase::feature_map(image);
}

const VArray* VWordsTexton::inq_all_descriptors() const
{
    // The pointer leads into the filter bank, so it dies with release_map.
    return filter_bank ? &filter_bank->responses : nullptr;
}

void VWordsTexton::release_map()
{
    filter_bank.reset();
}

} // namespace OrvixVisionLib

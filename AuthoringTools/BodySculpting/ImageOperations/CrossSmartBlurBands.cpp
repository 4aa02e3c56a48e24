/*
 * Picks the sample depth of the cross smart blur at compile time and runs it in bands over whole
 * maps. Both public functions forward to one template, which builds a fresh operation, sets
 * radius, quality and threshold, and then hands it to run_in_bands. That order matters because the
 * operation reads those settings while the bands run.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurBands.h"

#include <memory>

#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurInternal.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting {

namespace {

template <class Operation>
void run_cross_smart_blur(ZGeneralPixelMap& destination, const ZGeneralPixelMap& guide,
                          const ZGeneralPixelMap& target, int radius, double quality, double threshold)
{
    auto operation = std::make_unique<Operation>(guide.is_grey() ? 1 : 3, target.is_grey() ? 1 : 3);
    operation->set_radius(radius, quality);
    operation->set_threshold(threshold);
    // process expects the guide at index 0 and the target at index 1; swapped, the target would
    // supply the weights.
    const ZGeneralPixelMap* inputs[2] = {&guide, &target};
    ZGeneralPixelMap* outputs[1] = {&destination};
    run_in_bands(*operation, inputs, outputs, pmo_band_count());
}

} // namespace

void cross_smart_blur_8(ZGeneralPixelMap& destination, const ZGeneralPixelMap& guide, const ZGeneralPixelMap& target,
                        int radius, double quality, double threshold)
{
    run_cross_smart_blur<CrossSmartBlurInternal8>(destination, guide, target, radius, quality, threshold);
}

void cross_smart_blur_16(ZGeneralPixelMap& destination, const ZGeneralPixelMap& guide,
                         const ZGeneralPixelMap& target, int radius, double quality, double threshold)
{
    run_cross_smart_blur<CrossSmartBlurInternal16>(destination, guide, target, radius, quality, threshold);
}

} // namespace BodySculpting

#pragma once

class ZGeneralPixelMap;

namespace BodySculpting {

// Run the cross smart blur over the whole target in parallel bands, one per OpenMP worker
// and at most 64 (band i uses slot i): the 8-bit instance (8-bit samples, 32-bit sums) and
// the 16-bit one (16-bit samples, 64-bit sums). The operation is made with the guide's
// channel count, then the target's (1 for a grey map, 3 otherwise), set to (radius,
// quality) and the threshold, and reads {guide, target} into the destination. The maps
// must have one size (the caller checks).
void cross_smart_blur_8(ZGeneralPixelMap& destination, const ZGeneralPixelMap& guide, const ZGeneralPixelMap& target,
                        int radius, double quality, double threshold);
void cross_smart_blur_16(ZGeneralPixelMap& destination, const ZGeneralPixelMap& guide, const ZGeneralPixelMap& target,
                         int radius, double quality, double threshold);

} // namespace BodySculpting

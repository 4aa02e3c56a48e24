#pragma once

#include <memory>

class MarkupData;
class ZDoublePoint;
class ZGeneralPixelMap;
namespace OrvixFaceLib {
class HairPriorFinder;
}
namespace OrvixVisionLib {
class VPoint2DVec;
class VString;
}

// The thin layer through which the hair matte uses the hair prior finder: the finder is
// made on first use from the folder "bgmask/Hair" of the data folder and kept in a
// single-owner holder; a finder that cannot be made (its files are missing) is reported once
// in the diagnostic log, leaves the holder empty and is tried again at the next request.
// Holders are not guarded: their users lock around them.
using HairPriorHolder = std::unique_ptr<OrvixFaceLib::HairPriorFinder>;

void reset_hair_prior_finder(HairPriorHolder& holder);
// Throws what the finder's constructor throws.
HairPriorHolder create_hair_prior_finder(const OrvixVisionLib::VString& folder);
// True when the holder has a finder, made now if needed.
bool ensure_hair_prior_finder(HairPriorHolder& holder);
// The same with the finder's folder given (tests).
bool ensure_hair_prior_finder(HairPriorHolder& holder, const OrvixVisionLib::VString& folder);
// The hair prior of the crop (BGRA8) into `hair_map` (Alpha8, the crop's size): the face's
// markup points times `scale` plus `offset` place its landmarks in the crop. False, with the
// map unchanged, without a finder, or when the finder gives no prior.
bool compute_hair_prior(HairPriorHolder& holder, const ZGeneralPixelMap& crop, const MarkupData& markup, double scale,
                        const ZDoublePoint& offset, bool female, ZGeneralPixelMap& hair_map);
void delete_hair_prior_finder(HairPriorHolder& holder);

// The 49 face landmarks (0 … 48) of the markup, scaled and moved as above, with y measured
// from the image's height (the landmarks' convention); a landmark without its markup point is
// left at (0, 0), which the finder takes as missing.
OrvixVisionLib::VPoint2DVec markup_face_landmarks(const MarkupData& markup, double scale, const ZDoublePoint& offset,
                                                  int height);

// The holder the skin and hair finders share (guarded by the matting's hair prior lock).
HairPriorHolder& shared_hair_prior_holder();

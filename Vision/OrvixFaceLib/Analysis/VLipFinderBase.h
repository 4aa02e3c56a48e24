#pragma once

#include <memory>

namespace OrvixVisionLib {
class VImage;
class VPoint2DVec;
class VString;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The face analysis's lip finder: refines the lip points of a landmark fit.
class VLipFinderBase
{
public:
    virtual ~VLipFinderBase() = default;
    // Loads the models of the folder; false on failure.
    virtual bool init(const OrvixVisionLib::VString& model_folder) = 0;
    // The points of a fit (77-point layout, photograph coordinates) with the
    // mouth points 59 ... 76 re-estimated for an open or a closed mouth.
    virtual OrvixVisionLib::VPoint2DVec find_lips(const OrvixVisionLib::VImage& photograph,
                                                  const OrvixVisionLib::VPoint2DVec& points_77,
                                                  bool mouth_open) = 0;

protected:
    VLipFinderBase() = default;
};

// The process-wide lip finder; empty unless one is installed. Installed only
// while the face analysis sets up, read by every fit afterwards.
void set_lip_finder(std::shared_ptr<VLipFinderBase> finder);
std::shared_ptr<VLipFinderBase> inq_lip_finder();

} // namespace OrvixFaceLib

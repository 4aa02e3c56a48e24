#pragma once

#include <memory>

namespace OrvixVisionLib {
class VImage;
class VPoint2DVec;
class VString;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The face analysis's mouth-closed classifier.
class MouthClosedClassifierBase
{
public:
    virtual ~MouthClosedClassifierBase() = default;
    // Loads the models of the folder; false on failure.
    virtual bool init(const OrvixVisionLib::VString& model_folder) = 0;
    // True when the mouth of the fit (77-point layout, photograph
    // coordinates) is closed.
    virtual bool is_mouth_closed(const OrvixVisionLib::VPoint2DVec& points_77,
                                 const OrvixVisionLib::VImage& photograph) = 0;

protected:
    MouthClosedClassifierBase() = default;
};

// The process-wide classifier; empty unless one is installed.
void set_mouth_classifier(std::shared_ptr<MouthClosedClassifierBase> classifier);
std::shared_ptr<MouthClosedClassifierBase> inq_mouth_classifier();

} // namespace OrvixFaceLib

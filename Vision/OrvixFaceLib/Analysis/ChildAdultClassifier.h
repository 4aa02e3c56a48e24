#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <memory>
#include <string>
#include <vector>

namespace OrvixVisionLib {
class VArrayBase;
class VImage;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class FaceClassification;

// Child or adult from the frontal face template (the same template serves
// every view), classified on the template and its mirror image and averaged.
// The probability of class 1 (child), or not a number when no decision was
// made.
class ChildAdultClassifier
{
public:
    ChildAdultClassifier();
    // Loads at once.
    ChildAdultClassifier(const std::string& folder, const std::vector<std::string>& files);
    ~ChildAdultClassifier();
    ChildAdultClassifier(const ChildAdultClassifier&) = delete;
    ChildAdultClassifier& operator=(const ChildAdultClassifier&) = delete;

    // A new model from the folder's two files (classifier, descriptor).
    bool load(const std::string& folder, const std::vector<std::string>& files);
    bool load_model(const std::string& folder, const std::vector<std::string>& files);
    bool is_initialised() const { return initialised; }

    double classify(const OrvixVisionLib::VImage& image, int view, const OrvixVisionLib::VPoint2D& a,
                    const OrvixVisionLib::VPoint2D& b);
    double classify(const OrvixVisionLib::VArrayBase& image, int view, const OrvixVisionLib::VPoint2D& a,
                    const OrvixVisionLib::VPoint2D& b);
    OrvixVisionLib::VImage align_image(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2D& p,
                                       const OrvixVisionLib::VPoint2D& q, const OrvixVisionLib::VPoint2D& r,
                                       bool reject) const;

    const std::shared_ptr<FaceClassification>& inq_classification() const { return classification; }

private:
    std::shared_ptr<FaceClassification> classification;
    bool initialised = false;
};

} // namespace OrvixFaceLib

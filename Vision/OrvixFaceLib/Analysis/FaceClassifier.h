#pragma once

#include <memory>
#include <string>

class ZGeneralPixelMap;

namespace OrvixFaceLib {

class ChildAdultClassifier;
class GenderClassifier;
class VFaceResult;

// The gender and child/adult classifiers of the face analysis with their
// ready flags: loaded once from the model folder ("fc1.bin" + "fc1_uchar.bin"
// frontal gender, "fc2.bin" + "fc2_uchar.bin" three-quarter gender, "fc3.bin"
// + "fc3_uchar.bin" child/adult), then only read.
class FaceClassifier
{
public:
    FaceClassifier();
    ~FaceClassifier();
    FaceClassifier(const FaceClassifier&) = delete;
    FaceClassifier& operator=(const FaceClassifier&) = delete;

    // New classifiers read from the folder; each ready flag is its load's
    // outcome.
    void load(const std::string& folder);
    bool is_gender_ready() const { return gender_ready; }
    bool is_child_adult_ready() const { return child_adult_ready; }

    // Writes the face's gender (1, or 2 above probability 0.5) and age group
    // (1 child above 0.5, else 2 adult). The pixel map is the one in whose
    // frame the landmarks lie (y upwards). A classifier that is not ready or
    // makes no decision (eyes too close, non-frontal, template refused)
    // leaves its code as it was.
    void classify_face(VFaceResult& face, const ZGeneralPixelMap& map) const;

private:
    std::shared_ptr<GenderClassifier> gender_classifier;
    bool gender_ready = false;
    std::shared_ptr<ChildAdultClassifier> child_adult_classifier;
    bool child_adult_ready = false;
};

} // namespace OrvixFaceLib

/*
 * Writes gender and age codes into a face result from its eye landmarks and pixel map. Load fills
 * two independent classifiers, and either can fail without stopping the other. Classify_face turns
 * the yaw class into a view number, flips the eye points into image rows, and asks each ready
 * classifier for a probability. Load has to come first, since without it neither classifier is
 * ready and faces stay unchanged.
 */
#include "Vision/OrvixFaceLib/Analysis/FaceClassifier.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Analysis/ChildAdultClassifier.h"
#include "Vision/OrvixFaceLib/Analysis/GenderClassifier.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <cmath>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

FaceClassifier::FaceClassifier() = default;

FaceClassifier::~FaceClassifier() = default;

void FaceClassifier::load(const std::string& folder)
{
    gender_classifier = std::make_shared<GenderClassifier>();
    // The order matters: classifier then descriptor for the frontal view, followed by the same
    // pair for the three-quarter view.
    gender_ready = gender_classifier->load(folder, {"fc1.bin", "fc1_uchar.bin", "fc2.bin", "fc2_uchar.bin"});
    child_adult_classifier = std::make_shared<ChildAdultClassifier>();
    child_adult_ready = child_adult_classifier->load(folder, {"fc3.bin", "fc3_uchar.bin"});
}

void FaceClassifier::classify_face(VFaceResult& face, const ZGeneralPixelMap& map) const
{
    if (!gender_ready && !child_adult_ready)
        return;
    // Both eye references are needed to place the template.
    if (!face.point_valid[0] || !face.point_valid[6])
        return;
    const VImage image(map);
    const int h = map.height;
    // Yaw classes -2 and -1 give view 1, 1 and 2 give view 3, and other values stay frontal.
    int view = 2;
    if (face.yaw_class == -2 || face.yaw_class == -1)
        view = 1;
    else if (face.yaw_class == 1 || face.yaw_class == 2)
        view = 3;
    // Landmark y runs upwards and image rows run downwards: with a height of 1000, y = 300 becomes
    // row 700.
    const VPoint2D a(face.points[0].x, h - face.points[0].y);
    const VPoint2D b(face.points[6].x, h - face.points[6].y);
    if (gender_ready) {
        const double p = gender_classifier->classify_gender(image, view, a, b);
        // Without this test a refusal would compare false against 0.5 and be stored as gender 1.
        if (std::isfinite(p))
            face.gender = p > 0.5 ? 2 : 1;
    }
    if (child_adult_ready) {
        const double p = child_adult_classifier->classify(image, view, a, b);
        // The codes run the other way from gender: a high probability gives 1 here and 2 there.
        if (std::isfinite(p))
            face.age_group = p > 0.5 ? 1 : 2;
    }
}

} // namespace OrvixFaceLib

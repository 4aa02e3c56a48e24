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

// The aligned face template: the two outer eye corners go to fixed positions
// on row 33.5 of a 64 x 74 image (a 60 x 70 frame with a margin of 2).
struct FaceTemplate {
    static constexpr int margin = 2;
    static constexpr int width = 60 + 2 * margin;
    static constexpr int height = 70 + 2 * margin;
    static constexpr double eye_row = 31.5 + margin;
    // The three-quarter targets.
    static constexpr double three_quarter_x1 = 8.448 + margin;
    static constexpr double three_quarter_x2 = 35.328 + margin;
    // Eye corners closer than this give no gender template.
    static constexpr double min_eye_distance = 25.0;
};

// Where q lies between r and p along the line through them: 1 - |(q - r).(p - r)| / |p - r|^2,
// unclamped; not a number for coincident p and r.
double position_fraction(const OrvixVisionLib::VPoint2D& p, const OrvixVisionLib::VPoint2D& q,
                         const OrvixVisionLib::VPoint2D& r);
bool position_fraction_above_half(const OrvixVisionLib::VPoint2D& p, const OrvixVisionLib::VPoint2D& q,
                                  const OrvixVisionLib::VPoint2D& r);

// The frontal template of an image around the eye points p and r (q between
// them) for the classifier named by owner ("GenderClassifier" or
// "ChildAdultClassifier", whose template is called "gender" or "ChildAdult" in
// the messages). Empty for a position fraction outside [0.3, 0.7] (printed as
// "Non-frontal face") or, with reject, for a template that reaches outside the
// image; without reject a clipped template is reported and kept.
OrvixVisionLib::VImage align_frontal_template(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2D& p,
                                              const OrvixVisionLib::VPoint2D& q, const OrvixVisionLib::VPoint2D& r,
                                              bool reject, const char* owner, const char* template_name);

// Gender from an aligned face: a frontal model (template and its mirror
// image averaged) and a three-quarter model (faces turned the other way are
// mirrored first). View codes: 1 turned one way, 2 frontal, 3 turned the
// other way.
//
// The probability of class 1, or not a number when no decision was made (an
// empty image, a classifier not loaded, an empty template, an image the
// descriptor refuses): the caller then keeps the face unclassified.
class GenderClassifier
{
public:
    GenderClassifier();
    // Loads at once.
    GenderClassifier(const std::string& folder, const std::vector<std::string>& files);
    ~GenderClassifier();
    GenderClassifier(const GenderClassifier&) = delete;
    GenderClassifier& operator=(const GenderClassifier&) = delete;

    // New frontal and three-quarter models from the folder's four files
    // (frontal classifier, frontal descriptor, three-quarter classifier,
    // three-quarter descriptor).
    bool load(const std::string& folder, const std::vector<std::string>& files);
    bool load_models(const std::string& folder, const std::vector<std::string>& files);
    bool is_initialised() const { return initialised; }

    double classify_gender(const OrvixVisionLib::VImage& image, int view, const OrvixVisionLib::VPoint2D& a,
                           const OrvixVisionLib::VPoint2D& b);
    // Any array image, converted to an 8-bit image first.
    double classify_gender(const OrvixVisionLib::VArrayBase& image, int view, const OrvixVisionLib::VPoint2D& a,
                           const OrvixVisionLib::VPoint2D& b);

    OrvixVisionLib::VImage align_image(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2D& p,
                                       const OrvixVisionLib::VPoint2D& q, const OrvixVisionLib::VPoint2D& r,
                                       bool reject) const;
    OrvixVisionLib::VImage align_image_three_quarters(const OrvixVisionLib::VImage& image,
                                                      const OrvixVisionLib::VPoint2D& p,
                                                      const OrvixVisionLib::VPoint2D& q,
                                                      const OrvixVisionLib::VPoint2D& r, bool reject) const;

    const std::shared_ptr<FaceClassification>& inq_frontal() const { return frontal; }
    const std::shared_ptr<FaceClassification>& inq_three_quarter() const { return three_quarter; }

private:
    std::shared_ptr<FaceClassification> frontal;
    std::shared_ptr<FaceClassification> three_quarter;
    bool initialised = false;
};

} // namespace OrvixFaceLib

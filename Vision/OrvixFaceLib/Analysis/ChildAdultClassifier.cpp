/*
 * Scores a face as child or adult from an image and two eye points. Loading has to succeed before
 * classify gives a number. Classify warps the face onto the frontal template through the alignment
 * code shared with the gender classifier, then averages the model's answers for the template and
 * its mirror image. A refusal on the way comes out as not a number.
 */
#include "Vision/OrvixFaceLib/Analysis/ChildAdultClassifier.h"

#include "Vision/OrvixFaceLib/Analysis/FaceClassification.h"
#include "Vision/OrvixFaceLib/Analysis/GenderClassifier.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <limits>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

ChildAdultClassifier::ChildAdultClassifier() = default;

ChildAdultClassifier::ChildAdultClassifier(const std::string& folder, const std::vector<std::string>& files)
{
    load(folder, files);
}

ChildAdultClassifier::~ChildAdultClassifier() = default;

bool ChildAdultClassifier::load(const std::string& folder, const std::vector<std::string>& files)
{
    initialised = true;
    // Has to exist before load_model runs, which returns false while it is null. The earlier model
    // is dropped here even if the new load then fails.
    classification = std::make_shared<FaceClassification>();
    initialised = load_model(folder, files);
    return initialised;
}

bool ChildAdultClassifier::load_model(const std::string& folder, const std::vector<std::string>& files)
{
    const VString f = with_trailing_slash(VString(folder));
    if (!dir_exists(f) || files.size() != 2 || !classification)
        return false;
    return classification->load_model(f + VString(files[0]), "blur_uchar", f + VString(files[1]), 1.0, 1.0);
}

VImage ChildAdultClassifier::align_image(const VImage& image, const VPoint2D& p, const VPoint2D& q, const VPoint2D& r,
                                         bool reject) const
{
    return align_frontal_template(image, p, q, r, reject, "ChildAdultClassifier", "ChildAdult");
}

double ChildAdultClassifier::classify(const VImage& image, int view, const VPoint2D& a, const VPoint2D& b)
{
    constexpr double no_decision = std::numeric_limits<double>::quiet_NaN();
    if (image.is_empty()) {
        report_diagnostic("ChildAdultClassifier::classify -- input Image is empy\n");
        return no_decision;
    }
    if (!initialised) {
        report_diagnostic("ChildAdultClassifier::classify -- Classifier not initialised properly\n");
        return no_decision;
    }
    // Views 1 to 3 are accepted and handled alike; the number has no further effect.
    if (view < 1 || view > 3)
        return no_decision;
    // The midpoint gives a position fraction of 0.5, well within the frontal limits of 0.3 and
    // 0.7. If both eyes coincide the fraction is not a number and the template comes back empty.
    const VPoint2D m((a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
    VImage t = align_image(image, a, m, b, false);
    if (t.is_empty())
        return no_decision;
    const double p1 = classification->classify(VArray(t));
    // The flip changes t in place, so the first score has to be taken before it. If either score
    // is not a number, so is the average.
    t.flip_x();
    const double p2 = classification->classify(VArray(t));
    return (p1 + p2) / 2.0;
}

double ChildAdultClassifier::classify(const VArrayBase& image, int view, const VPoint2D& a, const VPoint2D& b)
{
    return classify(VImage(image), view, a, b);
}

} // namespace OrvixFaceLib

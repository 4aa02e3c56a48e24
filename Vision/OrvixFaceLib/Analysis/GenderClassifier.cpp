/*
 * Warps a face onto a fixed-size template by its two eye points and scores its gender. Both
 * alignment routes end in one resampling step that also finds whether the template reaches outside
 * the image. Frontal faces get eye columns computed from a position fraction and are scored twice,
 * plain and mirrored. Turned faces get fixed eye columns, and view 3 is mirrored first so that one
 * three-quarter model serves both sides. The frontal alignment is a free function because the
 * child/adult classifier uses it too.
 */
#include "Vision/OrvixFaceLib/Analysis/GenderClassifier.h"

#include "Vision/OrvixFaceLib/Analysis/FaceClassification.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <cmath>
#include <cstdio>
#include <limits>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

constexpr double no_decision = std::numeric_limits<double>::quiet_NaN();

// Reflects a point to match an image flipped left to right: at width 400, x = 100 becomes 300 and
// y stays.
VPoint2D mirrored(const VPoint2D& p, int width)
{
    return VPoint2D(width - p.x, p.y);
}

// True when every corner of the template, mapped back into the image, lies
// inside the image's rectangle.
bool template_inside(const VTransform2DSim& s, const VImage& image)
{
    const VTransform2DSim back = s.inq_inverse();
    const double w = image.inq_no_cols();
    const double h = image.inq_no_rows();
    for (const VPoint2D& corner : {VPoint2D(0, 0), VPoint2D(FaceTemplate::width, 0),
                                   VPoint2D(FaceTemplate::width, FaceTemplate::height), VPoint2D(0, FaceTemplate::height)}) {
        const VPoint2D q = back.apply(corner);
        // Written as a negated test so that a coordinate that is not a number counts as outside.
        if (!(q.x >= 0.0 && q.x <= w && q.y >= 0.0 && q.y <= h))
            return false;
    }
    return true;
}

// The template resampled through the similarity that takes p to t1 and r to t2.
VImage resample_template(const VImage& image, const VPoint2D& p, const VPoint2D& r, const VPoint2D& t1,
                         const VPoint2D& t2, bool reject, bool& clipped)
{
    // Two point pairs fix the whole similarity (turn, uniform scale and shift), so a third face
    // point has no part in the warp.
    const VTransform2DSim s(p, r, t1, t2);
    // Set even when the clipped template is still produced, so that the caller can choose its
    // message.
    clipped = !template_inside(s, image);
    if (clipped && reject)
        return VImage();
    return s.apply(image, VRect(FaceTemplate::width, FaceTemplate::height));
}

} // namespace

// Tells how far along the line from p to r the point q falls when projected onto it: 0 at p and 1
// at r. For p (0, 0), r (100, 0) and q (30, 20), the dot product is 7000, t is 70 and the result
// is 0.3. The absolute value folds points beyond r back, so q (120, 0) gives 0.8, not 1.2.
// Coinciding p and r divide zero by zero and give not a number.
double position_fraction(const VPoint2D& p, const VPoint2D& q, const VPoint2D& r)
{
    const double dx = p.x - r.x;
    const double dy = p.y - r.y;
    const double ex = q.x - r.x;
    const double ey = q.y - r.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double t = std::fabs(ex * dx + ey * dy) / length;
    return 1.0 - t / length;
}

bool position_fraction_above_half(const VPoint2D& p, const VPoint2D& q, const VPoint2D& r)
{
    return position_fraction(p, q, r) > 0.5;
}

VImage align_frontal_template(const VImage& image, const VPoint2D& p, const VPoint2D& q, const VPoint2D& r, bool reject,
                              const char* owner, const char* template_name)
{
    double o = position_fraction(p, q, r);
    // Happens when the two eye points coincide, which leaves no line to measure along.
    if (std::isnan(o)) {
        std::printf("Non-frontal face\n");
        return VImage();
    }
    o = std::min(1.0, std::max(0.0, o));
    // Both limits themselves are accepted. This is the one place where q influences the result
    // besides the eye columns derived from the same fraction.
    if (o < 0.3 || o > 0.7) {
        std::printf("Non-frontal face\n");
        return VImage();
    }
    double x1 = 0.0;
    double x2 = 0.0;
    // The two branches are mirror images on a 60-wide scale and meet at 0.5, where both give 13.2
    // and 46.8, so rounding around 0.5 causes no jump. At 0.3 the columns are 8.448 and 35.328; at
    // 0.7 they are 24.672 and 51.552, which is 60 minus those values in swapped order. A change to
    // one branch needs its counterpart in the other.
    if (o >= 0.5) {
        const double s = 1.0 - o;
        const double b = 1.0 - (1.8 * s + 0.1) * 0.22;
        x1 = (b - 0.28 - 0.56 * s) * 60.0;
        x2 = 60.0 * b;
    } else {
        x1 = (1.8 * o + 0.1) * 0.22 * 60.0;
        x2 = 33.6 * o + x1 + 16.8;
    }
    // Both eyes go on the same row, so a tilted face comes out level.
    const VPoint2D t1(x1 + FaceTemplate::margin, FaceTemplate::eye_row);
    const VPoint2D t2(x2 + FaceTemplate::margin, FaceTemplate::eye_row);
    bool clipped = false;
    VImage aligned = resample_template(image, p, r, t1, t2, reject, clipped);
    if (clipped) {
        // With reject set, the image is already empty here; otherwise the clipped template is
        // still returned and scored.
        if (reject)
            report_diagnostic("%s::align_image -- %s template image clipped. Skipping\n", owner, template_name);
        else
            report_diagnostic("%s::align_image -- %s template image clipped\nProceeding, but results may not be reliable\n",
                              owner, template_name);
    }
    return aligned;
}

GenderClassifier::GenderClassifier() = default;

GenderClassifier::GenderClassifier(const std::string& folder, const std::vector<std::string>& files)
{
    load(folder, files);
}

GenderClassifier::~GenderClassifier() = default;

bool GenderClassifier::load(const std::string& folder, const std::vector<std::string>& files)
{
    initialised = true;
    // Both objects are made anew before load_models, which refuses to run while either is null.
    frontal = std::make_shared<FaceClassification>();
    three_quarter = std::make_shared<FaceClassification>();
    initialised = load_models(folder, files);
    return initialised;
}

bool GenderClassifier::load_models(const std::string& folder, const std::vector<std::string>& files)
{
    const VString f = with_trailing_slash(VString(folder));
    if (!dir_exists(f) || files.size() != 4 || !frontal || !three_quarter)
        return false;
    // The second model is not read if the first fails, and one failure leaves the whole classifier
    // uninitialised, even for views the other model could serve.
    return frontal->load_model(f + VString(files[0]), "blur", f + VString(files[1]), 0.85, 1.0) &&
           three_quarter->load_model(f + VString(files[2]), "blur_uchar", f + VString(files[3]), 0.85, 1.0);
}

VImage GenderClassifier::align_image(const VImage& image, const VPoint2D& p, const VPoint2D& q, const VPoint2D& r,
                                     bool reject) const
{
    const double dx = p.x - r.x;
    const double dy = p.y - r.y;
    // Eyes closer than the minimum give an empty image, which ends as no decision. The child/adult
    // classifier calls the shared alignment without this limit.
    if (std::sqrt(dx * dx + dy * dy) < FaceTemplate::min_eye_distance)
        return VImage();
    return align_frontal_template(image, p, q, r, reject, "GenderClassifier", "gender");
}

VImage GenderClassifier::align_image_three_quarters(const VImage& image, const VPoint2D& p, const VPoint2D&,
                                                    const VPoint2D& r, bool reject) const
{
    const double dx = p.x - r.x;
    const double dy = p.y - r.y;
    if (std::sqrt(dx * dx + dy * dy) < FaceTemplate::min_eye_distance)
        return VImage();
    bool clipped = false;
    // The eye columns are constants here, so the middle point is left unnamed and no frontal check
    // is made.
    VImage aligned = resample_template(image, p, r, VPoint2D(FaceTemplate::three_quarter_x1, FaceTemplate::eye_row),
                                       VPoint2D(FaceTemplate::three_quarter_x2, FaceTemplate::eye_row), reject, clipped);
    // A clipped template that is not rejected passes without a message, unlike in the frontal
    // alignment.
    if (clipped && reject)
        report_diagnostic("GenderClassifier::align_image_three_quarters -- gender template image clipped -- rejecting\n");
    return aligned;
}

double GenderClassifier::classify_gender(const VImage& image, int view, const VPoint2D& a, const VPoint2D& b)
{
    if (image.is_empty()) {
        report_diagnostic("GenderClassifier::classify_gender -- input Image is empy\n");
        return no_decision;
    }
    if (!initialised) {
        report_diagnostic("GenderClassifier::classify_gender -- Gender classifier not initialised properly\n");
        return no_decision;
    }
    // Lying halfway between the eyes, this point yields a fraction of 0.5, so the frontal template
    // uses columns 13.2 and 46.8 plus the margin.
    const VPoint2D m((a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
    switch (view) {
    case 1: {
        const VImage t = align_image_three_quarters(image, a, m, b, false);
        return t.is_empty() ? no_decision : three_quarter->classify(VArray(t));
    }
    case 2: {
        VImage t = align_image(image, a, m, b, false);
        if (t.is_empty())
            return no_decision;
        const double p1 = frontal->classify(VArray(t));
        // Flips t in place, so the first score has to be taken before this. The average is not a
        // number if either score is.
        t.flip_x();
        const double p2 = frontal->classify(VArray(t));
        return (p1 + p2) / 2.0;
    }
    case 3: {
        const int w = image.inq_no_cols();
        const VImage flipped = image.inq_flipped_x();
        // Mirroring swaps left and right, so the eyes trade places: at width 400, a at x = 100 and
        // b at x = 200 become 300 and 200, and passing b first keeps the left eye first.
        const VImage t = align_image_three_quarters(flipped, mirrored(b, w), mirrored(m, w), mirrored(a, w), false);
        return t.is_empty() ? no_decision : three_quarter->classify(VArray(t));
    }
    default:
        return no_decision;
    }
}

double GenderClassifier::classify_gender(const VArrayBase& image, int view, const VPoint2D& a, const VPoint2D& b)
{
    return classify_gender(VImage(image), view, a, b);
}

} // namespace OrvixFaceLib

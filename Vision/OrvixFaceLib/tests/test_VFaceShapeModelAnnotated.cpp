/*
 * Checks how a linear face shape model works on annotated images: measuring fit errors, reducing
 * 77-point annotations to 49 points and filling in missing points. Each test builds an image with
 * face_image, writes points into it through VFaceFeatures::write_points and hands it to a model
 * with no variation. A fit by such a model is only its mean moved, turned and scaled, which makes
 * the expected values easy to work out.
 */
#include "Vision/OrvixFaceLib/Landmarks/FaceRect.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

std::unique_ptr<VAnnotatedImage> face_image(int n)
{
    // add_object receives the info by reference, so the static vector holds each info until the
    // program ends, longer than the images returned here.
    static std::vector<std::unique_ptr<VAnnotatedObjectInfo>> infos;
    auto info = std::make_unique<VAnnotatedObjectInfo>(VString("face"));
    // Point names count from 1 while point vectors count from 0: index 10 is "point_11".
    for (int k = 1; k <= n; ++k)
        info->add_point_info(VString(("point_" + std::to_string(k)).c_str()));
    auto image = std::make_unique<VAnnotatedImage>();
    image->add_object(*info, VString("face0"));
    infos.push_back(std::move(info));
    return image;
}

// A frontal face of 49 points: eye corners, nose, mouth where a face has them.
VPoint2DVec frontal_face()
{
    VPoint2DVec p(49);
    // Filler positions on a circle of radius 20 about (40, 55); the assignments below then
    // overwrite the points that need a definite place.
    for (int i = 0; i < 49; ++i)
        p[i] = VPoint2D(40.0 + 20.0 * std::cos(0.4 * i), 55.0 + 20.0 * std::sin(0.4 * i));
    p[0] = VPoint2D(30, 40);
    p[6] = VPoint2D(70, 40);
    p[22] = VPoint2D(50, 58);
    p[23] = VPoint2D(39, 72);
    p[24] = VPoint2D(61, 72);
    p[25] = VPoint2D(50, 69);
    p[26] = VPoint2D(50, 72);
    p[27] = VPoint2D(50, 73);
    p[28] = VPoint2D(50, 77);
    return p;
}

// A model of the frontal face without modes: every fit is its mean placed by
// the shape's pose.
VFaceShapeModelLinear mean_only_model()
{
    const VPoint2DVec mean = frontal_face();
    VArray m(98, 1);
    for (int i = 0; i < 49; ++i) {
        // The array interleaves x and y. Subtracting (50, 55) and dividing by 40, the distance
        // between points 0 and 6, takes point 0 from (30, 40) to (-0.5, -0.375).
        m(2 * i) = (mean[i].x - 50.0) / 40.0;
        m(2 * i + 1) = (mean[i].y - 55.0) / 40.0;
    }
    VFaceShapeModelLinear model;
    // EXPECT_TRUE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a model.
    EXPECT_TRUE(model.set_model(m, VArray::zeros_array(98, 98, 1), VArray(), VArray(), 1,
                                VFaceShapeModelLinear::kind_49));
    return model;
}

} // namespace

TEST(VFaceShapeModelAnnotated, FitErrorsNormalisedByTheFitsFaceBox)
{
    const VFaceShapeModelLinear model = mean_only_model();
    VPoint2DVec truth = frontal_face();
    // Without modes the fit cannot follow a single displaced point, so point 3 must end with a
    // larger error than its neighbour, point 2.
    truth[3] = VPoint2D(truth[3].x + 4.0, truth[3].y);
    struct Case {
        int missing;
        bool answered;
    };
    // Two missing points still give errors for all 49 points; a third makes the method return an
    // empty array.
    for (const Case& c : {Case {0, true}, Case {2, true}, Case {3, false}}) {
        std::unique_ptr<VAnnotatedImage> image = face_image(49);
        VPoint2DVec marked(truth);
        for (int k = 0; k < c.missing; ++k)
            marked[40 + k].valid = false;
        VFaceFeatures::write_points(marked, *image, VString("point"));
        VPoint2DVec fit, read_truth;
        const VArray errors = model.inq_normalised_fit_errors(*image, 5, &fit, &read_truth);
        if (!c.answered) {
            EXPECT_TRUE(errors.is_empty());
            continue;
        }
        ASSERT_EQ(errors.inq_no_elements(), 49) << c.missing;
        const VPoint2DVec expected_fit = model.constrain_shape(read_truth, 5, 2.0);
        const VRect box = inq_face_rect_from_shape(expected_fit, false, false);
        // The box height divides each expected error below, so it has to be positive first.
        ASSERT_GT(box.height, 0.0);
        for (int i = 0; i < 49; ++i)
            EXPECT_NEAR(errors(i),
                        std::hypot(expected_fit[i].x - read_truth[i].x, expected_fit[i].y - read_truth[i].y) / box.height,
                        1e-12);
        EXPECT_GT(errors(3), errors(2));
    }
}

TEST(VFaceShapeModelAnnotated, SeventySevenPointFacesAreReducedForA49PointModel)
{
    const VFaceShapeModelLinear model = mean_only_model();
    std::unique_ptr<VAnnotatedImage> image = face_image(77);
    // The 49 points are spread into the 77-point layout before writing, so the model has to bring
    // them back to 49 itself.
    VFaceFeatures::write_points(VFaceFeatures::inq_internal_from_points(frontal_face()), *image, VString("point"));
    VPoint2DVec truth;
    const VArray errors = model.inq_normalised_fit_errors(*image, 5, nullptr, &truth);
    ASSERT_EQ(truth.size(), 49);
    EXPECT_EQ(errors.inq_no_elements(), 49);
}

TEST(VFaceShapeModelAnnotated, CompletedPointsAreMarkedOccluded)
{
    const VFaceShapeModelLinear model = mean_only_model();
    std::unique_ptr<VAnnotatedImage> image = face_image(49);
    VPoint2DVec marked = frontal_face();
    // The other 47 points agree with the model's mean up to a similarity, so a completed point
    // should land where it was before being dropped; the last check tests this for point 10.
    marked[10].valid = false;
    marked[30].valid = false;
    VFaceFeatures::write_points(marked, *image, VString("point"));
    model.complete_annotated_points(*image, true);
    const VPoint2DVec back = VFaceFeatures::read_points(*image, false, VString("point"));
    for (int i = 0; i < 49; ++i) {
        EXPECT_TRUE(back[i].valid) << i;
        const auto* point = dynamic_cast<const VObjectAnnotationPoint*>(
            image->inq_annotations(VString(("point_" + std::to_string(i + 1)).c_str())).front());
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->occluded, i == 10 || i == 30) << i;
    }
    EXPECT_NEAR(back[10].x, frontal_face()[10].x, 1e-6);
}

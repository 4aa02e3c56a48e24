#pragma once

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VAnnotatedImage;
class VArrayInt;
class VContour;
class VContourVec;
class VCubicSplineCurve2D;
class VPoint2D;
class VPoint2DVec;
class VPoint3D;
class VString;
class VTransform2DSim;
class VArray;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The fixed vocabulary of facial feature points and the two point layouts the
// face code works in: the 77-point internal layout of the shape models and
// mean shapes, and the 49-point layout (the first 49 points of the landmark
// fitter's 51). Left and right are the image's left and right. Every function
// is static and stateless; index lookups trust their argument (0-48 for the
// 49-point layout, 0-76 for the internal one) except inq_index_of_internal,
// which answers -1 for anything it does not map.
class VFaceFeatures
{
public:
    enum FeatureId {
        FID_LEFT_EYE_OUTER, FID_LEFT_EYE_INNER, FID_LEFT_EYE_TOP_L, FID_LEFT_EYE_TOP_R,
        FID_LEFT_EYE_BOTTOM_L, FID_LEFT_EYE_BOTTOM_R, FID_RIGHT_EYE_OUTER, FID_RIGHT_EYE_INNER,
        FID_RIGHT_EYE_TOP_L, FID_RIGHT_EYE_TOP_R, FID_RIGHT_EYE_BOTTOM_L, FID_RIGHT_EYE_BOTTOM_R,
        FID_LEFT_EYEBROW_OUTER, FID_LEFT_EYEBROW_INNER, FID_LEFT_EYEBROW_TOP, FID_LEFT_EYEBROW_BOTTOM,
        FID_RIGHT_EYEBROW_OUTER, FID_RIGHT_EYEBROW_INNER, FID_RIGHT_EYEBROW_TOP, FID_RIGHT_EYEBROW_BOTTOM,
        FID_NOSE_LEFT, FID_NOSE_RIGHT, FID_NOSE_TIP, FID_MOUTH_LEFT, FID_MOUTH_RIGHT,
        FID_TOP_LIP_TOP, FID_TOP_LIP_BOTTOM, FID_BOTTOM_LIP_TOP, FID_BOTTOM_LIP_BOTTOM,
        FID_CHIN, FID_LEFT_CHEEK, FID_RIGHT_CHEEK, FID_FOREHEAD, FID_LEFT_EAR, FID_RIGHT_EAR,
        FID_LEFT_JAW, FID_RIGHT_JAW,
        FID_COUNT
    };

    // The 37 feature names ("FID_LEFT_EYE_OUTER" ...) in index order.
    static std::vector<OrvixVisionLib::VString> inq_feature_names();
    static int inq_no_points() { return 49; }
    static int inq_no_internal_points() { return 77; }

    // The internal point of 49-layout point i.
    static int inq_internal_index(int i);
    // The 49-layout point whose internal point is k, or -1 when none is.
    static int inq_index_of_internal(int k);
    // The point's number in the 68-point numbering, counted from 0; -2 for
    // the five points that numbering lacks.
    static int inq_68_point_index(int i);
    static int inq_mirror_index(int i);
    static int inq_internal_mirror_index(int k);

    // Index columns of the features (see the .cpp for their order).
    static OrvixVisionLib::VArrayInt inq_eye_indices(bool left, bool internal);
    static OrvixVisionLib::VArrayInt inq_eyebrow_indices(bool left);
    static OrvixVisionLib::VArrayInt inq_nose_indices(bool internal);
    static OrvixVisionLib::VArrayInt inq_mouth_indices(bool internal);
    static OrvixVisionLib::VArrayInt inq_jaw_indices(bool internal);
    // The 49-layout list whatever the flag; internal true is reported.
    static OrvixVisionLib::VArrayInt inq_inner_mouth_indices(bool internal);

    // Layout conversions; a list of the wrong size gives an empty result.
    static OrvixVisionLib::VPoint2DVec inq_points_from_internal(const OrvixVisionLib::VPoint2DVec& internal_points);
    static std::vector<OrvixVisionLib::VPoint2D> inq_point_vector_from_internal(
        const OrvixVisionLib::VPoint2DVec& internal_points);
    static OrvixVisionLib::VPoint2DVec inq_internal_from_points(const OrvixVisionLib::VPoint2DVec& points);
    static std::vector<double> inq_values_from_internal(const std::vector<double>& internal_values);

    // Relabelled by the internal mirror permutation (77 entries, else empty).
    static OrvixVisionLib::VPoint2DVec inq_internal_mirror_order(const OrvixVisionLib::VPoint2DVec& internal_points);
    static std::vector<double> inq_internal_values_mirror_order(const std::vector<double>& internal_values);

    // Mirrored about x = width / 2 and relabelled. Internal: invalid points
    // become (0, 0) invalid. 49-point: every point is reflected, keeping its
    // flag; a list of another size gives an empty list.
    static OrvixVisionLib::VPoint2DVec inq_mirrored_internal_points(const OrvixVisionLib::VPoint2DVec& internal_points,
                                                                    double width);
    static OrvixVisionLib::VPoint2DVec inq_mirrored_points(const OrvixVisionLib::VPoint2DVec& points, double width);

    // ---- feature contours -------------------------------------------------------
    // Copies of the listed points (position and flag) in outline order. The 49-point
    // contours need at least 49 points, the internal ones at least 77; further points
    // are ignored, a shorter list is reported and gives an empty contour.
    static OrvixVisionLib::VContour inq_left_eye_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_right_eye_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_left_eyebrow_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_right_eyebrow_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_outer_lip_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_inner_mouth_contour(const OrvixVisionLib::VPoint2DVec& points);
    // Open.
    static OrvixVisionLib::VContour inq_nose_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_face_outline_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_left_eye_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_right_eye_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_left_eyebrow_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_right_eyebrow_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_outer_lip_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_nose_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_face_outline_contour(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_jaw_contour(const OrvixVisionLib::VPoint2DVec& points);
    // Only the valid points, in index order.
    static OrvixVisionLib::VContourVec inq_internal_visible_eye_contours(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VContour inq_internal_visible_outer_lip_contour(const OrvixVisionLib::VPoint2DVec& points);
    // Jaw (open, through the jaw curve's knots), left eye, right eye, outer lip, inner
    // mouth, nose, left eyebrow, right eyebrow.
    static OrvixVisionLib::VContourVec inq_feature_contours(const OrvixVisionLib::VPoint2DVec& points);
    // Face outline, right eye, left eye, outer lip, inner mouth (of the 49 points of the
    // first 77), nose, right eyebrow, left eyebrow.
    static OrvixVisionLib::VContourVec inq_internal_feature_contours(const OrvixVisionLib::VPoint2DVec& points);
    // The open spline through the seven jaw points 41, 38, 43, 37 (the chin, parameter
    // 3), 44, 39, 42.
    static OrvixVisionLib::VCubicSplineCurve2D inq_jaw_curve(const OrvixVisionLib::VPoint2DVec& points);

    // ---- measures -----------------------------------------------------------------
    // Means of the internal eye points 30-37 and 40-47, and their distance.
    static OrvixVisionLib::VPoint2D inq_internal_left_eye_centre(const OrvixVisionLib::VPoint2DVec& points);
    static OrvixVisionLib::VPoint2D inq_internal_right_eye_centre(const OrvixVisionLib::VPoint2DVec& points);
    static double inq_internal_eye_distance(const OrvixVisionLib::VPoint2DVec& points);
    // The mean distance of the upper inner lip points to the lower inner lip, over the
    // distance between the mouth corners; 0 when the corners coincide. A 77-point list
    // is reduced to the 49-point layout first.
    static double inq_mouth_openness(const OrvixVisionLib::VPoint2DVec& points);
    // Points 38 and 39 moved halfway along their half of the jaw curve, 43 and 44 to
    // three tenths of the half from the chin; a half of no length leaves its points.
    static void respace_jaw_points(OrvixVisionLib::VPoint2DVec& points);

    // ---- face points in annotated images ------------------------------------------
    // Point k is the point annotation prefix + "_" + (k + 1).
    // The point index a name denotes: every "point_" removed, the rest read as a number,
    // truncated, minus 1 (-1 for a name without a number).
    static int inq_point_number(const OrvixVisionLib::VString& name);
    // n points, each from the first object that has its annotation set, else (0, 0)
    // not valid.
    static OrvixVisionLib::VPoint2DVec read_named_points(const OrvixVisionLib::VAnnotatedImage& image, int n,
                                                             const OrvixVisionLib::VString& prefix);
    // 77 points when internal, else 49.
    static OrvixVisionLib::VPoint2DVec read_points(const OrvixVisionLib::VAnnotatedImage& image, bool internal,
                                                       const OrvixVisionLib::VString& prefix);
    // Each point into the first point annotation of its name: a valid one sets the
    // position and marks it set, an invalid one marks it not set; names without a point
    // annotation are skipped.
    static void write_points(const OrvixVisionLib::VPoint2DVec& points, OrvixVisionLib::VAnnotatedImage& image,
                             const OrvixVisionLib::VString& prefix);
    // The internal points "point_1" ... "point_77" reduced to the 49-point layout and
    // written back under "point", with their occluded flags.
    static void convert_internal_annotations(OrvixVisionLib::VAnnotatedImage& image);
    // A mirrored copy of a face image, width that of its set "image_rect" box (else
    // 1000): the numbered points x to w - x and relabelled (internal when prefix + "_77"
    // is set), their occluded flags with them; the pair prefix + "_100"/"_101" mirrored
    // by the point annotation (x to w - 1 - x) and exchanged; bounding boxes mirrored;
    // "yaw" negated; "left_eye_open" and "right_eye_open" exchanged.
    static std::unique_ptr<OrvixVisionLib::VAnnotatedImage> inq_mirrored_annotated_image(
        const OrvixVisionLib::VAnnotatedImage& image, const OrvixVisionLib::VString& prefix);

    // ---- shape priors (tables of VFaceShapePriors::inq_installed) ---------------
    // The 77 mean points of a pose category 0-4 in the normalised face frame (1 and 3
    // share a table, 0 and 4 too; 0 and 1 are mirrored); points the tables lack are not
    // valid. Another category is reported and gives an empty list.
    static OrvixVisionLib::VPoint2DVec inq_mean_stasm_internal_posns(int category);
    static OrvixVisionLib::VPoint2DVec inq_mean_frontal_internal_shape();
    // The nose towards the image's right.
    static OrvixVisionLib::VPoint2DVec inq_mean_three_quarter_internal_shape();
    static OrvixVisionLib::VPoint2DVec inq_mean_three_quarter_internal_shape_mirrored();
    static OrvixVisionLib::VPoint2DVec inq_mean_frontal_shape();
    static OrvixVisionLib::VPoint2DVec inq_mean_three_quarter_shape_mirrored();
    // 77 entries, 14 of them valid: the sparse 3-D head of the head-pose estimate.
    static std::vector<OrvixVisionLib::VPoint3D> inq_pose_model_3d();
    // 77 entries in millimetre-sized units.
    static std::vector<OrvixVisionLib::VPoint3D> inq_mean_internal_shape_3d();
    // Face points (77, internal layout) to a square frame of side size: the face fitted
    // onto the category's mean over the mean's valid points, the mean's outer eye
    // corners and upper lip onto their places in the frame, all scaled by scale about
    // the frame's centre. Wrong point counts and categories are reported.
    static OrvixVisionLib::VTransform2DSim inq_normalising_transform(const OrvixVisionLib::VPoint2DVec& points,
                                                                     int category, int size, double scale);
    // The picture resampled into that size x size frame.
    static OrvixVisionLib::VArray warp_to_normalised_frame(const OrvixVisionLib::VArray& image,
                                                           const OrvixVisionLib::VPoint2DVec& points, int category,
                                                           int size, double scale);
};

} // namespace OrvixFaceLib

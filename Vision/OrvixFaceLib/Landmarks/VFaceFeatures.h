#pragma once

#include <vector>

namespace OrvixVisionLib {
class VArrayInt;
class VPoint2D;
class VPoint2DVec;
class VString;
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
};

} // namespace OrvixFaceLib

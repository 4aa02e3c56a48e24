#pragma once

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {
class VArray;
class VPoint2DVec;
class VProbModelMixGauss;
class VString;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The statistical lip shape models that steer the lip finder's search, read
// from four Gaussian-mixture files of a model folder. Each mouth state (open,
// closed) has a shape mixture over its lip shape vector (the open or closed
// lip shape points, flattened to x0, y0, x1, y1, ... in mouth-frame
// coordinates: 36 and 30 entries) and an error mixture over the same vector
// with as many components.
//
// For each lip line the set gives a position prior (the shape mixture
// conditioned on the other lip points) and a shape prior (the error mixture's
// marginal over the line's points, moved to the current points and weighted
// by the shape mixture's responsibilities); and the two corners' error
// distributions. Landmarks are the 77 points in the mouth frame.
//
// The queries read the set only and may run from several threads after init.
class VLipShapeModels
{
public:
    VLipShapeModels(int mouth_width_in, int mouth_height_in);
    ~VLipShapeModels();
    VLipShapeModels(const VLipShapeModels&) = delete;
    VLipShapeModels& operator=(const VLipShapeModels&) = delete;

    // Reads "lip_error_dist_qz_W_H.bin", "lip_error_dist_qz_W_H_open.bin",
    // "lip_dist_W_H.bin" and "lip_dist_W_H_open.bin" from the folder (with or
    // without a trailing separator), in this order, each only when the ones
    // before were read. True when all four were read and fit together: the
    // shape vectors' dimensions (30 closed, 36 open) and, per state, one
    // error component for each shape component. Mixtures read before a
    // failure stay.
    bool init(const OrvixVisionLib::VString& folder);
    // True once init has read four mixtures that fit together.
    bool is_loaded() const { return loaded; }

    // K x 1: the responsibilities of the state's shape components for the
    // current shape vector, each raised to at least 1e-6.
    OrvixVisionLib::VArray inq_component_weights(const OrvixVisionLib::VPoint2DVec& landmarks, bool open) const;

    // Position priors: mixtures over the line's points given the rest.
    OrvixVisionLib::VProbModelMixGauss inq_outer_upper_position(const OrvixVisionLib::VPoint2DVec& landmarks,
                                                                bool open) const;
    OrvixVisionLib::VProbModelMixGauss inq_inner_upper_position(const OrvixVisionLib::VPoint2DVec& landmarks) const;
    OrvixVisionLib::VProbModelMixGauss inq_inner_lower_position(const OrvixVisionLib::VPoint2DVec& landmarks) const;
    OrvixVisionLib::VProbModelMixGauss inq_closed_line_position(const OrvixVisionLib::VPoint2DVec& landmarks) const;
    OrvixVisionLib::VProbModelMixGauss inq_outer_lower_position(const OrvixVisionLib::VPoint2DVec& landmarks,
                                                                bool open) const;

    // Shape priors: the two corners first (dimensions 0 - 3), then the line's
    // own points (the outer upper line lists its seven points in order).
    OrvixVisionLib::VProbModelMixGauss inq_outer_upper_shape(const OrvixVisionLib::VPoint2DVec& landmarks,
                                                             bool open) const;
    OrvixVisionLib::VProbModelMixGauss inq_inner_upper_shape(const OrvixVisionLib::VPoint2DVec& landmarks) const;
    OrvixVisionLib::VProbModelMixGauss inq_inner_lower_shape(const OrvixVisionLib::VPoint2DVec& landmarks) const;
    OrvixVisionLib::VProbModelMixGauss inq_closed_line_shape(const OrvixVisionLib::VPoint2DVec& landmarks) const;
    OrvixVisionLib::VProbModelMixGauss inq_outer_lower_shape(const OrvixVisionLib::VPoint2DVec& landmarks,
                                                             bool open) const;
    // A corner's error distribution, re-weighted but not moved.
    OrvixVisionLib::VProbModelMixGauss inq_left_corner_offset(const OrvixVisionLib::VPoint2DVec& landmarks,
                                                              bool open) const;
    OrvixVisionLib::VProbModelMixGauss inq_right_corner_offset(const OrvixVisionLib::VPoint2DVec& landmarks,
                                                               bool open) const;

    // The flattened shape vector of a state (36 x 1 open, 30 x 1 closed).
    static OrvixVisionLib::VArray inq_shape_vector(const OrvixVisionLib::VPoint2DVec& landmarks, bool open);
    // Null until init has read it.
    const OrvixVisionLib::VProbModelMixGauss* inq_shape_mixture(bool open) const;
    const OrvixVisionLib::VProbModelMixGauss* inq_error_mixture(bool open) const;

    int inq_mouth_width() const { return mouth_width; }
    int inq_mouth_height() const { return mouth_height; }

private:
    // The conditional of the state's shape mixture over the listed entries.
    OrvixVisionLib::VProbModelMixGauss position_prior(const OrvixVisionLib::VPoint2DVec& landmarks, bool open,
                                                      const OrvixVisionLib::VArray& predicted) const;
    // The marginal of the state's error mixture over the kept entries, moved
    // by the shape vector there (when translated) and weighted by the
    // responsibilities.
    OrvixVisionLib::VProbModelMixGauss shape_prior(const OrvixVisionLib::VPoint2DVec& landmarks, bool open,
                                                   const OrvixVisionLib::VArray& kept, bool translated) const;

    std::unique_ptr<OrvixVisionLib::VProbModelMixGauss> lip_dist_open;
    std::unique_ptr<OrvixVisionLib::VProbModelMixGauss> lip_dist_closed;
    std::unique_ptr<OrvixVisionLib::VProbModelMixGauss> lip_error_open;
    std::unique_ptr<OrvixVisionLib::VProbModelMixGauss> lip_error_closed;
    std::int32_t mouth_height = 0;
    std::int32_t mouth_width = 0;
    bool loaded = false;
};

} // namespace OrvixFaceLib

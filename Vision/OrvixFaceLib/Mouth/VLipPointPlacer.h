#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {
class VArrayInt;
class VPoint2DVec;
class VProbModelMVarGauss;
class VProbModelMixGauss;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VLipShapeModels;

// Places the mouth landmarks on the lip lines the lip finder traces. A
// traced line is a 1 x W row holding, for every column x of the mouth frame,
// the row of the line there. Three inner points of a line are picked where
// the line's curvature suits them (the corners of a lip outline bend one
// way, its middle the other) and where the line's shape prior finds them
// likely; the outer lower line's points take the prior's columns.
//
// Landmarks are the 77 points in the mouth frame; a pick that finds no
// column keeps the landmark where it was.
class VLipPointPlacer
{
public:
    VLipPointPlacer(int mouth_width_in, int mouth_height_in);

    // 61, 62, 63 picked on the outer upper line; 60 and 64 halfway between
    // them and the corners, on the line.
    void place_outer_upper(const OrvixVisionLib::VArrayInt& line, const VLipShapeModels& models,
                           OrvixVisionLib::VPoint2DVec& points, bool open) const;
    // 68, 67, 66 (open mouth).
    void place_inner_upper(const OrvixVisionLib::VArrayInt& line, const VLipShapeModels& models,
                           OrvixVisionLib::VPoint2DVec& points) const;
    // 69, 70, 71 (open mouth).
    void place_inner_lower(const OrvixVisionLib::VArrayInt& line, const VLipShapeModels& models,
                           OrvixVisionLib::VPoint2DVec& points) const;
    // Where closed lips meet: 68 = 69, 67 = 70, 66 = 71.
    void place_inner_closed(const OrvixVisionLib::VArrayInt& line, const VLipShapeModels& models,
                            OrvixVisionLib::VPoint2DVec& points) const;
    // 76, 75, 74, 73, 72 at the columns of the prior's most probable
    // component, on the line.
    void place_outer_lower(const OrvixVisionLib::VArrayInt& line, const VLipShapeModels& models,
                           OrvixVisionLib::VPoint2DVec& points, bool open) const;

    // Three points on the line, left to right with strictly increasing
    // columns, under a Gaussian over their six coordinates and the curvature
    // weight. A point whose search window is empty comes back invalid.
    OrvixVisionLib::VPoint2DVec pick_three_points(const OrvixVisionLib::VArrayInt& line,
                                                  const OrvixVisionLib::VProbModelMVarGauss& gaussian,
                                                  double curvature_weight) const;
    // The curvature signal of a line: its smoothed second derivative, 0 in
    // the first and last 16 columns.
    static std::vector<double> inq_curvature(const OrvixVisionLib::VArrayInt& line);

    double outer_upper_curvature_closed = 20.0;
    double outer_upper_curvature_open = 40.0;
    double lips_meet_curvature = 2.5;
    double inner_upper_curvature = 21.0;
    double inner_lower_curvature = 0.1;
    std::int32_t mouth_height = 0;
    std::int32_t mouth_width = 0;

private:
    // Picks on the line under the most probable component of a shape prior
    // (its dimensions 4 ... 9) and writes the valid picks into the targets.
    void place_three(const OrvixVisionLib::VArrayInt& line, const OrvixVisionLib::VProbModelMixGauss& prior,
                     double curvature_weight, OrvixVisionLib::VPoint2DVec& points, const int (&targets)[3],
                     const int* twins) const;
};

} // namespace OrvixFaceLib

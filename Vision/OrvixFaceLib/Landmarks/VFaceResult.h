#pragma once

#include "Utility/Geometry/ZIntRect.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace OrvixFaceLib {

// One found face in the pixel-map convention (x from the left, y upwards
// from the bottom row): the 51 fitted landmarks, a second 77-point set, the
// head-pose values of detection and fit, the face analysis's verdicts and
// the fit's named predictions.
class VFaceResult
{
public:
    static constexpr int no_points = 51;
    static constexpr int no_points_77 = 77;
    // No yaw class was given.
    static constexpr int no_yaw_class = 9999;

    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    explicit VFaceResult(const ZIntRect& box_in);

    // Indices outside the set change nothing.
    void set_point(int i, const Point& point);
    void set_point77(int i, const Point& point);
    void set_gender(int value) { gender = value; }
    void set_age_group(int value) { age_group = value; }
    void set_shape_yaw(float value) { shape_yaw = value; }
    void set_detector_yaw(float value) { detector_yaw = value; }
    void set_yaw_class(int value) { yaw_class = value; }
    std::map<std::string, std::vector<double>>& inq_attributes() { return attributes; }
    // Moves nose points 20 and 21 by 0.6 / 18 of the step from point 40 to
    // point 37.
    void shift_nose_points();

    ZIntRect box;
    std::array<Point, no_points> points {};
    std::array<bool, no_points> point_valid {};
    std::array<Point, no_points_77> points77 {};
    std::array<bool, no_points_77> point77_valid {};
    // 0 not classified, else 1 or 2.
    int gender = 0;
    int age_group = 0;
    float shape_yaw = 0.0f;
    float detector_yaw = 0.0f;
    int yaw_class = no_yaw_class;
    std::map<std::string, std::vector<double>> attributes;
};

// The markup point of the face editor that landmark key is moved into, or
// null: group 0 rows always answer; others when their group bit is in the
// mask (1 lips, 2 eyes, 4 eyebrows, 8 face outline).
const char* face_landmark_markup_name(int key, int group_mask);

} // namespace OrvixFaceLib

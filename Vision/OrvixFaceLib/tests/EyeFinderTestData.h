#pragma once

// A synthetic face for the eye finder's tests, and a compact tree set written for it:
// trees over one or two feature bytes that encode lookups (iris pixels by colour,
// corner and centre votes as target minus position), so that the finder's machinery
// (frames, turns, scales, votes and fits) can be followed end to end without trained
// models.

#include "Vision/OrvixFaceLib/tests/EyeTreeFiles.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace eye_test_data {

// The upright face, top-down: eye centres 140 pixels apart, each eye a white ellipse
// of half-width 30 with a blue iris of radius 12 at its centre, on grey skin.
struct Face {
    static constexpr int WIDTH = 400;
    static constexpr int HEIGHT = 300;
    static constexpr double HALF_WIDTH = 30;
    static constexpr double IRIS_RADIUS = 12;
    cv::Point2d centre[2] = {{130, 140}, {270, 140}};
    cv::Point2d outer[2] = {{100, 140}, {300, 140}};
    cv::Point2d inner[2] = {{160, 140}, {240, 140}};
    cv::Point2d iris[2] = {{130, 140}, {270, 140}};
};

// Draws the face at `zoom` (positions and sizes times zoom) on a canvas at least
// `min_width` wide; without `right_iris` the second eye is white only.
inline cv::Mat draw_face(double zoom = 1.0, bool left_iris = true, bool right_iris = true, bool eyes = true,
                         int min_width = 0)
{
    const Face face;
    cv::Mat image(static_cast<int>(Face::HEIGHT * zoom), std::max(min_width, static_cast<int>(Face::WIDTH * zoom)),
                  CV_8UC3, cv::Scalar(170, 170, 170));
    if (!eyes)
        return image;
    for (int e = 0; e < 2; ++e) {
        const cv::Point centre(static_cast<int>(face.centre[e].x * zoom), static_cast<int>(face.centre[e].y * zoom));
        cv::ellipse(image, centre, cv::Size(static_cast<int>(Face::HALF_WIDTH * zoom), static_cast<int>(14 * zoom)), 0, 0,
                    360, cv::Scalar(235, 235, 235), -1);
        if ((e == 0 && left_iris) || (e == 1 && right_iris))
            cv::circle(image, centre, static_cast<int>(Face::IRIS_RADIUS * zoom), cv::Scalar(200, 70, 20), -1);
    }
    return image;
}

// Tree feature indices: 4 levels x 55 descriptor bytes, one option byte, then the tail.
constexpr int TAIL = 4 * 55 + 1;

// Writes the compact tree set (detection skipped) for the face: corner trees that vote
// `corner_offset` resized pixels either side of the eye centre, iris-centre trees that
// vote for the midpoint of the corners, segmentation by colour (white by the level-0
// mean, the iris by its blue: descriptor byte 52 is blue minus the mean, + 127), a radius tree from the
// horizontal edge distances and a pupil of 0.4.
inline void write_face_trees(const std::string& folder, int corner_offset)
{
    using eye_tree_files::TreeBuilder;
    using eye_tree_files::clamp_byte;
    using eye_tree_files::write_file;
    auto one = [&](const std::string& name, const std::function<int(TreeBuilder&)>& build) {
        TreeBuilder b;
        const int root = build(b);
        write_file(folder + "/" + name + ".tree", b.bytes(root));
    };
    // Corner stage: tail bytes (cy - y + 127) and the mirrored-aware (cx - x + 127).
    one("eyeCornerOY0", [](TreeBuilder& b) { return b.lookup(TAIL, [](int v) { return v; }); });
    one("eyeCornerIY0", [](TreeBuilder& b) { return b.lookup(TAIL, [](int v) { return v; }); });
    one("eyeCornerOX0", [&](TreeBuilder& b) {
        return b.lookup(TAIL + 1, [&](int v) { return clamp_byte(v - corner_offset); });
    });
    one("eyeCornerIX0", [&](TreeBuilder& b) {
        return b.lookup(TAIL + 1, [&](int v) { return clamp_byte(v + corner_offset); });
    });
    // Segmentation by the level-0 colour mean (descriptor byte 51).
    for (int i = 0; i < 2; ++i) {
        one("eyeSegmentation" + std::to_string(i),
            [](TreeBuilder& b) { return b.lookup(51, [](int v) { return v >= 240 ? 255 : 0; }); });
        one("irisSegmentation" + std::to_string(i),
            [](TreeBuilder& b) { return b.lookup(52, [](int v) { return v >= 170 ? 255 : 0; }); });
    }
    // Iris centre in thirds of a pixel: the corners' midpoint minus the pixel.
    one("irisCenterDX0", [](TreeBuilder& b) {
        return b.lookup2(TAIL + 1, TAIL + 3, [](int a, int c) {
            return clamp_byte(127 + static_cast<int>(std::lround(1.5 * ((a - 127) + (c - 127)))));
        });
    });
    one("irisCenterDY0", [](TreeBuilder& b) {
        return b.lookup(TAIL + 2, [](int v) { return clamp_byte(127 + 3 * (v - 127)); });
    });
    // Distance from the iris centre in radii, from the distances to the iris edges along
    // the row: r^2 - back x fwd is the squared distance.
    const double r = Face::IRIS_RADIUS * 198.0 / 140.0;
    one("irisRadius0", [r](TreeBuilder& b) {
        return b.lookup2(0, 1, [r](int back, int fwd) {
            const double d2 = std::max(0.0, r * r - static_cast<double>(back) * fwd);
            return clamp_byte(static_cast<int>(std::lround(127 * std::sqrt(d2) / r)));
        });
    });
    one("pupil0", [](TreeBuilder& b) { return b.leaf(102); });
}

// The corner offset in resized pixels the face needs: half an eye width at the corner
// stage's span of 170 pixels for a centre distance of 140.
constexpr int FACE_CORNER_OFFSET = 36;

} // namespace eye_test_data

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "FaceRetouch/Retouch/EyeDetailDrivers.h"
#include "FaceRetouch/Retouch/PixelOperation.h"
#include "FaceRetouch/Retouch/WhitenPixelOperations.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

// What one render of the face engine works with, set by prepare_pass on the driver's
// thread and only read by the workers (but for the white points, which worker 0 writes
// between two waits of every worker).
//
// Every level image of the render covers `working` (the view at the level grown by the
// effects' margin, within the photograph): its pixel (0, 0) lies at the corner of
// `working`, so level coordinates minus that corner address every image alike.
struct B3RenderFrame
{
    // The face kind's feature image (its template map) that feature rectangle k (6 .. 16)
    // is drawn from; -1 for the crop rectangles 0 .. 5.
    static int feature_image(int k)
    {
        static const int image[17] = {-1, -1, -1, -1, -1, -1, 1, 1, 2, 2, 3, 3, 4, 0, 0, 7, 7};
        return k >= 0 && k < 17 ? image[k] : -1;
    }

    // Rows of every image are worked in blocks of this many rows counted from the level's
    // row 0; a worker's rows are whole blocks, so that steps that carry
    // errors from row to row within a block (the HSV conversion) give the same bytes
    // whatever the number of workers.
    static constexpr int BLOCK_ROWS = 32;
    // The first row of the block holding `row` (rows of the level, from 0).
    static int block_start(int row) { return row - row % BLOCK_ROWS; }

    int level = 0;
    int mode = 0;
    ZIntRect view;      // at the level
    ZIntRect area;      // at the level, inside the view
    // At the level: the rows the render builds, the area and, when the area meets the
    // mouth's reach, the whole reach (the mouth's steps read round the mouth), within
    // the photograph. Only the area reaches the target.
    ZIntRect computed;
    ZIntRect working;   // at the level
    ZIntPoint origin;   // the corner of `working`
    double unit = 0.0;  // the face's scale unit at the level
    bool sixteen_bit = false;
    // Nothing but the photograph is drawn: no face, or no face model points.
    bool plain = false;
    // Only the shape preview runs.
    bool preview = false;
    // The face is reshaped: level images are warped through the face mesh.
    bool reshaped = false;
    bool hair_enabled = false;
    bool colour_model_on = false;
    bool overlays_on = false;
    // The makeup groups paint their looks in stage 5.
    bool makeup_on = false;

    // The face model's points at the level, in image coordinates.
    std::vector<ZDoublePoint> points;
    // Mesh points (photograph and reshaped) and the face kind's reference mesh points.
    ZVector mesh_points;
    ZVector deformed_points;
    ZVector reference_points;
    ZIntVector triangles;
    // The reference mesh points in the frame of each feature image (by template map).
    ZVector feature_points[8];
    // The settings as the pixel drivers take them.
    std::array<double, 360> settings{};

    // Feature outlines as point indices.
    std::array<PixelOutline, 2> eyes;
    std::array<PixelOutline, 2> brows;
    std::array<PixelOutline, 2> lips;
    PixelOutline inner_lips;
    PixelOutline mouth;
    std::array<PixelOutline, 2> eyelids[2];
    std::array<EyeDetailOutlines, 2> eye_detail;

    // Eye rectangles in image coordinates.
    ZIntRect eye_rects[2];
    // The reference skin colour: blue, green, red, and its hue, saturation and value (the
    // value in the working images' units).
    int reference[3] = {128, 128, 128};
    int reference_hue = 0;
    int reference_saturation = 0;
    int reference_value = 0;
    double skin_level = 0.0;

    // Teeth white points, measured by worker 0 on the result being built.
    WhitePoint lip_white[2];
    WhitePoint inner_white;
};

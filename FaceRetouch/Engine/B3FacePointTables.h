#pragma once

#include <cstdint>

class MarkupData;

// The face model's point tables: fixed lists of markup point names looked up once, when a
// face kind is installed, and kept as indices into the markup's point order (-1 where the
// markup has no such point), so that the engine's passes address feature outlines without
// name lookups.
//
// The inner lip lines, the outer lip lines and the nose rows fill their missing points
// from their neighbours in the same line; every other table keeps -1 for a missing point,
// and readers skip such entries rather than index with them.
struct B3FacePointTables
{
    // Builds every table from the markup; `side` (0 or 1) selects the variants of the
    // nose rows and the eye region lines.
    void build(const MarkupData& markup, int side);

    // Line 0 the upper inner lip, line 1 the lower, each from corner "##00356" to corner
    // "##00359"; index 3 the middles "##00387" and "##00360".
    int32_t mouth_inner_lines[2][7];
    // [k][1 - k] is mouth_inner_lines line k; [0][0] the upper outer lip, [1][1] the lower.
    int32_t mouth_outlines[2][2][7];
    int32_t nose_rows[2][5];
    // For each eye the upper and the lower lid, 5 points each, corners first and last.
    int32_t eye_lids[2][2][5];
    int32_t eye_region_lines[2][2][2][7];
    int32_t brow_lines[2][2][6];
    // The five mouth-interior points "##00382" .. "##00386".
    int32_t five_points[5];
    int32_t side_triples[2][3];
    int32_t side_quads_a[2][4];
    int32_t side_quads_b[2][4];
    int32_t side_sixes[2][6];
    int32_t side_threes[2][3];
    int32_t four_points[4];
    int32_t face_loop[9];
    int32_t point_398[1];
    int32_t point_397[1];

    // What the fill of mouth_inner_lines did: a forward fill in either line sets both, a
    // backward fill only the first. They choose the face outline of the deformation mesh.
    uint8_t any_gap_filled = 0;
    uint8_t forward_gap_filled = 0;
};

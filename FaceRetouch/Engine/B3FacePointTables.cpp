/*
 * Turns fixed lists of three-digit point numbers into indices in the markup's point order. Each
 * number becomes a point name, the markup is asked for its index, and the answer lands in the
 * table of the same shape. The mouth lines and nose rows then close their gaps by copying
 * neighbouring indices, while the other tables keep their -1 entries. The inner mouth lines have
 * to be finished first, because the outlines copy them and the two gap flags record only their
 * fills.
 */
#include "FaceRetouch/Engine/B3FacePointTables.h"

#include <string>

#include "FaceRetouch/Markup/MarkupData.h"

namespace {

// Point numbers; the markup name is "##00" followed by the three digits.
const int INNER_LINES[2][7] = {{356, 389, 388, 387, 390, 391, 359}, {356, 357, 362, 360, 361, 358, 359}};
const int OUTER_UPPER[7] = {356, 396, 395, 394, 393, 392, 359};
const int OUTER_LOWER[7] = {356, 367, 363, 364, 365, 366, 359};
// Two sides of two rows of five, laid out flat. The sides differ only in the second entry of row
// 0, 401 against 398.
const int NOSE[20] = {412, 401, 397, 402, 413, 412, 400, 397, 399, 413,
                      412, 398, 397, 402, 413, 412, 400, 397, 399, 413};
const int EYE_LIDS[2][2][5] = {{{426, 429, 427, 430, 423}, {426, 428, 425, 431, 423}},
                               {{424, 433, 434, 437, 438}, {424, 432, 435, 436, 438}}};
// [side][eye][a][b], 7 points each.
const int EYE_REGIONS[2][2][2][2][7] = {
    {{{{476, 465, 448, 447, 446, 464, 414}, {476, 426, 429, 427, 430, 423, 414}},
      {{476, 426, 428, 425, 431, 423, 414}, {476, 471, 470, 403, 414, 414, 414}}},
     {{{411, 459, 458, 457, 456, 455, 473}, {411, 424, 433, 434, 437, 438, 473}},
      {{411, 424, 432, 435, 436, 438, 473}, {411, 408, 467, 468, 473, 473, 473}}}},
    {{{{476, 465, 448, 447, 446, 464, 405}, {476, 426, 429, 427, 430, 423, 405}},
      {{476, 426, 428, 425, 431, 423, 405}, {476, 471, 470, 403, 403, 403, 405}}},
     {{{411, 459, 458, 457, 456, 455, 473}, {411, 424, 433, 434, 437, 438, 473}},
      {{411, 424, 432, 435, 436, 438, 473}, {411, 408, 467, 468, 473, 473, 473}}}}};
const int BROWS[2][2][6] = {{{465, 466, 449, 450, 451, 464}, {465, 448, 447, 446, 464, 464}},
                            {{459, 460, 461, 462, 463, 455}, {459, 458, 457, 456, 455, 455}}};
const int FIVE[5] = {382, 383, 384, 385, 386};
const int TRIPLES[2][3] = {{478, 477, 476}, {475, 474, 473}};
const int QUADS_A[2][4] = {{477, 429, 470, 472}, {437, 474, 469, 467}};
const int QUADS_B[2][4] = {{476, 423, 403, 471}, {424, 473, 468, 408}};
const int SIXES[2][6] = {{416, 476, 405, 363, 372, 343}, {422, 473, 405, 365, 371, 347}};
const int THREES[2][3] = {{453, 444, 414}, {411, 440, 442}};
const int FOUR[4] = {372, 371, 348, 351};
const int LOOP[9] = {496, 486, 416, 343, 345, 347, 422, 492, 496};

int32_t index_of(const MarkupData& markup, int number)
{
    const std::string name = "##00" + std::to_string(number);
    return markup.inq_point_index(ZString(name.c_str()));
}

// N is deduced from both arrays, so a number list and a table of different lengths do not compile.
template <int N>
void look_up(const MarkupData& markup, const int (&numbers)[N], int32_t (&out)[N])
{
    for (int k = 0; k < N; ++k)
        out[k] = index_of(markup, numbers[k]);
}

// A run of missing points takes the nearest found point in the pass direction. True when
// anything was filled.
template <int N>
bool fill_forward(int32_t (&line)[N])
{
    bool filled = false;
    // Filling in place carries one index across a whole run: {-1, 5, -1, -1, 8} becomes {-1, 5, 5,
    // 5, 8}. A gap at the start has nothing before it and is left for the backward pass.
    for (int k = 1; k < N; ++k) {
        if (line[k] == -1 && line[k - 1] != -1) {
            line[k] = line[k - 1];
            filled = true;
        }
    }
    return filled;
}

template <int N>
bool fill_backward(int32_t (&line)[N])
{
    bool filled = false;
    for (int k = N - 2; k >= 0; --k) {
        if (line[k] == -1 && line[k + 1] != -1) {
            line[k] = line[k + 1];
            filled = true;
        }
    }
    return filled;
}

} // namespace

void B3FacePointTables::build(const MarkupData& markup, int side)
{
    const int s = side != 0 ? 1 : 0;
    // Cleared on each build, since the fills below only ever set the flags.
    any_gap_filled = 0;
    forward_gap_filled = 0;
    for (int k = 0; k < 2; ++k) {
        look_up(markup, INNER_LINES[k], mouth_inner_lines[k]);
        if (fill_forward(mouth_inner_lines[k])) {
            any_gap_filled = 1;
            forward_gap_filled = 1;
        }
        // After the forward pass only a gap at the start of the line can remain, so this fills
        // something just when corner 356 is missing. A line with no point found at all stays -1
        // throughout.
        if (fill_backward(mouth_inner_lines[k]))
            any_gap_filled = 1;
    }
    // Runs after the loop above so that the outlines receive the inner lines with their gaps
    // already closed.
    for (int k = 0; k < 2; ++k) {
        for (int j = 0; j < 7; ++j)
            mouth_outlines[k][1 - k][j] = mouth_inner_lines[k][j];
        int32_t(&own)[7] = mouth_outlines[k][k];
        look_up(markup, k == 0 ? OUTER_UPPER : OUTER_LOWER, own);
        fill_forward(own);
        fill_backward(own);
    }
    // Side 1, row 1 starts at NOSE[5 + 10] = NOSE[15]. The backward pass comes first here, so an
    // inner gap takes the point after it, where the mouth lines take the one before: {4, -1, 6, 7,
    // 8} becomes {4, 6, 6, 7, 8}.
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 5; ++k)
            nose_rows[r][k] = index_of(markup, NOSE[5 * r + 10 * s + k]);
        fill_backward(nose_rows[r]);
        fill_forward(nose_rows[r]);
    }
    for (int e = 0; e < 2; ++e) {
        for (int l = 0; l < 2; ++l)
            look_up(markup, EYE_LIDS[e][l], eye_lids[e][l]);
        // Only this table and the nose rows depend on s. Shorter lines repeat a number to reach 7
        // entries, so readers meet the same index several times in a row.
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                look_up(markup, EYE_REGIONS[s][e][a][b], eye_region_lines[e][a][b]);
        for (int l = 0; l < 2; ++l)
            look_up(markup, BROWS[e][l], brow_lines[e][l]);
    }
    look_up(markup, FIVE, five_points);
    for (int k = 0; k < 2; ++k) {
        look_up(markup, TRIPLES[k], side_triples[k]);
        look_up(markup, QUADS_A[k], side_quads_a[k]);
        look_up(markup, QUADS_B[k], side_quads_b[k]);
        look_up(markup, SIXES[k], side_sixes[k]);
        look_up(markup, THREES[k], side_threes[k]);
    }
    look_up(markup, FOUR, four_points);
    // The list begins and ends with 496, so walking the entries in order closes the loop.
    look_up(markup, LOOP, face_loop);
    point_398[0] = index_of(markup, 398);
    point_397[0] = index_of(markup, 397);
}

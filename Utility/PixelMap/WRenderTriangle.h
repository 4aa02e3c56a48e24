#pragma once

#include <cstdint>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

class ZIntRect;
class ZPixelMapPyramid;

// Draws the triangles of a mesh warp: every destination pixel whose centre lies inside a
// destination triangle receives a sample of the source pyramid taken at the affinely
// corresponding point of the source triangle.
//
// Coordinates: pixel (j, i) covers [j, j + 1) x [i, i + 1); its centre is (j + 1/2, i + 1/2).
// Vertex lists hold x, y pairs in 1/256 pixel. Inside the rasteriser positions are 14-bit
// fixed point ("fix14", 16384 per pixel), held in 64 bits so that any 32-bit vertex
// position, however far outside the maps, is drawn without overflow. Doubles and
// divisions are used once per edge and twice per row; the per-pixel work is integer.
//
// Coverage: a pixel is drawn when y1 < i + 1/2 <= y2 over the triangle's rows and
// left.x < j + 1/2 <= right.x on its row, with the edges' exact positions (see Track).
// Every edge therefore agrees with every other edge it meets, so a mesh without overlaps
// draws every pixel centre it covers exactly once, also where a centre lies on a vertex,
// and a warp drawn in bands is identical to one drawn at once.
//
// The per-pixel work depends on the pixel types and the alpha rule and is done by the
// twenty subclasses below, each with two row forms: render_rows_bounded tests every
// sample against the source level (samples outside leave their pixel unchanged, bilinear
// neighbours outside are replaced by the nearest edge pixel); render_rows_inside skips the
// tests and is used only for triangles whose every sample, with its rounding, keeps its
// neighbours inside the level (see admits_inside). Both give the same pixels.
//
// BGRA8 and 8-bit grey rows are drawn eight pixels at a time with SSE2, or AVX2 where the
// processor has it, with the same integer arithmetic as the per-pixel samplers.
//
// One rasteriser serves one warp call on one thread. Several rasterisers may draw into
// one destination at once when their clips do not overlap; the pyramid levels they
// sample must already be built (ZPixelMapPyramid::prepare_levels, which the warps call).
class ZGeneralPixelMap::WRenderTriangle
{
public:
    static constexpr int64_t ONE = 16384;   // one pixel in fix14
    static constexpr int64_t HALF = 8192;
    static constexpr int64_t FRACTION = 0x3FFF;

    struct FixPoint
    {
        int64_t x = 0;
        int64_t y = 0;
    };

    // A fix14 rectangle (left/top inclusive, right/bottom exclusive).
    struct FixRect
    {
        int64_t left = 0;
        int64_t top = 0;
        int64_t right = 0;
        int64_t bottom = 0;
    };

    // A position along an edge, exact at every row: `value` is the floor of the true fix14
    // position on the centre line of the current row, and frac / den the rest. Exact
    // positions make every edge agree with every other edge that meets it at a vertex, and
    // make an edge independent of the row it starts from, so a mesh draws each pixel centre
    // it covers exactly once and bands of a warp join without seams.
    struct Track
    {
        int64_t value = 0;
        int64_t step = 0;  // whole part of the change per row
        int64_t rem = 0;   // the rest of the change per row, in 1 / den
        int64_t frac = 0;  // 0 <= frac < den
        int64_t den = 1;

        void advance()
        {
            value += step;
            frac += rem;
            // Without a branch: the carry comes about as often as not.
            const int64_t carry = -int64_t(frac >= den);
            value -= carry;
            frac -= den & carry;
        }
    };

    // One edge of the triangle being drawn, advanced row by row in place.
    struct Edge
    {
        int32_t first_row = 0;  // first destination row
        int32_t row_count = 0;  // rows to draw (0: the edge draws nothing)
        Track x;                // destination x on the centre line of the current row
        Track source_x;         // level-0 source position belonging to x
        Track source_y;

        void advance()
        {
            x.advance();
            source_x.advance();
            source_y.advance();
        }
    };

    // The clip starts as the whole destination; call set_source with level 0 before drawing.
    WRenderTriangle(ZGeneralPixelMap& destination, ZPixelMapPyramid& pyramid,
                    const int32_t* source_points, const int32_t* destination_points,
                    int orientation_mask);
    virtual ~WRenderTriangle() = default;

    WRenderTriangle(const WRenderTriangle&) = delete;
    WRenderTriangle& operator=(const WRenderTriangle&) = delete;

    // Sets the bounds of the level being sampled.
    void set_source(const ZGeneralPixelMap& level);
    // Restricts drawing to the clip (whole pixels) inside the destination.
    void set_clip_rect(const ZIntRect& clip);
    // Draws one triangle: top, middle and bottom are its vertex numbers ordered by
    // destination y (smallest first); q0, q1, q2 the same vertices in list order.
    void render_triangle(int top, int middle, int bottom, int q0, int q1, int q2);
    // Marks every pixel of the clip that render_triangle may draw for the triangle (its
    // rows' spans between the edges, whatever is sampled there) in `cover`, one bit per
    // pixel of the clip (bit x % 64 of word x / 64 of a row), rows `cover_words` words
    // apart from the clip's top-left pixel. Returns false when a pixel to be marked
    // already was.
    bool mark_cover(int top, int middle, int bottom, uint64_t* cover, ptrdiff_t cover_words) const;

    // Fills an edge from its upper and lower destination vertices and their source
    // positions (all fix14, level 0), limited to the rows [first_allowed_row, end_row).
    static void setup_edge(Edge& edge, const FixPoint& upper, const FixPoint& lower,
                           const FixPoint& source_upper, const FixPoint& source_lower,
                           int first_allowed_row, int end_row);
    // Orders a triangle's vertex numbers by destination y, smallest first (ties keep list order).
    static void sort_by_destination_y(const int32_t* destination_points, int q0, int q1, int q2, int& top,
                                      int& middle, int& bottom);
    // The pyramid level that render_triangle samples for the triangle top, middle, bottom
    // (ordered as above) of a multi-level pyramid with level_count levels.
    static int triangle_level(const int32_t* source_points, const int32_t* destination_points, int top,
                              int middle, int bottom, int level_count);
    // The pyramid level for a triangle from twice its destination and source areas:
    // the whole part of half the base-2 logarithm of the area ratio, within [0, level_count - 1].
    static int choose_level(double destination_area2, double source_area2, int level_count);
    // True when every sample of a triangle with these level-0 source vertices, drawn over
    // the given destination rows and columns, keeps all four bilinear neighbours inside a
    // level_width x level_height level (allowing for the rounding of every step).
    static bool admits_inside(const FixPoint source[3], int level, int64_t level_width,
                              int64_t level_height, int64_t rows, int64_t columns);
    // The run [m0, m1) of 0 <= m < n with lo <= a + m d < hi (an empty run has m0 == m1).
    static void restrict_run(int64_t a, int64_t d, int64_t lo, int64_t hi, int n, int& m0, int& m1);

    // Whether BGRA8 and grey rows may use 256-bit vector instructions where the processor has them
    // (on by default; the narrower path gives the same pixels). Returns the previous setting.
    static bool set_wide_vectors(bool enabled);

    // Draw row_count destination rows from first_row between the two edges, sampling the
    // level `source_level` (none: the one-channel bilinear classes write 0, the others draw
    // nothing), and advance both edges by one step per row.
    virtual void render_rows_inside(int first_row, int row_count, Edge& left, Edge& right,
                                    const ZGeneralPixelMap* source) = 0;
    virtual void render_rows_bounded(int first_row, int row_count, Edge& left, Edge& right,
                                     const ZGeneralPixelMap* source) = 0;

    ZGeneralPixelMap* destination;
    ZPixelMapPyramid* pyramid;
    const int32_t* source_points;
    const int32_t* destination_points;
    int64_t clip_left;
    int64_t clip_right;
    int64_t clip_top;
    int64_t clip_bottom;
    // Level 0 of the source.
    int64_t source_left;
    int64_t source_right;
    int64_t source_top;
    int64_t source_bottom;
    int32_t orientation_mask;
    // The level being sampled: (0, 0, width, height) and the same moved by half a pixel
    // back, the area where bilinear sample positions are taken.
    FixRect point_bounds;
    FixRect bilinear_bounds;
    // The pyramid level of the triangle being drawn: edge source positions are shifted
    // down by it.
    int32_t source_level = 0;
};

#define TORVANE_DECLARE_RENDER_TRIANGLE(Name)                                                     \
    class ZGeneralPixelMap::Name final : public ZGeneralPixelMap::WRenderTriangle                 \
    {                                                                                             \
    public:                                                                                       \
        using WRenderTriangle::WRenderTriangle;                                                   \
        void render_rows_inside(int first_row, int row_count, Edge& left, Edge& right,            \
                                const ZGeneralPixelMap* source) override;                         \
        void render_rows_bounded(int first_row, int row_count, Edge& left, Edge& right,           \
                                 const ZGeneralPixelMap* source) override;                        \
    }

// Bilinear, one channel: types 0 and 1 and the conversions between them.
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleAlpha8);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleAlpha16);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleAlpha8to16);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleAlpha16to8);
// Bilinear BGRA with the alpha rule: source alpha written, or the larger alpha kept (Comp).
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRA8);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRAComp8);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRA16);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRAComp16);
// Bilinear B, G, R only; the destination's fourth channel is left unchanged.
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRX8);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRX16);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRX8to16);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRX16to8);
// Bilinear, all four channels interpolated alike.
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRZ8);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRZ16);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRZ8to16);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTriangleBilinSampleBGRZ16to8);
// Nearest pixel, copied whole (4 and 8 bytes: only where the alpha is not 0).
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTrianglePointSample1bpp);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTrianglePointSample2bpp);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTrianglePointSample4bpp);
TORVANE_DECLARE_RENDER_TRIANGLE(WRenderTrianglePointSample8bpp);

#undef TORVANE_DECLARE_RENDER_TRIANGLE

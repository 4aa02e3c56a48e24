#pragma once

#include <cstdint>

class ZGeneralPixelMap;
class ZIntRect;
class ZIntPoint;

// A tint that blends one colour into the photograph with a weight growing with the distance
// from a centre, over an ellipse fitted to a rectangle: with a dark colour, a vignette. The
// face beautifier engine sets it up at every main pass from its settings and applies it to
// its working image.
class RadialTint
{
public:
    RadialTint();

    // strength 0 .. 1 (above 1 the weights saturate at full tint), hardness and width shape
    // the weight's rise; colour B, G, R, A each 0 .. 1 (alpha plays no part); the rectangle
    // in pixels of the current level; u and v place the centre in it, -1 at its left or top
    // edge, +1 at its right or bottom edge.
    void set_up(double strength, double hardness, double width_parameter, const double colour[4], int rect_width,
                int rect_height, int rect_left, int rect_top, double u, double v);

    // Tints `region` of a BGRA image (type 3, or type 4 for 16 bits per channel); region and
    // origin in the tint's coordinates, origin being where the image's pixel (0, 0) lies. The
    // region is clipped to the image; other pixel types are left alone.
    void apply(ZGeneralPixelMap& image, const ZIntRect& region, const ZIntPoint& origin) const;

    // Blend weight 0 .. 255 at a point in the tint's coordinates.
    int inq_weight(int x, int y) const;
    int inq_weight_entry(int i) const { return weights[i]; }
    int inq_centre_x() const { return centre_x; }
    int inq_centre_y() const { return centre_y; }

private:
    uint8_t weights[4096];
    uint64_t scale = 1;
    int centre_x = 0;
    int centre_y = 0;
    double colour[4] = {0, 0, 0, 0};
    double aspect = 1.0;
};

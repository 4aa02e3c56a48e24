#pragma once

#include <cstdint>
#include <vector>

class ZGeneralPixelMap;
class ZIntRect;
class ZPixelMapPyramid;

namespace OrvixVisionLib {

class VArray;
class VArrayBase;
class VArrayInt;
class VImage;
class VMesh;
class VPoint2DVec;
class VQuad;
class VRect;

// Drawing pixels through the piecewise-affine map of a triangle mesh (or of a
// quad's corners): the display path of the editing canvas (render_mesh_warp
// on every redraw), and the warping of images, arrays and label maps through
// a mesh and its moved vertices. Triangle rasterisation, sampling and the
// choice of pyramid level belong to the pixel-map library; this class picks
// the points, triangles, clip bands and backgrounds.
//
// Display maps, pyramids and the maps converted from arrays with their flip
// set hold the bottom row first: a point (x, y) of image coordinates is handed
// over as (x, H - y). Plain top-down views of one-layer images take points as
// they are. Work is split into one band of rows per OpenMP thread; bands never
// share a pixel, so the result does not depend on the thread count.
class VWarpImage
{
public:
    // The opaque dark grey behind the photograph: red, green, blue 45.
    static std::uint32_t display_background();

    // Fills the display with the background (BGRA maps: dark grey; 8-bit
    // grey maps: 0; others keep their content), then draws every mesh
    // triangle from its vertices in the source to the warped points mapped
    // into the view. Warped points that are not one per vertex, or not all
    // finite, are reported and refused: the display shows the source
    // unwarped (render_image) and the answer is false; true when the warp
    // was drawn.
    static bool render_mesh_warp(ZPixelMapPyramid& source, ZGeneralPixelMap& display, const VRect& view,
                                 const VMesh& mesh, const VPoint2DVec& warped);
    // Whether the warped points can be drawn over the mesh: one per vertex, all finite.
    static bool is_drawable(const VMesh& mesh, const VPoint2DVec& warped);
    // The same from a plain map (a one-level pyramid).
    static bool render_mesh_warp(ZGeneralPixelMap& source, ZGeneralPixelMap& display, const VRect& view,
                                 const VMesh& mesh, const VPoint2DVec& warped);
    // Of what render_mesh_warp draws, only the display pixels inside `box` (display rows
    // from the top), background included: each of them comes out exactly as
    // render_mesh_warp makes it, every other pixel is left as it is. For redrawing the part
    // of a display whose source changed. Refused warped points draw nothing (false).
    static bool render_mesh_warp_within(ZPixelMapPyramid& source, ZGeneralPixelMap& display, const VRect& view,
                                        const VMesh& mesh, const VPoint2DVec& warped, const ZIntRect& box);
    // The unwarped photograph over the given background (packed BGRA; grey
    // displays take its red byte).
    static void render_image(ZPixelMapPyramid& source, ZGeneralPixelMap& display, const VRect& view,
                             std::uint32_t background);
    // The quad's area of the source onto the whole destination, its first
    // corner on the destination's top-left; no background.
    static void render_quad(ZPixelMapPyramid& source, ZGeneralPixelMap& destination, const VQuad& quad);
    // The source rectangle onto the destination rectangle; no background.
    static void render_rect(ZPixelMapPyramid& source, ZGeneralPixelMap& destination, const VRect& source_rect,
                            const VRect& destination_rect);

    // Points of the image into display coordinates: the view scaled to fit
    // the display (centred, letterboxed), the image origin snapped onto a
    // whole display pixel.
    static VPoint2DVec map_points_to_view(const VPoint2DVec& points, const VRect& display, const VRect& view);
    // The axis-aligned display rectangle of an image rectangle; the far
    // corner optionally rounded.
    static VRect map_rect_to_view(const VRect& rect, const VRect& display, const VRect& view, bool round_far_corner);
    // One band of bottom-up display rows per thread over the area, which is
    // replaced by its intersection with the display.
    static std::vector<ZIntRect> split_into_bands(VRect& area, const VRect& display);

    // The image warped through the mesh to the warped vertices, into an image
    // of the output rectangle's size whose pixel (0, 0) lies at the
    // rectangle's top-left corner. Parallel over bands. Uncovered pixels are 0.
    static VImage non_linear_warp(const VArrayBase& image, const VMesh& mesh, const VPoint2DVec& warped,
                                  VRect output);
    // The same through a mesh built from the vertex points (the first four
    // form its bounding quad); serial.
    static VImage non_linear_warp(const VImage& image, const VPoint2DVec& vertices, const VPoint2DVec& warped,
                                  VRect output);
    static VArray non_linear_warp(const VArrayBase& image, const VPoint2DVec& vertices, const VPoint2DVec& warped,
                                  VRect output);
    // A one-layer label map, sampled by nearest pixel so that no label is
    // mixed or invented; the result has the input's size. More layers are
    // reported and give an empty array.
    static VArrayInt non_linear_warp(const VArrayInt& labels, const VPoint2DVec& vertices,
                                     const VPoint2DVec& warped, VRect output);

    // A copy of base with insert pasted into the quad: insert's corners
    // (top-left, top-right, bottom-right, bottom-left) go to the quad's first
    // to fourth corners through a homography, and every base pixel whose
    // inverse image lies in insert's rectangle (edges included) takes the
    // bilinear sample of insert there, in every layer. Images with other
    // layer counts are reported and give a plain copy; so does a quad that
    // no homography reaches.
    static VImage insert_quad_into_image(const VImage& base, const VQuad& quad, const VImage& insert);
    // The quad of the rectangle's corners.
    static VImage insert_quad_into_image(const VImage& base, const VRect& rect, const VImage& insert);
    // As insert_quad_into_image without the layer check: a three-layer insert
    // gives layers 0 to 2, any other layer 0, as far as base has them.
    static VImage insert_quad_into_image_direct(const VImage& base, const VQuad& quad, const VImage& insert);
    static VImage insert_quad_into_image_direct(const VImage& base, const VRect& rect, const VImage& insert);
};

} // namespace OrvixVisionLib

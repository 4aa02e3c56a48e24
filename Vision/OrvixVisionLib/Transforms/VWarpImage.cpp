/*
 * Draws images through triangle meshes, onto a display, into a rectangle or into a new image, and
 * pastes one image into a quadrilateral of another. Points arrive with y growing downwards; most
 * paths flip them to the row order of the pixel maps, convert them to integer vectors and hand
 * them on with the triangle indices. The display paths first fit the points to the view, then
 * split the target rows into bands and the bands into slices that are drawn in parallel over a
 * background. Several warps into new images and the paste use other routes: a warp call on the
 * pixel map itself, or a projective transform with a test for each pixel.
 */
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZMeshWarp.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace OrvixVisionLib {

namespace {

// Copies of the points with y turned into height - y.
VPoint2DVec flipped(VPoint2DVec points, double height)
{
    // The points are taken by value, so the caller's stay unflipped. With a height of 100, y = 30
    // becomes 70. Source points need the source's height and target points the target's.
    points.flip_y(height);
    return points;
}

VRect rect_of(const ZGeneralPixelMap& map)
{
    return VRect(map);
}

// The rectangle's rows in one band per worker (ZRowBands).
std::vector<ZIntRect> row_bands(const ZIntRect& rect)
{
    // There is one entry per worker even when the rectangle has fewer rows than that, so users of
    // the list have to expect empty bands.
    const int n = ZRowBands::inq_worker_count();
    std::vector<ZIntRect> bands;
    bands.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        bands.push_back(ZRowBands::inq_band(rect, i, n));
    return bands;
}

// The full-width bands of a map of the given size.
std::vector<ZIntRect> full_width_bands(int width, int height)
{
    return row_bands(ZIntRect(0, 0, width, height));
}

// Each band cut into up to this many slices of at least slice_min_rows rows.
constexpr int slices_per_band = 4;
// The minimum keeps short bands from being cut into pieces too small to be worth handing out.
constexpr int slice_min_rows = 16;

// One parallel region over the bands; each band draws every triangle it meets. Bands of
// a warp cost unequal time (a zoomed or folded part samples more), so every band is cut
// into slices that the threads take as they finish; a pixel is drawn the same way
// whichever slice holds it, so the result does not depend on the cut.
void draw_bands(ZGeneralPixelMap& destination, ZPixelMapPyramid& source, const ZIntVector& source_points,
                const ZIntVector& destination_points, const ZIntVector& triangles,
                const std::vector<ZIntRect>& bands, const std::function<void(const ZIntRect&)>& before_slice = nullptr)
{
    std::vector<ZIntRect> slices;
    for (const ZIntRect& band : bands) {
        // Empty bands are passed on uncut, so the division into slices below always has at least
        // one row to work with.
        const int rows = band.bottom - band.top;
        if (band.empty || rows <= 0) {
            slices.push_back(band);
            continue;
        }
        // 50 rows give 50 / 16 = 3 slices with edges at 0, 16, 33 and 50; 10 rows stay in one
        // slice, and 100 rows are held to four. Each slice ends where the same formula starts the
        // next, so no row is missed or drawn twice. The product is formed in 64 bits to keep it
        // from overflowing.
        const int n = std::clamp(rows / slice_min_rows, 1, slices_per_band);
        for (int i = 0; i < n; ++i)
            slices.emplace_back(band.left, band.top + static_cast<int>((static_cast<long long>(i) * rows) / n),
                                band.right, band.top + static_cast<int>((static_cast<long long>(i + 1) * rows) / n));
    }
    warp_from_pyramid_in_rects(destination, source, source_points, destination_points, triangles, slices,
                               before_slice);
}

// BGRA maps take the colour, 8-bit grey maps the grey value, others keep
// their content.
void fill_background(ZGeneralPixelMap& display, std::uint32_t colour, std::uint8_t grey)
{
    // Colour and grey are separate arguments because an 8-bit map has no room for the 32-bit
    // pixel.
    if (display.type == ZGeneralPixelMap::BGRA8 || display.type == ZGeneralPixelMap::BGRA16)
        display.fill_pixel(colour);
    else if (display.type == ZGeneralPixelMap::Alpha8)
        display.fill(grey);
}

// Draws the bands over the background colour: as fill_background then draw_bands. A BGRA
// display has its background written band slice by band slice, each by the worker that
// draws the slice just before it draws (the slice's rows are then still in its cache
// when the photograph is drawn over them), and around the bands at once.
void draw_bands_over_background(ZGeneralPixelMap& display, ZPixelMapPyramid& source,
                                const ZIntVector& source_points, const ZIntVector& display_points,
                                const ZIntVector& triangles, const std::vector<ZIntRect>& bands,
                                std::uint32_t colour, std::uint8_t grey)
{
    const bool bgra = display.type == ZGeneralPixelMap::BGRA8 || display.type == ZGeneralPixelMap::BGRA16;
    const ZIntRect whole(0, 0, display.width, display.height);
    // Grows into the bounding rectangle of all the bands, each first clipped to the display.
    ZIntRect covered;
    for (const ZIntRect& band : bands) {
        if (band.is_empty() || band.right < band.left || band.bottom < band.top)
            continue;
        const ZIntRect inside = band.intersection(whole);
        if (inside.is_empty())
            continue;
        if (covered.is_empty())
            covered = inside;
        else
            covered = ZIntRect(std::min(covered.left, inside.left), std::min(covered.top, inside.top),
                               std::max(covered.right, inside.right), std::max(covered.bottom, inside.bottom));
    }
    // Bands of one column span, one after the other, cover exactly their bounding rectangle.
    bool joined = !covered.is_empty();
    int next_top = covered.top;
    for (const ZIntRect& band : bands) {
        const ZIntRect inside = band.intersection(whole);
        if (band.is_empty() || inside.is_empty())
            continue;
        // Each band must have the full column span and start on the row where the previous one
        // ended. Bands for rows 0 to 20 and 20 to 40 pass; 0 to 20 followed by 25 to 40 do not.
        joined = joined && inside.left == covered.left && inside.right == covered.right && inside.top == next_top;
        next_top = inside.bottom;
    }
    // The plain route: the whole background is finished before any drawing starts, so it holds for
    // any set of bands.
    if (!bgra || !joined) {
        fill_background(display, colour, grey);
        draw_bands(display, source, source_points, display_points, triangles, bands);
        return;
    }
    // Four strips that do not overlap: above and below at full width, left and right only beside
    // the covered rows. For a 100 x 80 display and covered = (10, 20, 90, 60) they are (0, 0, 100,
    // 20), (0, 60, 100, 80), (0, 20, 10, 60) and (90, 20, 100, 60). A strip without area is
    // skipped.
    const ZIntRect around[4] = {ZIntRect(0, 0, display.width, covered.top),
                                ZIntRect(0, covered.bottom, display.width, display.height),
                                ZIntRect(0, covered.top, covered.left, covered.bottom),
                                ZIntRect(covered.right, covered.top, display.width, covered.bottom)};
    for (const ZIntRect& r : around)
        if (!r.is_empty() && r.right > r.left && r.bottom > r.top)
            display.fill_rect_pixel32(colour, r);
    // The callback fills only the slice about to be drawn, so one worker's background does not
    // touch the rows of another.
    draw_bands(display, source, source_points, display_points, triangles, bands,
               [&display, colour](const ZIntRect& slice) { display.fill_rect_pixel32(colour, slice); });
}

// One infinite or NaN coordinate rejects the whole set, since it has no integer value to be
// converted to; an empty set passes.
bool all_finite(const VPoint2DVec& points)
{
    for (int i = 0; i < points.size(); ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return false;
    return true;
}

// The output rectangle moved to the origin, and the warped points moved with it.
VPoint2DVec relative_to_output(const VPoint2DVec& warped, VRect& output)
{
    // The corner is read before output is changed, as both subtractions need the original one.
    // With the output at (10, 20) a warped point (15, 25) becomes (5, 5). The callers pass their
    // own by-value copy of output, so nobody outside sees it move.
    const VPoint2D corner = output.inq_top_left();
    VPoint2DVec moved = warped - corner;
    output = output - corner;
    return moved;
}

int output_cols(const VRect& output)
{
    // Fractions are cut off, so a width of 12.9 gives 12 columns; a negative width gives 0, which
    // callers test for before they create an image.
    return std::max(0, static_cast<int>(output.width));
}

int output_rows(const VRect& output)
{
    return std::max(0, static_cast<int>(output.height));
}

} // namespace

// An opaque dark grey: the three colour bytes are equal (45) and alpha is 255.
std::uint32_t VWarpImage::display_background()
{
    // B, G, R, A stored little-endian in one 32-bit pixel.
    return 0xFF2D2D2Du;
}

VPoint2DVec VWarpImage::map_points_to_view(const VPoint2DVec& points, const VRect& display, const VRect& view)
{
    const double left = view.inq_leftmost();
    const double top = view.inq_topmost();
    const double w = display.width;
    const double h = display.height;
    // The smaller ratio lets the whole view fit, and dx and dy centre it along the other axis. A
    // 100 x 100 view at the origin in a 200 x 100 display gives s = min(2, 1) = 1, dx = 50 and dy
    // = 0, so (10, 20) lands on (60, 20). The view must have a width and height other than zero.
    const double s = std::min(w / view.width, h / view.height);
    const double dx = w * 0.5 - view.width * s * 0.5;
    const double dy = h * 0.5 - view.height * s * 0.5;
    const auto map = [&](const VPoint2D& p) { return VPoint2D((p.x - left) * s + dx, (p.y - top) * s + dy); };
    // The image origin lands on a whole display pixel (truncated toward zero).
    const VPoint2D origin = map(VPoint2D(0, 0));
    // The fraction is taken from the origin once and subtracted from every point, so the picture
    // shifts by less than a pixel without changing shape. In a 101 x 100 display with the same 100
    // x 100 view, dx is 0.5, fx is 0.5, and the origin moves from 0.5 to 0. Mesh points and image
    // corners both pass through here, which keeps them aligned.
    const double fx = origin.x - std::trunc(origin.x);
    const double fy = origin.y - std::trunc(origin.y);
    VPoint2DVec mapped(points.size());
    for (int i = 0; i < points.size(); ++i) {
        const VPoint2D q = map(points[i]);
        mapped[i] = VPoint2D(q.x - fx, q.y - fy);
    }
    return mapped;
}

VRect VWarpImage::map_rect_to_view(const VRect& rect, const VRect& display, const VRect& view, bool round_far_corner)
{
    VPoint2DVec corners = map_points_to_view(VPoint2DVec(rect.inq_top_left(), rect.inq_bottom_right()), display, view);
    // Only the second corner is rounded; the first is already whole when the rectangle starts at
    // the image origin.
    if (round_far_corner)
        corners[1] = VPoint2D(std::round(corners[1].x), std::round(corners[1].y));
    return VRect(corners[0], corners[1]);
}

std::vector<ZIntRect> VWarpImage::split_into_bands(VRect& area, const VRect& display)
{
    // The caller's rectangle is clipped in place, so anything that needs the unclipped area has to
    // be computed before this call.
    area = area.inq_intersection(display);
    const int left = static_cast<int>(std::trunc(area.inq_leftmost()));
    const int right = static_cast<int>(std::trunc(area.inq_rightmost())) + 1;
    // The lower edge of the area becomes the first row once y is flipped. With a display 100 high
    // and an area from y = 10 to 60, top is 40 and there are 51 rows, 40 up to but not including
    // 91. The extra row and column take in pixels that the area covers only in part.
    const int top = static_cast<int>(std::trunc(display.height)) - static_cast<int>(std::trunc(area.inq_bottommost()));
    const int rows = static_cast<int>(std::trunc(area.height)) + 1;
    return row_bands(ZIntRect(left, top, right, top + rows));
}

// The count has to match because the mesh's triangle indices are used for the warped points as
// well; a shorter list would be indexed past its end.
bool VWarpImage::is_drawable(const VMesh& mesh, const VPoint2DVec& warped)
{
    return warped.size() == mesh.inq_vertex_vector().size() && all_finite(warped);
}

bool VWarpImage::render_mesh_warp(ZPixelMapPyramid& source, ZGeneralPixelMap& display, const VRect& view,
                                  const VMesh& mesh, const VPoint2DVec& warped)
{
    const VPoint2DVec& vertices = mesh.inq_vertex_vector();
    if (!is_drawable(mesh, warped)) {
        report_diagnostic("VWarpImage::render_mesh_warp -- the warped points must be finite, one per mesh vertex\n");
        // The display still gets a picture: the photograph as it came, never what the map held.
        render_image(source, display, view, display_background());
        return false;
    }
    const VRect screen = rect_of(display);
    const ZIntVector source_points = flipped(vertices, source.inq_height()).to_z_int_vector();
    // The warped points are fitted to the view while y still grows downwards, and flipped
    // afterwards by the display's height, not the source's.
    const ZIntVector display_points =
        flipped(map_points_to_view(warped, screen, view), display.height).to_z_int_vector();
    // The bands cover the frame of the unwarped photograph, so parts that the mesh pushes beyond
    // that frame are not drawn and the background stays there.
    VRect area = map_rect_to_view(VRect(source.inq_width(), source.inq_height()), screen, view, false);
    draw_bands_over_background(display, source, source_points, display_points, mesh.inq_triangle_indices(),
                               split_into_bands(area, screen), display_background(), 0);
    return true;
}

bool VWarpImage::render_mesh_warp_within(ZPixelMapPyramid& source, ZGeneralPixelMap& display, const VRect& view,
                                         const VMesh& mesh, const VPoint2DVec& warped, const ZIntRect& box)
{
    const VPoint2DVec& vertices = mesh.inq_vertex_vector();
    // In contrast to render_mesh_warp nothing is reported and no substitute picture is drawn; the
    // display is left untouched.
    if (!is_drawable(mesh, warped))
        return false;
    const VRect screen = rect_of(display);
    // Points and bands are computed from the whole display exactly as in render_mesh_warp, not
    // from the box, so the redrawn part lines up with the picture around it.
    const ZIntVector source_points = flipped(vertices, source.inq_height()).to_z_int_vector();
    const ZIntVector display_points =
        flipped(map_points_to_view(warped, screen, view), display.height).to_z_int_vector();
    VRect area = map_rect_to_view(VRect(source.inq_width(), source.inq_height()), screen, view, false);
    // The box counts rows as the pixel map does, like the bands it is intersected with. A box
    // entirely off the display leaves nothing to do, which counts as success.
    const ZIntRect limit = box.intersection(ZIntRect(0, 0, display.width, display.height));
    if (limit.is_empty())
        return true;
    // The box over the background first, as render_mesh_warp lays it under everything (a
    // source that is not opaque is drawn over it), then the bands it draws, cut to the box.
    ZGeneralPixelMap under = ZGeneralPixelMap::view_of(display, limit);
    fill_background(under, display_background(), 0);
    std::vector<ZIntRect> bands;
    // The bands are cut but keep their display coordinates, so the same point vectors serve them.
    // If none is left, the box shows background alone.
    for (const ZIntRect& band : split_into_bands(area, screen)) {
        if (band.is_empty() || band.right < band.left || band.bottom < band.top)
            continue;
        const ZIntRect inside = band.intersection(limit);
        if (!inside.is_empty())
            bands.push_back(inside);
    }
    if (!bands.empty())
        draw_bands(display, source, source_points, display_points, mesh.inq_triangle_indices(), bands);
    return true;
}

bool VWarpImage::render_mesh_warp(ZGeneralPixelMap& source, ZGeneralPixelMap& display, const VRect& view,
                                  const VMesh& mesh, const VPoint2DVec& warped)
{
    // The pyramid lives only for this call; a caller that draws the same source repeatedly can
    // keep its own and use the other overload.
    ZPixelMapPyramid pyramid(source, false, false);
    return render_mesh_warp(pyramid, display, view, mesh, warped);
}

void VWarpImage::render_image(ZPixelMapPyramid& source, ZGeneralPixelMap& display, const VRect& view,
                              std::uint32_t background)
{
    const VRect screen = rect_of(display);
    const VRect image(source.inq_width(), source.inq_height());
    VMesh from(image);
    VRect area = map_rect_to_view(image, screen, view, false);
    // The target mesh has to be built before split_into_bands clips area to the display. Built
    // afterwards, it would squeeze the whole image into the visible part when the view is zoomed
    // in.
    VMesh to(area);
    const ZIntVector source_points = flipped(from.inq_vertices(), source.inq_height()).to_z_int_vector();
    const ZIntVector display_points = flipped(to.inq_vertices(), display.height).to_z_int_vector();
    // An 8-bit grey display gets bits 16 to 23 of the colour, its red byte; 0xFF2D2D2D gives 45.
    draw_bands_over_background(display, source, source_points, display_points, from.inq_triangle_indices(),
                               split_into_bands(area, screen), background,
                               static_cast<std::uint8_t>((background >> 16) & 0xFF));
}

void VWarpImage::render_quad(ZPixelMapPyramid& source, ZGeneralPixelMap& destination, const VQuad& quad)
{
    const VRect target = rect_of(destination);
    const ZIntVector source_points = flipped(quad.inq_points(), source.inq_height()).to_z_int_vector();
    // The target corners go round from the top left by way of the top right, so the quad's points
    // must come in that same order or the picture is turned or mirrored.
    const ZIntVector destination_points =
        flipped(VPoint2DVec(target.inq_top_left(), target.inq_top_right(), target.inq_bottom_right(),
                            target.inq_bottom_left()),
                destination.height)
            .to_z_int_vector();
    // Two triangles that share the diagonal from corner 0 to corner 2 fill the destination.
    const ZIntVector triangles(std::vector<std::int32_t>{0, 1, 2, 0, 2, 3});
    draw_bands(destination, source, source_points, destination_points, triangles,
               full_width_bands(destination.width, destination.height));
}

void VWarpImage::render_rect(ZPixelMapPyramid& source, ZGeneralPixelMap& destination, const VRect& source_rect,
                             const VRect& destination_rect)
{
    // Both meshes are built from a rectangle in the same way, so their vertices correspond and the
    // indices of one serve for both.
    VMesh from(source_rect);
    VMesh to(destination_rect);
    const ZIntVector source_points = flipped(from.inq_vertices(), source.inq_height()).to_z_int_vector();
    const ZIntVector destination_points = flipped(to.inq_vertices(), destination.height).to_z_int_vector();
    // The margin of two pixels keeps the bands from cutting off pixels along the edge of the
    // target; the triangles still decide what is drawn. to_box gets the height to turn the
    // rectangle into the map's rows.
    const ZIntRect box = destination_rect.inq_expanded(2).to_box(destination.height);
    draw_bands(destination, source, source_points, destination_points, from.inq_triangle_indices(),
               row_bands(box));
}

VImage VWarpImage::non_linear_warp(const VArrayBase& image, const VMesh& mesh, const VPoint2DVec& warped,
                                   VRect output)
{
    const VPoint2DVec& vertices = mesh.inq_vertex_vector();
    if (!is_drawable(mesh, warped)) {
        report_diagnostic("VWarpImage::non_linear_warp -- the warped points must be finite, one per mesh vertex\n");
        return VImage();
    }
    const VPoint2DVec moved = relative_to_output(warped, output);
    // The size is taken after the move, which changes only the corner of output. A size of zero or
    // an empty image gives an empty result without a diagnostic.
    const int rows = output_rows(output);
    const int cols = output_cols(output);
    if (image.is_empty() || rows == 0 || cols == 0)
        return VImage();
    const ZIntVector triangles = mesh.inq_triangle_indices();
    if (image.inq_no_layers() == 1) {
        // Top-down views over the bytes: points go in unflipped.
        const VImage input(image);
        VImage result(rows, cols, 1);
        ZGeneralPixelMap from(input.inq_no_cols(), input.inq_no_rows(), ZGeneralPixelMap::Alpha8, 0,
                              const_cast<unsigned char*>(input.inq_data_ptr()), false);
        ZGeneralPixelMap to(cols, rows, ZGeneralPixelMap::Alpha8, 0, result.inq_data_ptr(), false);
        ZPixelMapPyramid pyramid(from, false, false);
        draw_bands(to, pyramid, vertices.to_z_int_vector(), moved.to_z_int_vector(), triangles,
                   full_width_bands(cols, rows));
        return result;
    }
    ZGeneralPixelMap from = image.convert_to_z_general_pixel_map(false, true);
    ZGeneralPixelMap to(cols, rows, from.type);
    // Pixels that no triangle covers are not written by the warp, so the map is cleared first.
    to.clear();
    ZPixelMapPyramid pyramid(from, false, false);
    // The source is flipped by its own row count and the target by the output's, since the two
    // heights may differ.
    draw_bands(to, pyramid, flipped(vertices, image.inq_no_rows()).to_z_int_vector(),
               flipped(moved, rows).to_z_int_vector(), triangles, full_width_bands(cols, rows));
    return VImage(to);
}

VImage VWarpImage::non_linear_warp(const VImage& image, const VPoint2DVec& vertices, const VPoint2DVec& warped,
                                   VRect output)
{
    VMesh mesh(vertices);
    // The mesh is built from bare points, so it is updated before its vertices and triangles are
    // used. The warped points are then counted against the mesh's own vertex list, which the
    // indices refer to.
    mesh.update();
    if (warped.size() != mesh.inq_vertex_vector().size() || !all_finite(warped)) {
        report_diagnostic("VWarpImage::non_linear_warp -- the warped points must be finite, one per mesh vertex\n");
        return VImage();
    }
    const VPoint2DVec moved = relative_to_output(warped, output);
    const int rows = output_rows(output);
    const int cols = output_cols(output);
    if (image.is_empty() || rows == 0 || cols == 0)
        return VImage();
    ZGeneralPixelMap from = image.convert_to_z_general_pixel_map(false, true);
    // Starting from a zero image with the input's layer count leaves everything outside the mesh
    // at zero.
    ZGeneralPixelMap to = VImage::zeros_image(rows, cols, image.inq_no_layers()).convert_to_z_general_pixel_map(false, true);
    // 32-bit indices: meshes of any size stay inside their points.
    to.warp(from, flipped(mesh.inq_vertex_vector(), image.inq_no_rows()).to_z_int_vector(),
            flipped(moved, rows).to_z_int_vector(), mesh.inq_triangle_indices(), 3);
    return VImage(to);
}

VArray VWarpImage::non_linear_warp(const VArrayBase& image, const VPoint2DVec& vertices, const VPoint2DVec& warped,
                                   VRect output)
{
    // Wrapping the input in a VImage selects the overload above; passing image on unchanged would
    // call this function again. The values therefore go through VImage's bytes before they return
    // as a VArray.
    return VArray(non_linear_warp(VImage(image), vertices, warped, output));
}

VArrayInt VWarpImage::non_linear_warp(const VArrayInt& labels, const VPoint2DVec& vertices,
                                      const VPoint2DVec& warped, VRect output)
{
    if (labels.inq_no_layers() > 1) {
        report_diagnostic("VWarpImage::non_linear_warp -- input image should have only one layer\n");
        return VArrayInt();
    }
    VMesh mesh(vertices);
    mesh.update();
    if (warped.size() != mesh.inq_vertex_vector().size() || !all_finite(warped)) {
        report_diagnostic("VWarpImage::non_linear_warp -- the warped points must be finite, one per mesh vertex\n");
        return VArrayInt();
    }
    const VPoint2DVec moved = relative_to_output(warped, output);
    if (labels.is_empty())
        return VArrayInt();
    ZGeneralPixelMap from = labels.convert_to_z_general_pixel_map_16(false, true);
    ZGeneralPixelMap to(labels.inq_no_cols(), labels.inq_no_rows(), ZGeneralPixelMap::Alpha16);
    to.clear();
    // Labels must not be blended: between labels 2 and 6 an interpolated pixel could come out as
    // 4, a label that neither neighbour has.
    to.flags &= ~ZGeneralPixelMap::FLAG_BILINEAR;
    to.warp(from, flipped(mesh.inq_vertex_vector(), labels.inq_no_rows()).to_z_int_vector(),
            flipped(moved, output.height).to_z_int_vector(), mesh.inq_triangle_indices(), 3);
    return VArrayInt(to);
}

// ---- pasting an image into a quadrilateral ------------------------------------------------------

namespace {

// The first whole column (row) at or after lo and the one past the last at or
// before hi, kept within 0 ... limit.
std::pair<int, int> pixel_span(double lo, double hi, int limit)
{
    // With lo = 2.3, hi = 5.7 and a limit of 10 the span is 2 to 6, end excluded, so columns 2 to
    // 5 are visited. A span from 12 to 15 gives (10, 10), which is empty. Clamping happens in
    // double, before the cast, so a distant corner cannot overflow an int.
    const double first = std::clamp(std::floor(lo), 0.0, static_cast<double>(limit));
    const double last = std::clamp(std::floor(hi) + 1.0, 0.0, static_cast<double>(limit));
    return {static_cast<int>(first), static_cast<int>(last)};
}

// The shared work of both insertions; layers says how many layers of the
// warped insert are copied.
VImage paste_into_quad(const VImage& base, const VQuad& quad, const VImage& insert, int layers)
{
    // The result starts as a copy of base, and each early return below hands that copy back
    // unchanged.
    VImage result(base);
    if (base.is_empty() || insert.is_empty())
        return result;
    const VPoint2D corners[4] = {quad.inq_point_1(), quad.inq_point_2(), quad.inq_point_3(), quad.inq_point_4()};
    for (const VPoint2D& c : corners)
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return result;
    const double pw = insert.inq_no_cols();
    const double ph = insert.inq_no_rows();
    // The four x values come first, then the four y values, as a 2 x 4 array. The insert's corners
    // run top left, top right, bottom right, bottom left, and the quad's four points are paired
    // with them in that order.
    const double from[8] = {0.0, pw, pw, 0.0, 0.0, 0.0, ph, ph};
    const double to[8] = {corners[0].x, corners[1].x, corners[2].x, corners[3].x,
                          corners[0].y, corners[1].y, corners[2].y, corners[3].y};
    VTransform2DProj h;
    if (!h.compute_four_points(VArray(2, 4, from), VArray(2, 4, to)))
        return result;
    const VArray inverse = h.inq_matrix().inq_inverse();
    // The pixel loop reads nine entries through a raw pointer, so the size is checked, and the
    // values as well, before it starts.
    if (inverse.inq_no_elements() != 9)
        return result;
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(inverse.inq_data_ptr()[i]))
            return result;
    // The insert is warped into the frame of base, so one (y, x) addresses the same place in both
    // images; the size check that follows protects that indexing.
    const VImage warped = h.apply(insert, VRect(base));
    if (warped.inq_no_rows() != base.inq_no_rows() || warped.inq_no_cols() != base.inq_no_cols())
        return result;
    // Only layers present in both images are copied: three requested layers on a base with one
    // become one.
    layers = std::min({layers, warped.inq_no_layers(), base.inq_no_layers()});
    const double* m = inverse.inq_data_ptr();
    const auto [col_begin, col_end] = pixel_span(quad.inq_min_x(), quad.inq_max_x(), base.inq_no_cols());
    const auto [row_begin, row_end] = pixel_span(quad.inq_min_y(), quad.inq_max_y(), base.inq_no_rows());
    for (int y = row_begin; y < row_end; ++y)
        for (int x = col_begin; x < col_end; ++x) {
            // The inverse takes the pixel back into the insert, with w as the projective divisor.
            // The bounding box also holds pixels outside the quad, and this decides which ones to
            // leave alone.
            const double w = m[6] * x + m[7] * y + m[8];
            const double u = (m[0] * x + m[1] * y + m[2]) / w;
            const double v = (m[3] * x + m[4] * y + m[5]) / w;
            // Written as a negated range test so that a NaN, such as 0 / 0 when w is zero, is
            // skipped too. Points exactly on an edge, such as u = pw, are copied.
            if (!(u >= 0.0 && u <= pw && v >= 0.0 && v <= ph))
                continue;
            for (int l = 0; l < layers; ++l)
                *result.inq_ptr(y, x, l) = *warped.inq_ptr(y, x, l);
        }
    return result;
}

} // namespace

VImage VWarpImage::insert_quad_into_image(const VImage& base, const VQuad& quad, const VImage& insert)
{
    // A mismatch is refused here, whereas the direct variant accepts it and copies the layers it
    // can.
    if (base.inq_no_layers() != insert.inq_no_layers()) {
        report_diagnostic("VWarpImage::insert_quad_into_image -- the images have different numbers of channels\n");
        return base;
    }
    return paste_into_quad(base, quad, insert, insert.inq_no_layers());
}

VImage VWarpImage::insert_quad_into_image(const VImage& base, const VRect& rect, const VImage& insert)
{
    return insert_quad_into_image(base, VQuad(rect), insert);
}

VImage VWarpImage::insert_quad_into_image_direct(const VImage& base, const VQuad& quad, const VImage& insert)
{
    // An insert of three layers copies up to three; any other count, four included, copies just
    // the first.
    return paste_into_quad(base, quad, insert, insert.inq_no_layers() == 3 ? 3 : 1);
}

VImage VWarpImage::insert_quad_into_image_direct(const VImage& base, const VRect& rect, const VImage& insert)
{
    return insert_quad_into_image_direct(base, VQuad(rect), insert);
}

} // namespace OrvixVisionLib

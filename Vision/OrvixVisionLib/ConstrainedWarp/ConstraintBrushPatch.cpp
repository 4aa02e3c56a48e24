/*
 * Keeps a mask together with the contours traced from it. Each change to the mask retraces the
 * contours before the notification goes out, so a listener finds the two in step. A patch can be
 * copied whole or split into one new patch per contour.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintBrushPatch.h"

#include "Vision/OrvixVisionLib/Segmentation/VMaskContours.h"

namespace OrvixVisionLib {

ConstraintBrushPatch::ConstraintBrushPatch(const VCharCompressedArray& mask_in) : mask(mask_in)
{
    update_contours();
}

VRect ConstraintBrushPatch::inq_bounding_rect() const
{
    return mask.inq_roi();
}

void ConstraintBrushPatch::update_contours()
{
    // The tracer gives image coordinates already (it adds the corner of the
    // region of interest): the contours are not moved again.
    contours.clear();
    trace_mask_contours(mask, &contours, nullptr);
}

void ConstraintBrushPatch::add_mask(const VCharCompressedArray& other)
{
    mask.add(other, true);
    update_contours();
    notify_patch_changed();
}

void ConstraintBrushPatch::subtract_mask(const VCharCompressedArray& other)
{
    mask -= other;
    update_contours();
    notify_patch_changed();
}

void ConstraintBrushPatch::set_mask(const VCharCompressedArray& other)
{
    mask = other;
    update_contours();
    notify_patch_changed();
}

std::unique_ptr<ConstraintBrushPatch> ConstraintBrushPatch::clone() const
{
    // The constructor traces the contours anew from the mask; only the selection state has to be
    // carried over by hand.
    auto copy = std::make_unique<ConstraintBrushPatch>(mask);
    copy->set_selected(is_selected());
    return copy;
}

std::vector<std::unique_ptr<ConstraintBrushPatch>> ConstraintBrushPatch::split() const
{
    std::vector<std::unique_ptr<ConstraintBrushPatch>> pieces;
    // Each piece covers its own contour's box and is owned by the caller. The selection state is
    // not passed on.
    for (int i = 0; i < contours.size(); ++i) {
        const VContour& contour = contours[i];
        VCharCompressedArray piece(pixel_box(contour.inq_bounding_rect()));
        if (contour.size() == 1) {
            // A one-pixel area has no polygon to fill: its pixel is set.
            const VPoint2D p = contour.inq_point(0);
            piece = VCharCompressedArray(VRect(VPoint2D(p.x, p.y), VPoint2D(p.x + 1.0, p.y + 1.0)));
            // The region of interest is opened to the one-pixel box before the pixel is set. For p
            // = (7, 3) the box runs from (7, 3) to (8, 4), and set takes row 3 before column 7.
            piece.extend_roi(piece.inq_original_box());
            piece.set(static_cast<unsigned>(p.y), static_cast<unsigned>(p.x), 255, false);
        } else {
            contour.fill_compressed(piece, 255);
        }
        pieces.push_back(std::make_unique<ConstraintBrushPatch>(piece));
    }
    return pieces;
}

} // namespace OrvixVisionLib

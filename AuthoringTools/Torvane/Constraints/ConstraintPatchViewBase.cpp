/*
 * Builds the picture of one constraint patch from its mask and contours and paints it in layers.
 * The constructor makes all drawers once, with the selected state fixed at that time, so a change
 * of shape or selection needs a new view. Painting goes from the fill through the outlines to the
 * hook for subclasses, each layer covering the one before.
 */
#include "AuthoringTools/Torvane/Constraints/ConstraintPatchViewBase.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQContourDraw.h"
#include "AuthoringTools/Torvane/Draw/VQPaletteRegionDraw.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintPatch.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <QPainter>
#include <QPainterPath>
#include <QRect>

const QColor ConstraintPatchViewBase::patch_colour(0, 255, 0, 255);

ConstraintPatchViewBase::ConstraintPatchViewBase(const OrvixVisionLib::ConstraintPatchBase& patch, bool selected_in)
    : selected(selected_in)
{
    pickable = false;
    fill = std::make_unique<VQPaletteRegionDraw>(patch.inq_mask(), patch_colour,
                                                 selected ? selected_fill_alpha : fill_alpha);
    const OrvixVisionLib::VContourVec& contours = patch.inq_contours();
    for (int i = 0; i < contours.size(); ++i) {
        auto outline = std::make_unique<VQContourDraw>(patch_colour);
        // A copy is taken because the patch's contours are const and the outline has to be closed.
        OrvixVisionLib::VContour contour = contours[i];
        contour.set_closed(true);
        outline->set_contour(contour);
        outline->set_width(selected ? 3.0 : 1.5);
        outline->set_outline_width(selected ? 5.0 : 3.0);
        outlines.push_back(std::move(outline));
    }
}

ConstraintPatchViewBase::~ConstraintPatchViewBase() = default;

void ConstraintPatchViewBase::paint(QPainter& painter, const QTransform& view)
{
    if (!visible)
        return;
    if (fill)
        fill->paint(painter, view);
    for (const auto& outline : outlines)
        outline->paint(painter, view);
    paint_over(painter, view);
}

void ConstraintPatchViewBase::paint_over(QPainter&, const QTransform&) {}

void ConstraintPatchViewBase::update_area(const QTransform& view)
{
    if (canvas == nullptr)
        return;
    QRect area;
    for (const auto& outline : outlines)
        area = area.united(outline->inq_mapped_path(view).boundingRect().toAlignedRect());
    // A path's bounding rectangle leaves out the pen width, so the margin takes in the strokes:
    // bounds from 10 to 50 are repainted from 2 to 58.
    canvas->update(area.adjusted(-8, -8, 8, 8));
}

#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QColor>
#include <QObject>

#include <memory>
#include <vector>

class VQContourDraw;
class VQPaletteRegionDraw;

namespace OrvixVisionLib {
class ConstraintPatchBase;
}

// The view of one drawn constraint patch (a brush area or a line) on the left canvas: its
// mask filled in the constraint colour, opaque green, at part opacity so the photograph
// shows through, and its outline contours in that colour; fuller and thicker while its
// region is selected. The view is made from the patch as it
// is and drawn anew (a new view) when the patch changes. Never picked: the tools find
// patches and handles themselves.
class ConstraintPatchViewBase : public QObject, public VQDraw
{
    Q_OBJECT

public:
    // The colour of every constraint patch view.
    static const QColor patch_colour;

    ConstraintPatchViewBase(const OrvixVisionLib::ConstraintPatchBase& patch, bool selected_in);
    ~ConstraintPatchViewBase() override;

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform& view) override;
    int inq_type() const override { return 40; }

    bool is_selected() const { return selected; }
    const std::vector<std::unique_ptr<VQContourDraw>>& inq_outlines() const { return outlines; }
    const VQPaletteRegionDraw* inq_fill() const { return fill.get(); }

    // Opacity of a full mask value in the fill: plain and selected.
    static constexpr unsigned char fill_alpha = 90;
    static constexpr unsigned char selected_fill_alpha = 150;

protected:
    // What a subclass draws over the outlines.
    virtual void paint_over(QPainter& painter, const QTransform& view);

    bool selected = false;
    std::unique_ptr<VQPaletteRegionDraw> fill;
    std::vector<std::unique_ptr<VQContourDraw>> outlines;
};

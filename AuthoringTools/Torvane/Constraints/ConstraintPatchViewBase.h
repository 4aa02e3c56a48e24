#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QColor>
#include <QObject>

#include <memory>
#include <vector>

class VQContourDraw;

namespace OrvixVisionLib {
class ConstraintPatchBase;
}

// The view of one drawn constraint patch (a brush area or a line) on the left canvas: its
// outline contours in the constraint colour, opaque green, over the washed-out
// photograph, thicker while its region is selected. The view is made from the patch as it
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

protected:
    // What a subclass draws over the outlines.
    virtual void paint_over(QPainter& painter, const QTransform& view);

    bool selected = false;
    std::vector<std::unique_ptr<VQContourDraw>> outlines;
};

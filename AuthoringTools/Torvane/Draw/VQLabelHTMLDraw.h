#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QRect>
#include <QTransform>

#include <memory>

class QTextDocument;

// A short rich-text prompt on the canvas: HTML laid out by a QTextDocument, anchored at
// an image point and drawn at a fixed offset from it (pixels at 100 DPI) on a filled
// background box, at a fixed pixel size whatever the zoom. A movable label is moved by
// dragging its anchor. It is picked inside the box it last painted.
class VQLabelHTMLDraw : public VQDraw
{
public:
    VQLabelHTMLDraw(bool movable_in, int background_alpha_in, int red, int green, int blue);
    ~VQLabelHTMLDraw() override;

    // A new document of the HTML (null for empty HTML), its text width set to its natural
    // width and every paragraph aligned with the flags. Owned by the caller.
    static QTextDocument* make_document(const OrvixVisionLib::VString& html_in, int alignment_in);

    void set_html(const OrvixVisionLib::VString& html_in);
    void set_alignment(int flags);
    void set_offset(const OrvixVisionLib::VPoint2D& offset_in) { offset = offset_in; }
    void set_anchor(const OrvixVisionLib::VPoint2D& anchor_in) { anchor = anchor_in; }
    void set_shown(bool shown_in) { shown = shown_in; }
    double inq_width() const;
    double inq_height() const;
    QRect inq_painted_rect() const { return painted_rect; }
    // The widget rectangle the label would cover under the view.
    QRect inq_area(const QTransform& view) const;

    void paint(QPainter& painter, const QTransform& view) override;
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 8; }

    OrvixVisionLib::VString html;
    int alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    OrvixVisionLib::VPoint2D offset = OrvixVisionLib::VPoint2D(10.0, -22.0);
    OrvixVisionLib::VPoint2D anchor;
    OrvixVisionLib::VPoint2D saved_anchor;
    QRect painted_rect;
    unsigned char background[3] = {0, 0, 0};
    unsigned char background_alpha = 255;
    bool shown = true;
    bool movable = false;
    bool highlighted = false;
    std::unique_ptr<QTextDocument> document;

private:
    // The label's top-left pixel under the view: the anchor rounded and mapped as an
    // integer point, plus the DPI-scaled offset rounded.
    QPoint inq_top_left(const QTransform& view) const;

    // The view of the last paint, to take the painted box back into image coordinates.
    QTransform painted_view;
};

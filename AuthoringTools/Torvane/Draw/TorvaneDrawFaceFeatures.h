#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QColor>
#include <QObject>

#include <map>

class QPainterPath;
class QRect;

// One feature point of the face as the drawer holds it.
struct FaceFeaturePoint
{
    // Drawn as a circle and pickable.
    bool shown = false;
    // Part of the face outline: drawn in the outline colour.
    bool outline = false;
    // The translated name shown in the hover label; empty for the curves' shape points.
    OrvixVisionLib::VString name;
    // Image coordinates; (0, 0) and not valid until set.
    OrvixVisionLib::VPoint2D position;
};

// The face's feature points over the photograph (eye corners, nose tip, mouth, chin,
// ears, cheeks, forehead) as small circles, with the eyes and the mouth shaded and the
// lower face's outline traced through them. The circles and the outline's pen keep their
// screen size while the face is large on the screen and shrink with it when it is small
// (the whole picture shown), so that neighbouring points stay apart. The user drags a point to its right place;
// hovering a point names it in a label. The face-markup mode fills the points, reads
// the drag state in its own mouse handlers and turns moves into undo commands: the
// drawer itself has no signals.
//
// Keys: 0-3 eye corners, 8 nose tip, 9-12 mouth, 13 chin, 14 and 15 ears, 16 and 17
// cheeks, 20 forehead; 4-7, 18 and 19 only shape the curves (never drawn as circles or
// picked).
class TorvaneDrawFaceFeatures : public QObject, public VQDraw
{
    Q_OBJECT

public:
    // The table of the 21 points, none of them set.
    TorvaneDrawFaceFeatures();

    // A key outside the table gets a default record (neither drawn nor picked).
    void set_feature_position(int key, const OrvixVisionLib::VPoint2D& position);
    OrvixVisionLib::VPoint2D inq_feature_position(int key);
    bool is_hovered() const { return hovered; }
    int inq_active_feature() const { return active_feature; }
    // The widget rectangle the canvas repaints under the view: the points' bounding box
    // (every record, set or not) grown by a tenth.
    QRect inq_update_rect(const QTransform& view) const;
    // The markers' size under the view, from 1 (full size) down: a marker's outer edge
    // (radius and half the pen) is 4 % of the larger side of the shown points' box on the
    // screen, never more than at full size nor less than 3 pixels at 96 DPI. 1 with fewer
    // than two placed points.
    double inq_marker_scale(const QTransform& view) const;
    // Widget pixels from a marker's centre to its outer edge under the view.
    double inq_marker_extent(const QTransform& view) const;
    // The hover label's HTML for the active point; empty when there is none to show.
    QString inq_label_html() const;

    void paint(QPainter& painter, const QTransform& view) override;
    // 0 within 7 image units of the nearest shown point, else the distance to it (the
    // lower key on ties), which becomes the active point; -1 while hidden or not editable.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    // Moves the active point while hovered; a cancelled drag leaves it where it was
    // dragged (the owner's commands restore positions).
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    int inq_type() const override { return 24; }

    // Ascending keys: painting and picking follow this order.
    std::map<int, FaceFeaturePoint> features;
    // The key of the last pick, also the key being dragged; -1 for none.
    int active_feature = -1;
    bool hovered = false;
    // Cleared by the owner while it pushes a move command, so nothing is picked.
    bool editable = true;
    QColor feature_colour = QColor(3, 63, 247);
    QColor outline_colour = QColor(255, 255, 255);

private:
    // The open spline through the keys' positions, as path segments mapped by the view.
    void add_curve(QPainterPath& path, const int* keys, int count, const QTransform& view) const;
    void add_feature(int key, const QString& name, bool shown, bool outline);
};

#pragma once

#include <QImage>
#include <QPixmap>
#include <QQuickPaintedItem>
#include <QRect>

class TorvaneMain;
class ZGeneralPixelMap;

// The image item of one canvas place, under the overlay item: paints the photograph as
// a pixmap of the item's device size, converted from the mode's display pixel map
// (stored bottom row first, so turned top to bottom).
class TorvaneImageCanvas : public QQuickPaintedItem
{
    Q_OBJECT

public:
    explicit TorvaneImageCanvas(QQuickItem* parent = nullptr);
    ~TorvaneImageCanvas() override;

    void set_main(TorvaneMain* main_in) { main = main_in; }
    // Converts the map into the pixmap (a null map changes nothing); no repaint.
    void set_image(const ZGeneralPixelMap* map, double device_pixel_ratio);
    // Lets the picture go and repaints the item empty: a closed document's photograph
    // shows nowhere, not even under the next document's opening.
    void clear_image();
    // Repaints the item while the main mode is active, unless it would paint what it
    // painted last: the overlay above is repainted after every input event, and the
    // picture underneath is copied again only when it changed or was shown or hidden.
    void update_if_active(const QRect& rect);
    const QPixmap& inq_pixmap() const { return pixmap; }
    // How many pictures the item has been given (set_image with a map).
    qint64 inq_picture_serial() const { return picture_serial; }
    // How many times the item has painted itself.
    int inq_paints() const { return paints; }

    // The place rule of both items of a place: the left place is hidden by the canvas
    // visibility "RIGHT_CANVAS_ONLY", the right one by "LEFT_CANVAS_ONLY"; the navigator's
    // place always shows.
    static bool place_shown(const TorvaneMain* main_object, bool left_place, bool right_place);

    Q_INVOKABLE void set_receive_mouse_events(bool receive_events);

    void paint(QPainter* painter) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The key of what a paint now shows: the picture's number, 0 when the place is hidden
    // or has no picture.
    qint64 shown_key() const;

    TorvaneMain* main = nullptr;
    QPixmap pixmap;
    // The turned picture the pixmap is made from; its memory is kept for the next one.
    QImage picture;
    bool receive_mouse_events = true;
    // Numbers the pictures set (the pixmap's own key stays when the picture's memory is
    // written again) and what the last paint showed (shown_key).
    qint64 picture_serial = 0;
    qint64 painted_key = -1;
    int paints = 0;
};

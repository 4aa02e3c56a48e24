/*
 * Lays out HTML once per change of text or alignment, then paints the finished document at a place
 * computed from the anchor, the offset and the view. Each paint records the box and the view it
 * used, and picking works from that record, so a label that has not been painted cannot be picked.
 * Hover and drag calls change the state and ask the canvas to repaint; the new place shows at the
 * next paint.
 */
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QPainter>
#include <QPolygonF>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

using OrvixVisionLib::VLineSegment2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

VQLabelHTMLDraw::VQLabelHTMLDraw(bool movable_in, int background_alpha_in, int red, int green, int blue)
    : background{static_cast<unsigned char>(red), static_cast<unsigned char>(green), static_cast<unsigned char>(blue)},
      background_alpha(static_cast<unsigned char>(background_alpha_in)), movable(movable_in)
{
}

VQLabelHTMLDraw::~VQLabelHTMLDraw() = default;

QTextDocument* VQLabelHTMLDraw::make_document(const VString& html_in, int alignment_in)
{
    if (html_in.is_empty())
        return nullptr;
    auto* doc = new QTextDocument();
    doc->setHtml(html_in.to_qstring());
    // The natural width is measured first and then fixed, which gives the alignment a line length
    // to work in: shorter paragraphs are placed within the widest one. inq_width reads this value
    // back.
    doc->setTextWidth(doc->documentLayout()->documentSize().width());
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(static_cast<Qt::Alignment>(alignment_in));
    cursor.mergeBlockFormat(format);
    cursor.clearSelection();
    return doc;
}

void VQLabelHTMLDraw::set_html(const VString& html_in)
{
    // Skips a costly layout when nothing changed. Empty HTML has no document, so it passes this
    // test each time and simply stays null.
    if (html_in == html && document != nullptr)
        return;
    html = html_in;
    document.reset(make_document(html, alignment));
}

void VQLabelHTMLDraw::set_alignment(int flags)
{
    if (flags == alignment && document != nullptr)
        return;
    alignment = flags;
    // Alignment is merged into the text blocks while the document is made, so a new one has to be
    // built from the stored HTML.
    document.reset(make_document(html, alignment));
}

double VQLabelHTMLDraw::inq_width() const
{
    return document != nullptr ? document->textWidth() : 0.0;
}

double VQLabelHTMLDraw::inq_height() const
{
    return document != nullptr ? document->size().height() : 0.0;
}

QPoint VQLabelHTMLDraw::inq_top_left(const QTransform& view) const
{
    const double scale = inq_screen_dpi() / 100.0;
    // The default offset (10, -22) at 96 DPI becomes (9.6, -21.12) and rounds to (10, -21).
    const QPoint pixel_offset = QPointF(offset.x * scale, offset.y * scale).toPoint();
    // Rounding before mapping makes the label move in whole image pixels: at a zoom of 4 an anchor
    // at x = 10.4 maps to 40, not 41.6.
    const QPoint anchor_pixel = view.map(QPointF(anchor.x, anchor.y).toPoint());
    return anchor_pixel + pixel_offset;
}

QRect VQLabelHTMLDraw::inq_area(const QTransform& view) const
{
    // Measured on a temporary document made from the HTML, so the held document is left untouched,
    // at the price of a layout per call.
    QTextDocument doc;
    doc.setHtml(html.to_qstring());
    const QSizeF size = doc.documentLayout()->documentSize();
    return QRect(inq_top_left(view), QSize(truncate_to_int32(size.width()), truncate_to_int32(size.height())));
}

void VQLabelHTMLDraw::paint(QPainter& painter, const QTransform& view)
{
    if (!shown || document == nullptr) {
        // An empty rectangle is not valid, which makes inq_pick_distance decline a label that is
        // hidden or has no text.
        painted_rect = QRect(0, 0, 0, 0);
        return;
    }
    const QRect rect(inq_top_left(view), QSize(truncate_to_int32(document->textWidth()),
                                               truncate_to_int32(document->size().height())));
    painter.fillRect(rect, QColor(background[0], background[1], background[2], background_alpha));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(rect.topLeft());
    document->drawContents(&painter);
    painter.restore();
    // The box and its view must be stored together, since picking inverts this view to find where
    // the box lies on the image.
    painted_rect = rect;
    painted_view = view;
}

double VQLabelHTMLDraw::inq_pick_distance(const QPointF& point)
{
    if (!shown || !painted_rect.isValid())
        return -1.0;
    bool invertible = false;
    const QTransform inverse = painted_view.inverted(&invertible);
    if (!invertible)
        return -1.0;
    // Distances are due in image units, so the box is taken back to the image rather than the
    // point to the widget. At a zoom of 2, a point 10 widget pixels outside is 5 units away.
    const QPolygonF box = inverse.map(QPolygonF(QRectF(painted_rect)));
    if (box.containsPoint(point, Qt::OddEvenFill))
        return 0.0;
    const VPoint2D p(point.x(), point.y());
    double best = -1.0;
    // A polygon made from a rectangle repeats its first corner at the end, so its five points give
    // all four edges without a wrap-around.
    for (int i = 0; i + 1 < box.size(); ++i) {
        const VLineSegment2D edge{VPoint2D(box[i]), VPoint2D(box[i + 1])};
        const double d = edge.inq_dist_to_point(p, false, false);
        if (best < 0.0 || d < best)
            best = d;
    }
    return best;
}

void VQLabelHTMLDraw::update_area(const QTransform& view)
{
    if (shown && canvas != nullptr)
        canvas->update(inq_area(view));
}

void VQLabelHTMLDraw::hover_enter(const QTransform& view)
{
    highlighted = true;
    update_area(view);
}

void VQLabelHTMLDraw::hover_leave(const QTransform& view)
{
    highlighted = false;
    update_area(view);
}

void VQLabelHTMLDraw::drag_start(const QTransform&)
{
    saved_anchor = anchor;
}

void VQLabelHTMLDraw::drag_to(const QTransform& view, const QPointF& point, bool)
{
    // Repaints the area being left; the call after the move repaints the area being entered. With
    // only one of them, a stale or missing label could remain on screen.
    update_area(view);
    if (movable)
        anchor = VPoint2D(point.x(), point.y());
    update_area(view);
}

void VQLabelHTMLDraw::drag_cancel(const QTransform& view)
{
    update_area(view);
    if (movable)
        anchor = saved_anchor;
    highlighted = false;
    update_area(view);
}

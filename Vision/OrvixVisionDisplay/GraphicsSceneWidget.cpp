/*
 * Turns left button presses in the scene into a mouse_clicked signal carrying the scene position,
 * and drops presses of the other buttons.
 */
#include "Vision/OrvixVisionDisplay/GraphicsSceneWidget.h"

#include <QGraphicsSceneMouseEvent>

namespace OrvixVisionLib {

GraphicsSceneWidget::GraphicsSceneWidget(QObject* parent) : QGraphicsScene(parent)
{
}

GraphicsSceneWidget::~GraphicsSceneWidget() = default;

void GraphicsSceneWidget::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit mouse_clicked(event->scenePos());
}

} // namespace OrvixVisionLib

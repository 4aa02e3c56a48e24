#pragma once

#include <QGraphicsScene>
#include <QPointF>

namespace OrvixVisionLib {

// The scene of a display window: reports left clicks in scene coordinates
// and ignores the other buttons.
class GraphicsSceneWidget : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit GraphicsSceneWidget(QObject* parent = nullptr);
    ~GraphicsSceneWidget() override;

signals:
    void mouse_clicked(QPointF point);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};

} // namespace OrvixVisionLib

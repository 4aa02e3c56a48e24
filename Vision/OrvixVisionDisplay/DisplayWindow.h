#pragma once

#include <QMainWindow>
#include <QPointF>

class QGraphicsView;
class QGridLayout;
class QImage;
class QKeyEvent;
class QMenuBar;
class QStatusBar;
class QToolBar;

namespace OrvixVisionLib {

// The window a debug display shows its picture in: a graphics view of the
// picture that reports keys, left clicks and its closing.
class DisplayWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit DisplayWindow(const QImage& picture, QWidget* parent = nullptr);
    ~DisplayWindow() override;
    DisplayWindow(const DisplayWindow&) = delete;
    DisplayWindow& operator=(const DisplayWindow&) = delete;

    QGraphicsView* inq_view() const;

signals:
    void window_closed();
    void key_pressed(Qt::Key key);
    void mouse_pressed(QPointF point);

public slots:
    void keyPressEvent(QKeyEvent* event) override;
    void mouse_clicked_event(QPointF point);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Widgets {
        QWidget* central = nullptr;
        QGridLayout* grid = nullptr;
        QGraphicsView* view = nullptr;
        QMenuBar* menu_bar = nullptr;
        QToolBar* tool_bar = nullptr;
        QStatusBar* status_bar = nullptr;
    };
    Widgets* widgets = nullptr;
};

} // namespace OrvixVisionLib

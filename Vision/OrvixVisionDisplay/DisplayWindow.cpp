/*
 * Shows one picture in a graphics scene inside a main window and turns user input into signals.
 * The constructor builds all child widgets and wires the scene; after that, clicks arrive through
 * mouse_clicked_event, while keys and closing arrive through Qt's event handlers, and each is
 * passed on as a signal of the window.
 */
#include "Vision/OrvixVisionDisplay/DisplayWindow.h"

#include "Vision/OrvixVisionDisplay/GraphicsSceneWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>

namespace OrvixVisionLib {

DisplayWindow::DisplayWindow(const QImage& picture, QWidget* parent) : QMainWindow(parent), widgets(new Widgets)
{
    if (objectName().isEmpty())
        setObjectName("DisplayWindow");
    resize(1101, 931);
    widgets->central = new QWidget(this);
    widgets->central->setObjectName("centralWidget");
    widgets->grid = new QGridLayout(widgets->central);
    widgets->grid->setSpacing(6);
    widgets->grid->setContentsMargins(11, 11, 11, 11);
    widgets->grid->setObjectName("gridLayout");
    widgets->view = new QGraphicsView(widgets->central);
    widgets->view->setObjectName("graphicsView");
    widgets->grid->addWidget(widgets->view, 0, 0, 1, 1);
    setCentralWidget(widgets->central);
    widgets->menu_bar = new QMenuBar(this);
    widgets->menu_bar->setObjectName("menuBar");
    widgets->menu_bar->setGeometry(QRect(0, 0, 1101, 38));
    setMenuBar(widgets->menu_bar);
    widgets->tool_bar = new QToolBar(this);
    widgets->tool_bar->setObjectName("mainToolBar");
    addToolBar(Qt::TopToolBarArea, widgets->tool_bar);
    widgets->status_bar = new QStatusBar(this);
    widgets->status_bar->setObjectName("statusBar");
    setStatusBar(widgets->status_bar);
    setWindowTitle(QCoreApplication::translate("DisplayWindow", "DisplayWindow"));

    // The view is the scene's parent and so deletes it; setScene alone would not take ownership.
    auto* scene = new GraphicsSceneWidget(widgets->view);
    // Fixing the scene to the picture's rectangle makes scene coordinates equal picture pixels.
    scene->setSceneRect(QRectF(picture.rect()));
    scene->addPixmap(QPixmap::fromImage(picture));
    widgets->view->setScene(scene);
    widgets->view->show();
    // String-based connections are matched at run time, so renaming either method still compiles
    // but breaks the link.
    connect(scene, SIGNAL(mouse_clicked(QPointF)), this, SLOT(mouse_clicked_event(QPointF)));
}

DisplayWindow::~DisplayWindow()
{
    // Frees the holder; the widgets themselves have Qt parents that delete them.
    delete widgets;
}

QGraphicsView* DisplayWindow::inq_view() const
{
    return widgets->view;
}

void DisplayWindow::closeEvent(QCloseEvent* event)
{
    // Directly connected slots run before the close is accepted.
    emit window_closed();
    event->accept();
}

void DisplayWindow::keyPressEvent(QKeyEvent* event)
{
    emit key_pressed(static_cast<Qt::Key>(event->key()));
}

void DisplayWindow::mouse_clicked_event(QPointF point)
{
    emit mouse_pressed(point);
}

} // namespace OrvixVisionLib

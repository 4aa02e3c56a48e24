#include "AuthoringTools/Torvane/Shell/TorvaneGesture.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

namespace {
std::uint64_t gesture_serial = 0;
// The last button press, so that a double click's second press stays in its gesture.
// Wall-clock time, as the sliders tell a double click by it.
QElapsedTimer last_press_time;
QPointF last_press_at;
Qt::MouseButton last_press_button = Qt::NoButton;

// Whether the press is the second of a double click: the same button, soon, and close by.
bool second_press_of_double_click(const QMouseEvent& press)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    const bool soon =
        last_press_time.isValid() && last_press_time.elapsed() < qint64(hints->mouseDoubleClickInterval());
    const bool close = (press.screenPos() - last_press_at).manhattanLength() < hints->startDragDistance();
    return press.button() == last_press_button && soon && close;
}
}

std::uint64_t TorvaneGesture::inq_serial()
{
    return gesture_serial;
}

void TorvaneGesture::begin_new()
{
    ++gesture_serial;
}

void TorvaneGesture::watch(QObject* window)
{
    const QString name = QStringLiteral("torvane_gesture_filter");
    if (window == nullptr || window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) != nullptr)
        return;
    auto* filter = new TorvaneGesture(window);
    filter->setObjectName(name);
    window->installEventFilter(filter);
}

bool TorvaneGesture::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto& press = static_cast<const QMouseEvent&>(*event);
        if (!second_press_of_double_click(press))
            begin_new();
        last_press_time.start();
        last_press_at = press.screenPos();
        last_press_button = press.button();
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        begin_new();
        break;
    case QEvent::KeyPress:
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            begin_new();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool is_gui_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void post_to_gui_thread(std::function<void()> function, QObject* context)
{
    if (!function)
        return;
    if (is_gui_thread()) {
        function();
        return;
    }
    // Every call queues a meta-call event in the GUI thread's one posted-event queue,
    // which delivers events of equal priority first in, first out, whatever their receiver.
    QMetaObject::invokeMethod(context ? context : QCoreApplication::instance(), std::move(function),
                              Qt::QueuedConnection);
}

#pragma once

#include <functional>

class QObject;

// Hands work to the GUI thread. A mode's start may run on the initialiser's worker
// thread, while the objects its effects reach (the modal message, the override cursors,
// the canvases, the view manager, QML signals) belong to the GUI thread.
//
// On the GUI thread (or before the application object exists) the function runs at
// once. On any other thread it is queued to the GUI thread's event loop and runs there
// later, in the order the calling thread queued its functions; the GUI thread's local
// loop of a threaded start processes them (they are not user input), and all those
// queued before the worker ends run before that loop returns. Capture by value: the
// calling thread's locals are gone by then. With a context object the queued function
// is dropped when that object is deleted before it runs.
void post_to_gui_thread(std::function<void()> function, QObject* context = nullptr);

// True on the thread of the application object, or while there is none.
bool is_gui_thread();

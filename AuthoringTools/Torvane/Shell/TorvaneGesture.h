#pragma once

#include <QObject>

#include <cstdint>

class QEvent;

// Counts the user's gestures: every mouse button press (a double click's second press
// belongs to the first), touch start and key press (a held key's repeats count once)
// starts a new one. Undo steps made within one gesture (the moves
// of one slider drag) may merge into one step; steps of separate gestures stay apart.
// Installed as an event filter on the main window; it lets every event through.
class TorvaneGesture : public QObject
{
public:
    using QObject::QObject;

    // The gesture under way; it changes when the next one starts.
    static std::uint64_t inq_serial();
    static void begin_new();

    // One filter on the object (the main window), made once.
    static void watch(QObject* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

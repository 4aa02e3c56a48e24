#pragma once

#include <Qt>

// Counts the application override cursors that the canvas code pushes (open hand,
// closed hand and the like), so that they can be popped again one at a time or all
// together without touching the cursors anyone else pushed. It shares Qt's one
// override-cursor stack with the modal message and the scoped wait cursor.
class TorvaneCursorStack
{
public:
    // Pushes a base cursor of that shape, which is not counted and stays.
    explicit TorvaneCursorStack(Qt::CursorShape base_shape);
    ~TorvaneCursorStack();
    TorvaneCursorStack(const TorvaneCursorStack&) = delete;
    TorvaneCursorStack& operator=(const TorvaneCursorStack&) = delete;

    void set_override_cursor(Qt::CursorShape shape);
    // Pops one counted cursor; nothing when none is counted. No events are processed.
    void restore_override_cursor();
    // Pops every counted cursor.
    void restore_override_cursors();

    int inq_count() const { return count; }

private:
    int count = 0;
};

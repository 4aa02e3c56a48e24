#pragma once

// Shows the wait cursor over the whole application for as long as it lives. Guards
// nest: Qt keeps one stack of override cursors, and each guard pops only the cursor it
// pushed, so the normal cursor returns when the last guard is gone.
class ScopedWaitCursor
{
public:
    ScopedWaitCursor();
    ~ScopedWaitCursor();
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};

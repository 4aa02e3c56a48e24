#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Utility/Core/ZString.h"

// One undoable operation on an object of the caller. Only the last operation of a
// user-visible step carries a name (the step's); the others of the step are unnamed.
class ZOp
{
public:
    explicit ZOp(const ZString& name = ZString()) : name(name) {}
    virtual ~ZOp() = default;

    // Performs (reverts) the operation on the object the context stands for.
    virtual void redo(void* context) = 0;
    virtual void undo(void* context) = 0;
    // A new copy of the operation; the caller owns it.
    virtual std::unique_ptr<ZOp> clone() const = 0;

    void set_name(const ZString& text) { name = text; }
    const ZString& inq_name() const { return name; }
    bool has_name() const { return name.inq_length() > 0; }

protected:
    ZOp(const ZOp&) = default;
    ZOp& operator=(const ZOp&) = default;

private:
    ZString name;
};

// The library's undo history: a list of operations and a current position. Operations
// before the position are in effect; those from it on are undone and can be redone. A step
// is a run of unnamed operations followed by a named one; undo and redo move a whole step.
// The stack owns its operations. Not locked: a stack belongs to the object that holds it.
class ZOpStack
{
public:
    ZOpStack() = default;
    // Copies hold clones of the other's operations, with the position at the same index.
    ZOpStack(const ZOpStack& other);
    ZOpStack& operator=(const ZOpStack& other);
    ~ZOpStack() = default;

    // Drops the undone operations (they can no longer be redone), appends the operation
    // (performed by the caller already) and moves the position to the end.
    void push(std::unique_ptr<ZOp> operation);
    void clear();
    // Names the last operation, closing the current step; nothing for an empty list.
    void set_last_name(const ZString& name);

    bool can_undo() const { return current > 0; }
    bool can_redo() const { return current < operations.size(); }
    // One step back: the named operation first, then its unnamed ones, last to first.
    void undo(void* context);
    // One step forward: the unnamed operations first to last, then the named one.
    void redo(void* context);

    // The name of the step undo would revert; nothing when there is none. A step whose
    // last operation has no name is a malformed list: a program error, and nothing.
    std::optional<ZString> inq_undo_name() const;
    // The name of the step redo would perform (the first named operation from the
    // position on); nothing when there is none, a program error when none is named.
    std::optional<ZString> inq_redo_name() const;

    size_t inq_count() const { return operations.size(); }
    size_t inq_current() const { return current; }

private:
    size_t current = 0;
    std::vector<std::unique_ptr<ZOp>> operations;
};

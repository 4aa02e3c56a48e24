#pragma once

#include <cstdint>
#include <memory>

class QMutex;
class QWaitCondition;

// The meeting point of the render workers between two stages of one render: every party
// calls arrive_and_wait once per stage, and none leaves a stage before the last party of
// that stage has arrived. The barrier is reusable: the last arrival starts the next cycle.
//
// A woken party leaves only when its own cycle has completed (the cycle count moved on),
// so a spurious wake puts it back to waiting.
class B3StageBarrier
{
public:
    B3StageBarrier();
    ~B3StageBarrier();
    B3StageBarrier(const B3StageBarrier&) = delete;
    B3StageBarrier& operator=(const B3StageBarrier&) = delete;

    // Sets the number of parties when the barrier is not armed; an armed barrier keeps its
    // first count until disarm.
    void arm(int count);
    // Forgets the count and a cancellation: the next arm takes effect. Only while no party
    // waits (between renders).
    void disarm();
    // Arrives for the current stage and waits for the others. With at most one party (or
    // unarmed) it never blocks. Returns false when the barrier was cancelled: the caller
    // abandons its render.
    bool arrive_and_wait();
    // Releases every waiting party and every later arrival with false, until disarm.
    void cancel();
    // Wakes every waiting party without completing its cycle; each goes back to waiting.
    // Lets a test show that waiters rely on the cycle count, not on being woken.
    void wake_waiters();

    int inq_total() const;
    int inq_remaining() const;
    // Completed cycles since construction.
    uint64_t inq_cycle() const;
    // Parties blocked in arrive_and_wait right now.
    int inq_waiting() const;
    // Times a waiting party has been woken, spurious wakes included.
    uint64_t inq_wake_count() const;
    bool is_cancelled() const;

private:
    std::unique_ptr<QMutex> mutex;
    std::unique_ptr<QWaitCondition> condition;
    int total = 0;
    int remaining = 0;
    int waiting = 0;
    uint64_t cycle = 0;
    uint64_t wakes = 0;
    bool cancelled = false;
};

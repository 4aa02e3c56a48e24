/*
 * Holds a group of threads at a common point until the last one arrives, using one mutex for all
 * counters and one condition for all wakes. Arrivals count `remaining` down; the last one refills
 * it, advances `cycle` and wakes the rest, which compare `cycle` with the value they saw on
 * arrival. Arm before the threads start, and disarm once they have left.
 */
#include "FaceRetouch/Engine/B3StageBarrier.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

B3StageBarrier::B3StageBarrier() : mutex(std::make_unique<QMutex>()), condition(std::make_unique<QWaitCondition>())
{
}

B3StageBarrier::~B3StageBarrier() = default;

void B3StageBarrier::arm(int count)
{
    QMutexLocker lock(mutex.get());
    if (total != 0)
        return;
    total = count > 0 ? count : 0;
    remaining = total;
}

void B3StageBarrier::disarm()
{
    QMutexLocker lock(mutex.get());
    total = 0;
    remaining = 0;
    cancelled = false;
}

bool B3StageBarrier::arrive_and_wait()
{
    QMutexLocker lock(mutex.get());
    if (cancelled)
        return false;
    if (total <= 1)
        return true;
    const uint64_t my_cycle = cycle;
    if (--remaining <= 0) {
        // Refilled before the lock is released, so a fast party can arrive for the next stage
        // while others are still waking.
        remaining = total;
        ++cycle;
        condition->wakeAll();
        return true;
    }
    ++waiting;
    while (cycle == my_cycle && !cancelled) {
        condition->wait(mutex.get());
        ++wakes;
    }
    --waiting;
    // A cycle that completed before a cancellation still counts as success for its waiters.
    return cycle != my_cycle;
}

void B3StageBarrier::cancel()
{
    QMutexLocker lock(mutex.get());
    cancelled = true;
    condition->wakeAll();
}

void B3StageBarrier::wake_waiters()
{
    QMutexLocker lock(mutex.get());
    condition->wakeAll();
}

int B3StageBarrier::inq_total() const
{
    QMutexLocker lock(mutex.get());
    return total;
}

int B3StageBarrier::inq_remaining() const
{
    QMutexLocker lock(mutex.get());
    return remaining;
}

uint64_t B3StageBarrier::inq_cycle() const
{
    QMutexLocker lock(mutex.get());
    return cycle;
}

int B3StageBarrier::inq_waiting() const
{
    QMutexLocker lock(mutex.get());
    return waiting;
}

bool B3StageBarrier::is_cancelled() const
{
    QMutexLocker lock(mutex.get());
    return cancelled;
}

uint64_t B3StageBarrier::inq_wake_count() const
{
    QMutexLocker lock(mutex.get());
    return wakes;
}

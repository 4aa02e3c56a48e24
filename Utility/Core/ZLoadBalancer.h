#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSemaphore>

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

class QThread;

// Splits a range of work units (the rows of a region) into one contiguous band per worker
// thread, runs the workers, and moves the band boundaries after each run so that every
// thread is expected to need the same time next run. What it learns is a cost share per
// bin of the range (bins >= 8 x threads), blended half and half with each new measurement
// taken from the threads' finishing times; the boundaries cut the accumulated cost into
// equal shares.
//
// Use: before each run, call set_total when the range length changed (this forgets what
// was learned); give worker i the units inq_boundary(i) ... inq_boundary(i + 1) - 1; call
// run with the workers. One caller at a time; run blocks until every worker has ended.
class ZLoadBalancer : public QObject
{
public:
    ZLoadBalancer(int threads, int bins);
    ~ZLoadBalancer() override;

    // Records the range length; equal weights and equal bands.
    void set_total(int total);
    int inq_total() const { return total; }
    int inq_threads() const { return threads; }
    int inq_bins() const { return bins; }
    int inq_boundary(int i) const { return boundaries[i]; }

    // Starts the `threads` workers, waits until each has finished, then rebalances from
    // their finishing times. A worker that cannot be started (the system refuses a new
    // thread) is not waited for: `on_start_failure` is called at once (so that workers
    // already running stop waiting for it), nothing is learned from the run, and the
    // answer is false. True when every worker ran.
    bool run(QThread* const* workers, const std::function<void()>& on_start_failure = {});
    // Run on each worker's own thread as it ends: records its finishing time.
    void thread_finished();

    // The learning step of run, given each band's finishing time in milliseconds (at least
    // 1 each). A run it cannot learn from (no range, or a band of no units) keeps the
    // weights and the boundaries as they are.
    void rebalance(const std::vector<int32_t>& finish_ms);

private:
    ZIntVector boundaries;
    ZVector weights;
    QMap<QThread*, int32_t> finish_times;
    QSemaphore done;
    QMutex lock;
    QElapsedTimer clock;
    int32_t threads;
    int32_t bins;
    int32_t total = 0;
};

// Physical processor cores (from the CPU topology under /sys), or the logical processor
// count when the topology cannot be read; at least 1.
int inq_physical_core_count();
// Logical processors online; at least 1.
int inq_logical_processor_count();
// Always true; mixed into the system code of the application shell.
bool inq_system_flag();

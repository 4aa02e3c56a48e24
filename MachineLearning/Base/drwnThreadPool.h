#pragma once

// The framework's interface for cutting a computation into jobs. The pool runs every job
// at the moment it is added, on the thread that adds it, so jobs run one after another
// in the order they are added and a job's results are ready when addJob returns; there
// are no worker threads, queues or locks. The process-wide thread count (option
// "threads" of the module "drwnThreadPool") still tells callers into how many jobs to
// cut their work.

#include <cstdint>

class drwnThreadJob
{
public:
    drwnThreadJob() = default;
    drwnThreadJob(const drwnThreadJob&) = delete;
    drwnThreadJob& operator=(const drwnThreadJob&) = delete;
    virtual ~drwnThreadJob() = default;

    // Performs the job; the job keeps its own inputs and results.
    virtual void run() = 0;
};

class drwnThreadPool
{
public:
    // The callers pass drwnThreadPoolConfig::maxThreads(); the pool keeps no threads.
    explicit drwnThreadPool(unsigned threads);
    drwnThreadPool(const drwnThreadPool&) = delete;
    drwnThreadPool& operator=(const drwnThreadPool&) = delete;
    // Does not delete jobs: their creators own them.
    ~drwnThreadPool() = default;

    void start() {}
    // Runs the job now, on this thread; it has finished when this returns.
    void addJob(drwnThreadJob* job);
    // Every job has already run.
    void finish(bool bShowStatus = false) { (void)bShowStatus; }
    // Number of jobs run so far.
    int jobsRun() const { return _jobsRun; }

private:
    int _jobsRun = 0;
};

// The process-wide setting of the module "drwnThreadPool".
class drwnThreadPoolConfig
{
public:
    drwnThreadPoolConfig() = delete;
    // Maximum number of concurrent threads (4 at start).
    static unsigned maxThreads();
    static void setMaxThreads(unsigned threads);
};

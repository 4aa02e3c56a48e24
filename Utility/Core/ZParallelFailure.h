#pragma once

// The first exception thrown by the iterations of a parallel loop, kept to be rethrown
// once the OpenMP region has ended. No exception may leave a region: libgomp ends the
// program when one does, even when the region runs on the calling thread alone. Each
// iteration's work runs through run(); once one has failed, the iterations not yet begun
// are skipped, and after the region rethrow_if_failed() hands the exception to the caller
// (a background job then reports it like any other failure of its work).
//
//     ZParallelFailure failure;
//     #pragma omp parallel for
//     for (int i = 0; i < n; ++i)
//         failure.run([&] { ... });
//     failure.rethrow_if_failed();

#include <atomic>
#include <exception>
#include <mutex>

class ZParallelFailure
{
public:
    // Runs work() unless an earlier iteration has failed; what it throws is caught here and
    // the first exception of all kept. May be called from several threads at once.
    template <class Work>
    void run(Work&& work) noexcept
    {
        if (failed.load(std::memory_order_relaxed))
            return;
        try {
            work();
        } catch (...) {
            keep(std::current_exception());
        }
    }

    // True once an iteration has thrown.
    bool inq_failed() const { return failed.load(std::memory_order_relaxed); }

    // Throws the first exception kept, if any; called after the region has ended.
    void rethrow_if_failed()
    {
        if (!failed.load())
            return;
        std::exception_ptr e;
        {
            std::lock_guard<std::mutex> lock(mutex);
            e = first;
        }
        if (e)
            std::rethrow_exception(e);
    }

private:
    void keep(std::exception_ptr e) noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!first)
            first = std::move(e);
        failed.store(true);
    }

    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr first;
};

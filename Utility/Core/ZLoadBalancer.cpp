#include "Utility/Core/ZLoadBalancer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <QMutexLocker>
#include <QThread>
#include <unistd.h>

ZLoadBalancer::ZLoadBalancer(int threads, int bins)
    : boundaries(std::max(threads, 1) + 1),
      weights(std::max(bins, 8 * std::max(threads, 1))),
      threads(std::max(threads, 1)),
      bins(std::max(bins, 8 * std::max(threads, 1)))
{
    boundaries.fill(0);
}

ZLoadBalancer::~ZLoadBalancer() = default;

void ZLoadBalancer::set_total(int new_total)
{
    total = std::max(new_total, 0);
    weights.fill(1.0 / bins);
    for (int i = 0; i <= threads; ++i)
        boundaries[i] = int32_t(int64_t(i) * total / threads);
}

bool ZLoadBalancer::run(QThread* const* workers, const std::function<void()>& on_start_failure)
{
    finish_times.clear();
    std::vector<QMetaObject::Connection> connections;
    int not_started = 0;
    {
        // Held while the workers start, so no finishing time is taken before all started.
        QMutexLocker starting(&lock);
        clock.start();
        for (int i = 0; i < threads; ++i) {
            connections.push_back(QObject::connect(workers[i], &QThread::finished, this,
                                                   [this] { thread_finished(); }, Qt::DirectConnection));
            workers[i]->start();
            // A thread the system refused is neither running nor finished, and never
            // signals that it finished.
            if (!workers[i]->isRunning() && !workers[i]->isFinished()) {
                ++not_started;
                if (not_started == 1 && on_start_failure)
                    on_start_failure();
            }
        }
    }
    done.acquire(threads - not_started);
    for (const QMetaObject::Connection& c : connections)
        QObject::disconnect(c);
    if (not_started > 0)
        return false;

    std::vector<int32_t> times(size_t(threads), 1);
    for (int i = 0; i < threads; ++i)
        times[size_t(i)] = finish_times.value(workers[i], 1);
    rebalance(times);
    return true;
}

void ZLoadBalancer::thread_finished()
{
    {
        QMutexLocker guard(&lock);
        finish_times[QThread::currentThread()] = int32_t(std::max<qint64>(clock.elapsed(), 1));
    }
    done.release();
}

void ZLoadBalancer::rebalance(const std::vector<int32_t>& finish_ms)
{
    if (total <= 0 || int(finish_ms.size()) < threads)
        return;
    // Cost per unit of each band. A band of no units says nothing about the cost of any
    // unit (and would make the rate infinite): keep what was learned.
    std::vector<double> rate(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        const int32_t length = boundaries[i + 1] - boundaries[i];
        if (length <= 0)
            return;
        rate[size_t(i)] = double(std::max(finish_ms[size_t(i)], 1)) / length;
    }

    // The measured cost per bin: each bin takes the rate of the band covering it, a bin cut
    // by a boundary the shares of both bands.
    std::vector<double> h(static_cast<size_t>(bins), 0.0);
    int b = 0;
    for (int j = 0; j < threads; ++j) {
        const double a = double(int64_t(boundaries[j + 1]) * bins) / total;
        const int n = int(a);
        for (; b < n; ++b)
            if (b < bins)
                h[size_t(b)] = rate[size_t(j)];
        const double f = a - n;
        if (b < bins) {
            h[size_t(b)] = f * rate[size_t(j)];
            if (j + 1 < threads)
                h[size_t(b)] += (1.0 - f) * rate[size_t(j + 1)];
        }
        ++b;
    }
    double sum = 0.0;
    for (double v : h)
        sum += v;
    if (!(sum > 0.0) || !std::isfinite(sum))
        return;
    const double scale = 1.0 / sum;
    for (int l = 0; l < bins; ++l)
        weights[l] = 0.5 * weights[l] + 0.5 * h[size_t(l)] * scale;

    // New boundaries where the cumulative weight passes k / threads.
    double c = 0.0;
    int k = 1;
    for (int l = 0; l < bins && k < threads; ++l) {
        const double w = weights[l];
        while (w > 0.0 && k < threads && c + w > double(k) / threads) {
            const double e = (double(k) / threads - c) / w;
            const double at = total * (((1.0 - e) * l + (l + 1) * e) / bins);
            boundaries[k] = std::clamp(int32_t(at), boundaries[k - 1], total);
            ++k;
        }
        c += w;
    }
}

int inq_logical_processor_count()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n > 0)
        return int(n);
    const unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? int(h) : 1;
}

int inq_physical_core_count()
{
    // One core per distinct (package, core) pair of the processors whose topology is known
    // (an offline processor has none).
    std::set<std::pair<int, int>> cores;
    for (int cpu = 0; cpu < 4096; ++cpu) {
        const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(cpu);
        std::error_code error;
        if (!std::filesystem::exists(dir, error))
            break;
        std::ifstream core_file(dir + "/topology/core_id");
        std::ifstream package_file(dir + "/topology/physical_package_id");
        int core = -1;
        int package = -1;
        if ((core_file >> core) && (package_file >> package))
            cores.emplace(package, core);
    }
    return cores.empty() ? inq_logical_processor_count() : int(cores.size());
}

bool inq_system_flag()
{
    return true;
}

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Utility/Core/ZLoadBalancer.h"

namespace {

std::vector<int> boundaries_of(const ZLoadBalancer& balancer)
{
    std::vector<int> b;
    for (int i = 0; i <= balancer.inq_threads(); ++i)
        b.push_back(balancer.inq_boundary(i));
    return b;
}

// Finishing times of the bands when each unit of the first band costs `factor` times as
// much as the others, in milliseconds at `per_unit` milliseconds a unit.
std::vector<int32_t> fake_times(const ZLoadBalancer& balancer, int factor, int per_unit)
{
    std::vector<int32_t> times;
    for (int i = 0; i < balancer.inq_threads(); ++i) {
        const int32_t units = balancer.inq_boundary(i + 1) - balancer.inq_boundary(i);
        times.push_back(units * per_unit * (i == 0 ? factor : 1));
    }
    return times;
}

// A worker whose band is a busy loop of known cost per row; it records its finishing time.
class BusyWorker : public QThread
{
public:
    BusyWorker(const QElapsedTimer& clock, long iterations_per_unit)
        : clock(clock), iterations_per_unit(iterations_per_unit) {}
    void set_band(int first, int last) { this->first = first, this->last = last; }
    qint64 finished_at = 0;

protected:
    void run() override
    {
        for (int row = first; row < last; ++row) {
            const long n = iterations_per_unit * (row < 50 ? 3 : 1);
            double x = 1.0;
            for (long k = 0; k < n; ++k)
                x = x * 1.0000001 + 1e-9;
            sink.store(x, std::memory_order_relaxed);
        }
        finished_at = clock.nsecsElapsed();
    }

private:
    const QElapsedTimer& clock;
    long iterations_per_unit;
    int first = 0;
    int last = 0;
    static inline std::atomic<double> sink{0.0};
};

}  // namespace

TEST(ZLoadBalancer, LearnsFromTheFinishingTimesOfItsBands)
{
    ZLoadBalancer balancer(4, 64);
    EXPECT_EQ(balancer.inq_bins(), 64);
    balancer.set_total(100);
    EXPECT_EQ(boundaries_of(balancer), (std::vector<int>{0, 25, 50, 75, 100}));

    // Equal cost per row: the boundaries stay.
    balancer.rebalance(fake_times(balancer, 1, 10));
    EXPECT_EQ(boundaries_of(balancer), (std::vector<int>{0, 25, 50, 75, 100}));

    // The rows of the first band cost twice as much: two runs move towards equal times.
    balancer.rebalance(fake_times(balancer, 2, 10));
    EXPECT_EQ(boundaries_of(balancer), (std::vector<int>{0, 19, 44, 72, 100}));
    balancer.rebalance(fake_times(balancer, 2, 10));
    EXPECT_EQ(boundaries_of(balancer), (std::vector<int>{0, 16, 42, 71, 100}));

    // A new total forgets what was learned.
    balancer.set_total(100);
    balancer.rebalance(fake_times(balancer, 1, 10));
    EXPECT_EQ(boundaries_of(balancer), (std::vector<int>{0, 25, 50, 75, 100}));

    // Bins are at least 8 per thread.
    EXPECT_EQ(ZLoadBalancer(12, 64).inq_bins(), 96);
}

TEST(ZLoadBalancer, EmptyBandsAndTimelessRunsKeepTheBoundaries)
{
    // Fewer units than threads: some bands are empty, and nothing is learned from them.
    ZLoadBalancer small(4, 64);
    small.set_total(3);
    const std::vector<int> before = boundaries_of(small);
    EXPECT_EQ(before, (std::vector<int>{0, 0, 1, 2, 3}));
    small.rebalance({5, 1, 7, 1});
    EXPECT_EQ(boundaries_of(small), before);

    // Runs that took no measurable time count 1 ms each: equal shares, no NaN.
    ZLoadBalancer fast(3, 8);
    fast.set_total(30);
    fast.rebalance({0, 0, 0});
    EXPECT_EQ(boundaries_of(fast), (std::vector<int>{0, 10, 20, 30}));
    ZLoadBalancer unset(2, 16);
    unset.rebalance({4, 4});                  // no total yet: nothing to learn
    EXPECT_EQ(boundaries_of(unset), (std::vector<int>{0, 0, 0}));
}

TEST(ZLoadBalancer, RealRunsMoveTowardsEqualFinishingTimes)
{
    // Calibrate the busy loop to about 0.3 ms a unit on this machine, now.
    QElapsedTimer clock;
    clock.start();
    long calibration = 200000;
    {
        double x = 1.0;
        for (long k = 0; k < calibration; ++k)
            x = x * 1.0000001 + 1e-9;
        volatile double keep = x;
        static_cast<void>(keep);
    }
    const double ns_per_iteration = std::max<double>(double(clock.nsecsElapsed()) / calibration, 0.1);
    const long per_unit = long(300000.0 / ns_per_iteration) + 1;

    // Two threads over 100 rows; rows 0 ... 49 cost three times the others.
    ZLoadBalancer balancer(2, 16);
    balancer.set_total(100);
    std::vector<int> learned_boundaries;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer run_clock;
        run_clock.start();
        BusyWorker a(run_clock, per_unit);
        BusyWorker b(run_clock, per_unit);
        a.set_band(balancer.inq_boundary(0), balancer.inq_boundary(1));
        b.set_band(balancer.inq_boundary(1), balancer.inq_boundary(2));
        QThread* workers[] = {&a, &b};
        balancer.run(workers);
        EXPECT_TRUE(a.isFinished());
        EXPECT_TRUE(b.isFinished());
        const double ta = double(a.finished_at), tb = double(b.finished_at);
        EXPECT_GT(ta, 0.0);
        EXPECT_GT(tb, 0.0);
        learned_boundaries.push_back(balancer.inq_boundary(1));
    }
    // The expensive first half pulls the boundary towards the start: the bands' known
    // costs come closer to equal than those of the even split (3 : 1). Timing on a loaded
    // machine is noisy (a thread may lose its processor for a whole run and teach the
    // balancer the opposite), so only the direction is asserted, and for one of the five
    // learned splits rather than the last.
    auto cost = [](int first, int last) {
        int c = 0;
        for (int row = first; row < last; ++row)
            c += row < 50 ? 3 : 1;
        return double(c);
    };
    const double even = std::fabs(cost(0, 50) - cost(50, 100)) / 200.0;
    bool closer = false;
    std::string seen;
    for (int b : learned_boundaries) {
        closer = closer || std::fabs(cost(0, b) - cost(b, 100)) / 200.0 < even;
        seen += std::to_string(b) + " ";
    }
    EXPECT_TRUE(closer) << "boundaries " << seen;
}

TEST(ZLoadBalancer, ProcessorCountsAreLinuxFactsOfAtLeastOne)
{
    const int logical = inq_logical_processor_count();
    const int physical = inq_physical_core_count();
    EXPECT_GE(logical, 1);
    EXPECT_GE(physical, 1);
    EXPECT_LE(physical, logical);
    EXPECT_TRUE(inq_system_flag());
}

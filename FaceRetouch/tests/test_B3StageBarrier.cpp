/*
 * Tests a barrier that keeps the workers of a render in step, so that no worker enters a stage
 * before the others have left the previous one. Part of the tests drive it through real
 * BeautifyThread objects run by a ZLoadBalancer, with small editors that record what each worker
 * saw; the others call it directly from plain threads. The order is the same throughout: arm with
 * the number of parties, let them arrive, then either the last arrival opens the next cycle or
 * cancel sends the waiters away with false. Shared counters are atomic and are judged once the
 * workers are done.
 */
#include "FaceRetouch/Engine/B3StageBarrier.h"
#include "FaceRetouch/Engine/BaseB3ModeEditor.h"
#include "FaceRetouch/Engine/BeautifyThread.h"

#include "Utility/Core/ZLoadBalancer.h"
#include "Utility/Geometry/ZIntRect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Spins (yielding) until `ready` holds: the tests wait on the barrier's state, never on time.
template <typename F>
void wait_until(F ready)
{
    while (!ready())
        std::this_thread::yield();
}

// An editor whose render runs `stage_count` stages over a shared row array: each stage
// writes the stage number into the rows of its own band, then meets the others. Every stage
// after the first checks that all rows, also those of the other bands, hold the previous
// stage (or this one, written by a worker already in it), and that every worker finished
// the previous stage.
class StageEditor : public BaseB3ModeEditor
{
public:
    // Both arrays get their final size here, because a vector of atomics cannot grow later: its
    // elements can be neither copied nor moved.
    StageEditor(int rows, int stage_count, int workers)
        : row_stage(size_t(rows)), finished(size_t(stage_count)), stages(stage_count), workers(workers)
    {
        // -1 stands for a row no stage has written. A row left out of all bands would keep it and
        // fail the final check in run_render.
        for (auto& r : row_stage)
            r.store(-1);
        for (auto& f : finished)
            f.store(0);
    }

    // Runs on several worker threads at once, each with its own band. The order inside a stage
    // matters: check what the previous stage left, log, write the band, count this worker as
    // finished, and only then meet the others. Rows are read across all bands but written only in
    // the worker's own.
    void render_pass(const ZIntRect& band, ZGeneralPixelMap*, const ZIntRect&, int, int, double, uint8_t,
                     int worker_index, int worker_count) override
    {
        for (int s = 0; s < stages; ++s) {
            if (s > 0) {
                // Each worker raised this counter before it arrived, so whoever the barrier lets
                // through must find it full. With 4 workers a reading of 3 means that one is still
                // in stage s - 1.
                if (finished[size_t(s - 1)].load() != worker_count)
                    ran_ahead.store(true);
                // Other workers may already be writing this stage, never a later one.
                for (const std::atomic<int>& r : row_stage) {
                    const int v = r.load();
                    // In stage 3 a row may hold 2 or 3. A 1 would mean that its owner has not done
                    // stage 2 yet, a 4 that its owner left stage 3 without waiting for this
                    // worker.
                    if (v != s - 1 && v != s)
                        ran_ahead.store(true);
                }
            }
            {
                // The log is a plain vector, so appends need the lock. Entries of different
                // workers mix freely, but those of one worker stay in its own order, which is what
                // run_render checks.
                std::lock_guard<std::mutex> guard(log_lock);
                log.push_back({worker_index, s});
            }
            // Every row of the band, also where the band is empty.
            for (int y = band.top; y < band.bottom; ++y)
                row_stage[size_t(y)].store(s);
            // Has to precede the arrival: counted afterwards, a released worker could read the
            // counter before the others had raised it.
            finished[size_t(s)].fetch_add(1);
            if (!barrier.arrive_and_wait())
                return;
        }
    }
    void release_caches() override {}

    B3StageBarrier barrier;
    std::vector<std::atomic<int>> row_stage;
    std::vector<std::atomic<int>> finished;
    // Only ever set to true, so a single breach in any stage is still visible when the run is
    // over.
    std::atomic<bool> ran_ahead{false};
    std::mutex log_lock;
    std::vector<std::pair<int, int>> log;
    int stages;
    int workers;
};

// Renders `rows` rows on `worker_count` workers through the load balancer, the way the
// engine's driver does, and checks every worker passed every stage once, in order.
void run_render(int rows, int worker_count, int stage_count)
{
    // Declared before the threads, so it is destroyed after them; their jobs hold a pointer to it.
    StageEditor editor(rows, stage_count, worker_count);
    ZLoadBalancer balancer(worker_count, 64);
    balancer.set_total(rows);
    std::vector<std::unique_ptr<BeautifyThread>> threads;
    std::vector<QThread*> raw;
    for (int i = 0; i < worker_count; ++i) {
        threads.push_back(std::make_unique<BeautifyThread>());
        // Neighbouring bands share a boundary, so the rows are covered without gap or overlap.
        // With 3 rows on 8 workers some bands are empty; their workers still run all stages,
        // because the barrier counts workers and not rows.
        const ZIntRect band(0, balancer.inq_boundary(i), 16, balancer.inq_boundary(i + 1));
        threads.back()->set_job(&editor, band, nullptr, ZIntRect(0, 0, 16, rows), 0, 0, 1.0, 0, i, worker_count);
        raw.push_back(threads.back().get());
    }
    // Must happen before the workers start, since an unarmed barrier lets arrivals straight
    // through.
    editor.barrier.arm(worker_count);
    balancer.run(raw.data());

    EXPECT_FALSE(editor.ran_ahead.load()) << worker_count << " workers, " << rows << " rows";
    for (int s = 0; s < stage_count; ++s)
        EXPECT_EQ(editor.finished[size_t(s)].load(), worker_count);
    for (const std::atomic<int>& r : editor.row_stage)
        EXPECT_EQ(r.load(), stage_count - 1);
    // next[w] is the stage that worker w must log next. The log (0,0), (1,0), (1,1), (0,1) passes
    // for two workers; a skipped or repeated stage shows up as a mismatch.
    std::vector<int> next(size_t(worker_count), 0);
    for (const auto& [worker, stage] : editor.log) {
        ASSERT_GE(worker, 0);
        ASSERT_LT(worker, worker_count);
        EXPECT_EQ(stage, next[size_t(worker)]) << "worker " << worker;
        next[size_t(worker)] = stage + 1;
    }
    for (int n : next)
        EXPECT_EQ(n, stage_count);
    // The last stage also ends in a meeting, so 4 workers and 7 stages make 7 cycles. A single
    // worker passes without completing a cycle, and the count stays 0.
    EXPECT_EQ(editor.barrier.inq_cycle(), uint64_t(worker_count > 1 ? stage_count : 0));
    EXPECT_EQ(editor.barrier.inq_remaining(), worker_count);
}

// An editor of two stages whose worker `failing` throws before its first meeting, while the
// others wait for it at the barrier, as a render's stages do.
class FailingEditor : public BaseB3ModeEditor
{
public:
    explicit FailingEditor(int failing) : failing(failing) {}

    void render_pass(const ZIntRect&, ZGeneralPixelMap*, const ZIntRect&, int, int, double, uint8_t,
                     int worker_index, int) override
    {
        // Thrown before the first arrival, so the barrier stays one short and the other two cannot
        // be released by a full count. Only a cancel lets them go.
        if (worker_index == failing)
            throw std::runtime_error("worker failed on purpose");
        for (int s = 0; s < 2; ++s)
            if (!barrier.arrive_and_wait()) {
                abandoned.fetch_add(1);
                return;
            }
        completed.fetch_add(1);
    }
    // Turns a lost worker into a false return for those waiting. The test calls it itself only
    // when a thread fails to start; after a throw it makes no such call, so the release has to
    // come from the code that runs the pass.
    void abandon_pass() override { barrier.cancel(); }
    void release_caches() override {}

    B3StageBarrier barrier;
    std::atomic<int> abandoned{0};
    std::atomic<int> completed{0};
    int failing;
};

}  // namespace

TEST(B3StageBarrier, AWorkerThatThrowsOrDoesNotStartLetsTheOthersGo)
{
    struct Case {
        const char* name;
        int throwing;      // worker whose pass throws, -1 none
        int not_started;   // worker the system refuses to start, -1 none
        bool all_started;
        int completed;
        int abandoned;
    };
    // With three workers, one that throws or does not start leaves two. Neither can complete, as
    // the first meeting never fills, so both must end up counted as abandoned.
    const Case cases[] = {
        {"every worker runs", -1, -1, true, 3, 0},
        {"worker 1 throws", 1, -1, true, 0, 2},
        {"worker 0 throws", 0, -1, true, 0, 2},
        {"worker 2 does not start", -1, 2, false, 0, 2},
        {"worker 0 does not start", -1, 0, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int worker_count = 3;
        FailingEditor editor(c.throwing);
        ZLoadBalancer balancer(worker_count, 64);
        balancer.set_total(30);
        std::vector<std::unique_ptr<BeautifyThread>> threads;
        std::vector<QThread*> raw;
        for (int i = 0; i < worker_count; ++i) {
            threads.push_back(std::make_unique<BeautifyThread>());
            threads.back()->set_job(&editor, ZIntRect(0, 10 * i, 16, 10 * i + 10), nullptr, ZIntRect(0, 0, 16, 30),
                                    0, 0, 1.0, 0, i, worker_count);
            // A stack below the system's least makes the thread's creation fail.
            if (i == c.not_started)
                threads.back()->setStackSize(1);
            raw.push_back(threads.back().get());
        }
        editor.barrier.arm(worker_count);
        int start_failures = 0;
        // The callback runs when a thread cannot be started. Without the abandon_pass in it, the
        // workers already running would wait for a third arrival that never comes.
        EXPECT_EQ(balancer.run(raw.data(),
                               [&] {
                                   ++start_failures;
                                   editor.abandon_pass();
                               }),
                  c.all_started);
        EXPECT_EQ(start_failures, c.all_started ? 0 : 1);
        EXPECT_EQ(editor.completed.load(), c.completed);
        EXPECT_EQ(editor.abandoned.load(), c.abandoned);
        for (int i = 0; i < worker_count; ++i) {
            // The exception's text is kept by the thread that caught it. The others report an
            // empty string, also those sent away by the cancel and the one that was not started.
            EXPECT_EQ(threads[size_t(i)]->inq_failure(), i == c.throwing ? "worker failed on purpose" : "") << i;
            if (i != c.not_started) {
                EXPECT_TRUE(threads[size_t(i)]->isFinished()) << i;
            }
        }
    }
}

// A second arm without a disarm between is ignored: 4 stays 4, and the 2 only takes effect after
// the disarm.
TEST(B3StageBarrier, FirstArmingStays)
{
    B3StageBarrier barrier;
    EXPECT_EQ(barrier.inq_total(), 0);
    barrier.arm(4);
    barrier.arm(2);
    EXPECT_EQ(barrier.inq_total(), 4);
    EXPECT_EQ(barrier.inq_remaining(), 4);
    barrier.disarm();
    barrier.arm(2);
    EXPECT_EQ(barrier.inq_total(), 2);
}

// All calls are made on the test's own thread, so an arrival that blocked would hang the test
// here.
TEST(B3StageBarrier, OnePartyOrUnarmedNeverBlocks)
{
    B3StageBarrier unarmed;
    EXPECT_TRUE(unarmed.arrive_and_wait());
    B3StageBarrier one;
    one.arm(1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(one.arrive_and_wait());
    EXPECT_EQ(one.inq_remaining(), 1);
}

TEST(B3StageBarrier, LastOfFourReleasesAllAndStartsTheNextCycle)
{
    B3StageBarrier barrier;
    barrier.arm(4);
    std::atomic<int> returned{0};
    std::vector<std::thread> parties;
    for (int i = 0; i < 3; ++i)
        parties.emplace_back([&] {
            EXPECT_TRUE(barrier.arrive_and_wait());
            returned.fetch_add(1);
        });
    // The first three block: all three are inside the wait and none has returned.
    wait_until([&] { return barrier.inq_waiting() == 3; });
    EXPECT_EQ(returned.load(), 0);
    EXPECT_EQ(barrier.inq_remaining(), 1);
    EXPECT_EQ(barrier.inq_cycle(), 0u);

    // The test thread is the fourth party: its arrival fills the count, ends cycle 0 and sets the
    // remaining count back from 1 to 4.
    EXPECT_TRUE(barrier.arrive_and_wait());
    for (std::thread& t : parties)
        t.join();
    EXPECT_EQ(returned.load(), 3);
    EXPECT_EQ(barrier.inq_remaining(), 4);
    EXPECT_EQ(barrier.inq_cycle(), 1u);
    EXPECT_EQ(barrier.inq_waiting(), 0);
}

TEST(B3StageBarrier, SpuriousWakesPutWaitersBackToWaiting)
{
    B3StageBarrier barrier;
    barrier.arm(4);
    std::atomic<int> returned{0};
    std::vector<std::thread> parties;
    for (int i = 0; i < 3; ++i)
        parties.emplace_back([&] {
            EXPECT_TRUE(barrier.arrive_and_wait());
            returned.fetch_add(1);
        });
    wait_until([&] { return barrier.inq_waiting() == 3; });
    for (int round = 1; round <= 3; ++round) {
        barrier.wake_waiters();
        // Every waiter has woken and checked its cycle ...
        wait_until([&] { return barrier.inq_wake_count() >= uint64_t(3 * round); });
        // ... and gone back to waiting without leaving.
        EXPECT_EQ(returned.load(), 0);
        EXPECT_EQ(barrier.inq_waiting(), 3);
    }
    EXPECT_TRUE(barrier.arrive_and_wait());
    for (std::thread& t : parties)
        t.join();
    EXPECT_EQ(returned.load(), 3);
}

TEST(B3StageBarrier, CancelReleasesEveryWaiterAndLaterArrival)
{
    B3StageBarrier barrier;
    barrier.arm(4);
    std::atomic<int> released{0};
    std::vector<std::thread> parties;
    for (int i = 0; i < 3; ++i)
        parties.emplace_back([&] {
            EXPECT_FALSE(barrier.arrive_and_wait());
            released.fetch_add(1);
        });
    wait_until([&] { return barrier.inq_waiting() == 3; });
    barrier.cancel();
    for (std::thread& t : parties)
        t.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(barrier.is_cancelled());
    // Cancelling is lasting: an arrival after it returns false at once instead of becoming the
    // first of a new cycle, and the abandoned cycle is not counted.
    EXPECT_FALSE(barrier.arrive_and_wait());
    EXPECT_EQ(barrier.inq_cycle(), 0u);

    // Disarmed and armed again, the barrier works as new.
    barrier.disarm();
    barrier.arm(2);
    std::thread other([&] { EXPECT_TRUE(barrier.arrive_and_wait()); });
    EXPECT_TRUE(barrier.arrive_and_wait());
    other.join();
    EXPECT_EQ(barrier.inq_cycle(), 1u);
}

TEST(B3StageBarrier, ReuseOverManyCyclesKeepsEveryPartyInStep)
{
    constexpr int parties = 6;
    constexpr int cycles = 200;
    B3StageBarrier barrier;
    barrier.arm(parties);
    std::vector<std::atomic<int>> reached(static_cast<size_t>(cycles));
    for (auto& r : reached)
        r.store(0);
    std::atomic<bool> ahead{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < parties; ++p)
        threads.emplace_back([&] {
            for (int c = 0; c < cycles; ++c) {
                // Each party counts itself into cycle c before arriving, so past the barrier the
                // count of c - 1 must be 6. A party slipping through on a wake-up meant for an
                // earlier cycle would find fewer.
                if (c > 0 && reached[size_t(c - 1)].load() != parties)
                    ahead.store(true);
                reached[size_t(c)].fetch_add(1);
                EXPECT_TRUE(barrier.arrive_and_wait());
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(ahead.load());
    EXPECT_EQ(barrier.inq_cycle(), uint64_t(cycles));
}

struct RenderCase
{
    int rows;
    int workers;
    int stages;
};

class B3StageBarrierRender : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P(B3StageBarrierRender, EveryWorkerPassesEveryStageOnceInOrder)
{
    const RenderCase c = GetParam();
    run_render(c.rows, c.workers, c.stages);
}

INSTANTIATE_TEST_SUITE_P(Workers, B3StageBarrierRender,
                         ::testing::Values(RenderCase{64, 1, 7},     // one worker: never blocks
                                           RenderCase{64, 2, 7},     //
                                           RenderCase{61, 4, 7},     // uneven bands
                                           RenderCase{64, 8, 7},     //
                                           RenderCase{3, 8, 7},      // more workers than rows
                                           RenderCase{0, 4, 3}),     // no rows at all
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, as in 61rows_4workers_7stages.
                             return std::to_string(info.param.rows) + "rows_" + std::to_string(info.param.workers) +
                                    "workers_" + std::to_string(info.param.stages) + "stages";
                         });

TEST(BaseB3ModeEditor, EditorsAreDeletedThroughTheBase)
{
    struct Probe : BaseB3ModeEditor
    {
        explicit Probe(bool& gone) : gone(gone) {}
        ~Probe() override { gone = true; }
        void render_pass(const ZIntRect&, ZGeneralPixelMap*, const ZIntRect&, int, int, double, uint8_t, int,
                         int) override
        {
        }
        void release_caches() override {}
        bool& gone;
    };
    bool gone = false;
    std::unique_ptr<BaseB3ModeEditor> editor = std::make_unique<Probe>(gone);
    // Probe does not override prepare_pass, so the base's own version runs; it must leave the 7 as
    // it was.
    uint8_t prepared = 7;
    editor->prepare_pass(ZIntRect(0, 0, 4, 4), nullptr, ZIntRect(0, 0, 4, 4), 0, 0, 1.0, prepared, 1);
    EXPECT_EQ(prepared, 7);
    editor.reset();
    EXPECT_TRUE(gone);
}

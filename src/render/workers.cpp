// The render workers: threads started once and kept (never destroyed, so that exit() from the
// main thread, which a closed window calls mid-picture, cannot pull anything from under them).
// Tasks are claimed from one counter; each finished task sets its flag, which the calling
// thread waits for before consuming it, helping with tasks while its next one is not ready. Once
// none is left to claim, it runs the one it needs again into its own copy when the helper that has
// it takes much longer than tasks do: on a loaded machine that helper may have lost its core, and
// everything after would wait for it. A job is closed once all its results are consumed, without
// waiting for the helpers: one that has not woken up yet finds it closed and sleeps on, and one
// still running a task that was run again is waited for only when the next job begins. Opening a
// job wakes one helper, and each helper woken wakes two more.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sched.h>
#include <thread>
#include <utility>

#include "wait_word.h"
#include "workers.h"

namespace {

int coreCount() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1; // the web page's build for pages that are not cross-origin isolated: no threads
#elif defined(__EMSCRIPTEN__)
    return std::max(int(std::thread::hardware_concurrency()), 1); // the browser's cores
#else
    cpu_set_t set;
    int cores = int(std::thread::hardware_concurrency());
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = std::min(cores > 0 ? cores : 1 << 20, CPU_COUNT(&set));
    return std::max(cores, 1);
#endif
}

using Clock = std::chrono::steady_clock;

struct Job {
    int count = 0;   // tasks in the job
    int helpers = 0; // pool threads that take part
    void (*task)(int, bool) = nullptr;
    std::atomic<int> next{0};                 // the next task to claim
    std::unique_ptr<std::atomic<int>[]> done; // per task: 1 once finished
    int capacity = 0;                         // size of `done`
    std::atomic<int64_t> taskNs{0};           // the time the finished tasks took, together
    std::atomic<int> tasksTimed{0};           // and how many they are
};

struct Pool {
    std::atomic<unsigned> generation{0}; // bumped to open a job (odd) and to close it (even)
    std::atomic<int> active{0};          // helpers inside the job opened last
    Job job;
    int started = 0; // threads running
};

const int cores = coreCount();
int threadsWanted = cores; // threads a job uses, the caller included
Pool *pool = new Pool;     // deliberately never freed

// Runs task i, claimed, into its shared result, and marks it done.
void runClaimed(Job &job, int i) {
    const Clock::time_point start = Clock::now();
    job.task(i, false);
    job.taskNs.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(),
        std::memory_order_relaxed);
    job.tasksTimed.fetch_add(1, std::memory_order_relaxed);
    job.done[size_t(i)].store(1, std::memory_order_release);
    wakeAll(job.done[size_t(i)]);
}

// Claims and runs one task; false when none was left.
bool runOne(Job &job) {
    const int i = job.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= job.count) return false;
    runClaimed(job, i);
    return true;
}

// How long the calling thread waits for a task that a helper has before it runs the task again
// itself: a few times what a task has taken on average, which a helper that keeps its core seldom
// exceeds; none while no task has finished.
Clock::duration patience(const Job &job) {
    const int timed = job.tasksTimed.load(std::memory_order_relaxed);
    if (timed == 0) return Clock::duration::max();
    const int64_t mean = job.taskNs.load(std::memory_order_relaxed) / timed;
    return std::chrono::nanoseconds(std::max<int64_t>(4 * mean, 20000));
}

// The calling thread's way to task i's result: whether it comes from its own copy.
bool awaitTask(Job &job, int i) {
    // Until it is done, help with one task at a time (task i itself while nobody has claimed it),
    // so that the result is consumed soon after it is ready; once nothing is left to claim, wait
    // until it is done or takes too long. That wait keeps the core: given away (a yield) on a
    // loaded machine, it may come back only after another process's whole time slice.
    std::atomic<int> &done = job.done[size_t(i)];
    Clock::time_point idleSince{};
    while (!done.load(std::memory_order_acquire)) {
        if (job.next.load(std::memory_order_relaxed) < job.count && runOne(job)) continue;
        const Clock::duration wait = patience(job);
        if (wait == Clock::duration::max()) { // no task has finished: every one is in hand
            waitWhileCalling(done, 0, std::memory_order_acquire);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (idleSince == Clock::time_point{}) idleSince = now;
        if (now - idleSince > wait) {
            job.task(i, true);
            return true;
        }
    }
    return false;
}

// `seen`: the generation before the first job this thread is to take part in. A helper enters a
// job by counting itself active and then finding the job still open: the job is closed before
// the count is read, so either the closing sees it or it sees the job closed and leaves.
void helperLoop(int index, unsigned seen) {
    for (;;) {
        waitWhile(pool->generation, seen);
        const unsigned g = pool->generation.load();
        seen = g;
        if (g % 2 == 0) continue; // closed already
        // Wake two more: the wake-up spreads as a tree, and none pays for all the others.
        wakeOne(pool->generation);
        wakeOne(pool->generation);
        pool->active.fetch_add(1);
        if (pool->generation.load() == g) {
            Job &job = pool->job;
            if (index < job.helpers)
                while (runOne(job)) {
                }
        }
        pool->active.fetch_sub(1, std::memory_order_release);
        wakeAll(pool->active);
    }
}

// Returns once no helper is inside a job: none still runs a task of an earlier one.
void awaitHelpers() {
    for (int a; (a = pool->active.load()) != 0;) waitWhileCalling(pool->active, a);
}

} // namespace

int renderThreads() { return threadsWanted; }

void setRenderThreads(int threads) {
    threadsWanted = threads <= 0 ? cores : std::min(threads, cores);
}

void awaitRenderHelpers() { awaitHelpers(); }

// Starts pool threads until there are `helpers`; each waits for the next job to open.
void startHelpers(int helpers) {
    while (pool->started < helpers) {
        std::thread(helperLoop, pool->started, pool->generation.load()).detach();
        pool->started++;
    }
}

void runInOrder(int count, void (*task)(int, bool), void (*consume)(int, bool)) {
    awaitHelpers();
    Job &job = pool->job;
    const int helpers = std::min(threadsWanted, count) - 1;
#ifdef MANDEX_THREADS_START_LATE
    // In the page a thread runs once the browser has started a worker for it, which takes some
    // 100 ms and a few of them on the page's own thread each: the first job (the first picture)
    // is done by the calling thread alone, and the threads start once it is over.
    static bool firstJob = true;
    const bool startAfter = std::exchange(firstJob, false);
#else
    constexpr bool startAfter = false;
#endif
    if (!startAfter) startHelpers(helpers);
    if (job.capacity < count) {
        job.done.reset(new std::atomic<int>[size_t(count)]);
        job.capacity = count;
    }
    for (int i = 0; i < count; ++i) job.done[size_t(i)].store(0, std::memory_order_relaxed);
    job.count = count;
    job.helpers = helpers;
    job.task = task;
    job.next.store(0, std::memory_order_relaxed);
    job.taskNs.store(0, std::memory_order_relaxed);
    job.tasksTimed.store(0, std::memory_order_relaxed);
    pool->generation.fetch_add(1); // open
    // One helper woken, which wakes two more, and so on: waking them all here (a system call and,
    // on a virtual machine, an interrupt to another core for each) held up this thread's first
    // write by a tenth of a picture.
    wakeOne(pool->generation);

    for (int i = 0; i < count; ++i) consume(i, awaitTask(job, i));
    pool->generation.fetch_add(1); // closed: a helper that comes now leaves at once
    if (startAfter) startHelpers(helpers);
}

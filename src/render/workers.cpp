// The render workers: threads started once and kept (never destroyed, so that exit() from the
// main thread, which a closed window calls mid-picture, cannot pull anything from under them).
// Tasks are claimed from one counter; each finished task sets its flag, which the calling
// thread waits on before consuming it, helping with tasks while its next one is not ready.
#include <algorithm>
#include <atomic>
#include <memory>
#include <sched.h>
#include <thread>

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

struct Job {
    int count = 0;   // tasks in the job
    int helpers = 0; // pool threads that take part
    void (*task)(int) = nullptr;
    std::atomic<int> next{0};                 // the next task to claim
    std::unique_ptr<std::atomic<int>[]> done; // per task: 1 once finished
    int capacity = 0;                         // size of `done`
    std::atomic<int> finished{0};             // helpers that have run out of tasks
};

struct Pool {
    std::atomic<unsigned> generation{0}; // bumped to start a job
    Job job;
    int started = 0; // threads running
};

const int cores = coreCount();
int threadsWanted = cores; // threads a job uses, the caller included
Pool *pool = new Pool;     // deliberately never freed

// Claims and runs one task; false when none was left.
bool runOne(Job &job) {
    const int i = job.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= job.count) return false;
    job.task(i);
    job.done[size_t(i)].store(1, std::memory_order_release);
    job.done[size_t(i)].notify_all();
    return true;
}

// `seen`: the generation before the first job this thread is to take part in.
void helperLoop(int index, unsigned seen) {
    for (;;) {
        pool->generation.wait(seen, std::memory_order_acquire);
        seen = pool->generation.load(std::memory_order_acquire);
        Job &job = pool->job;
        if (index < job.helpers)
            while (runOne(job)) {
            }
        job.finished.fetch_add(1, std::memory_order_acq_rel);
        job.finished.notify_all();
    }
}

} // namespace

int renderThreads() { return threadsWanted; }

void setRenderThreads(int threads) {
    threadsWanted = threads <= 0 ? cores : std::min(threads, cores);
}

void runInOrder(int count, void (*task)(int), void (*consume)(int)) {
    Job &job = pool->job;
    const int helpers = std::min(threadsWanted, count) - 1;
    while (pool->started < helpers) {
        std::thread(helperLoop, pool->started, pool->generation.load()).detach();
        pool->started++;
    }
    if (job.capacity < count) {
        job.done.reset(new std::atomic<int>[size_t(count)]);
        job.capacity = count;
    }
    for (int i = 0; i < count; ++i) job.done[size_t(i)].store(0, std::memory_order_relaxed);
    job.count = count;
    job.helpers = helpers;
    job.task = task;
    job.next.store(0, std::memory_order_relaxed);
    job.finished.store(0, std::memory_order_relaxed);
    pool->generation.fetch_add(1, std::memory_order_release);
    pool->generation.notify_all();

    for (int i = 0; i < count; ++i) {
        while (!job.done[size_t(i)].load(std::memory_order_acquire)) {
            // Help with one task at a time while task i is computed elsewhere, so that results
            // are consumed soon after they are ready; wait once nothing is left to claim.
            if (job.next.load(std::memory_order_relaxed) >= count || !runOne(job))
                job.done[size_t(i)].wait(0, std::memory_order_acquire);
        }
        consume(i);
    }
    // Every started thread has looked at this job before the next one may change it.
    for (int f; (f = job.finished.load(std::memory_order_acquire)) < pool->started;)
        job.finished.wait(f, std::memory_order_acquire);
}

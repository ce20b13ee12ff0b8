// A small pool of threads that run the numbered tasks of one job, while the calling thread takes
// the results in order as they complete.
#pragma once

// The number of threads a job may use, the caller's own included; at least 1.
int renderThreads();
// Sets it: 0 means one a core, and it is never more than the cores this process may run on.
void setRenderThreads(int threads);

// Runs task(0, false) .. task(count - 1, false) on the pool and the calling thread, and calls
// consume(i, false) on the calling thread for i = 0, 1, ... in order, each once task(i, false) has
// finished. Where a helper takes much longer over task i than tasks take (it may have lost its
// core), the calling thread runs task(i, true) and consumes consume(i, true) instead: task(i, true)
// leaves its result in a copy of the calling thread's own, apart from where task(i, false) leaves
// it, which the helper may still be writing. Either gives the same result. Returns when all tasks
// are consumed; a helper may then still be running a task that the calling thread ran again.
void runInOrder(int count, void (*task)(int, bool), void (*consume)(int, bool));

// Returns once no helper runs a task any more: call it before changing what the tasks of a job
// read or write (runInOrder calls it before it starts).
void awaitRenderHelpers();

// A small pool of threads that run the numbered tasks of one job, while the calling thread takes
// the results in order as they complete.
#pragma once

// The number of threads a job may use, the caller's own included; at least 1.
int renderThreads();
// Sets it: 0 means one a core, and it is never more than the cores this process may run on.
void setRenderThreads(int threads);

// Runs task(0) .. task(count - 1) on the pool and the calling thread, and calls
// consume(i) on the calling thread for i = 0, 1, ... in order, each once task(i) has finished.
// Returns when all tasks are finished and consumed.
void runInOrder(int count, void (*task)(int), void (*consume)(int));

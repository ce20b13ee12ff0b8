// The page's poster program, run in a Worker of its own (web/poster-worker.js): it writes the
// poster of the view it is given as savePoster writes one, on threads of its own, to a file in its
// memory that the worker's script sends to the page; so the page's program, its picture, its
// cursor and its keys, never wait for a poster.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "globals.h"
#include "poster.h"
#include "../render/render.h"

namespace {

// What the drawing thread and the worker's script share, as 32-bit words of the program's memory
// that the script reads and waits on with Atomics: the rows done so far (-1 once the poster is
// written or has failed), whether it was written, and the script's word to give it up.
struct Shared {
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> written{0};
    std::atomic<int32_t> cancel{0};
};
Shared shared;                          // deliberately never freed
std::string *failure = new std::string; // why the last poster was not written
std::atomic<bool> drawing{false};       // a poster's thread runs

// Wakes the script's wait on a word (Atomics.waitAsync): WebAssembly's own notify, which a
// script's waits share; the C++ library's atomic notify wakes no script here.
void wake(std::atomic<int32_t> &word) {
    __builtin_wasm_memory_atomic_notify(reinterpret_cast<int *>(&word), ~0u);
}

bool progress(int done, int) {
    shared.done.store(done);
    wake(shared.done);
    return shared.cancel.load() == 0;
}

} // namespace

extern "C" {

// The words shared with the script.
Shared *mandex_poster_shared() { return &shared; }

// Why the last poster was not written.
const char *mandex_poster_failure() { return failure->c_str(); }

// Starts writing the poster of the view whose corners' float bits these are, with `colours`
// colours, at width x height to `path`, on a thread of its own; false while one is being drawn.
int mandex_poster_start(const char *path, int width, int height, uint32_t pminBits,
                        uint32_t qminBits, uint32_t pmaxBits, uint32_t qmaxBits, int colours) {
    if (colours < 2 || colours > iterationLimit + 1 || drawing.exchange(true)) return 0;
    const uint32_t bits[4] = {pminBits, qminBits, pmaxBits, qmaxBits};
    float corners[4];
    std::memcpy(corners, bits, sizeof corners);
    pmin = corners[0];
    qmin = corners[1];
    pmax = corners[2];
    qmax = corners[3];
    mc = int16_t(colours - 1);
    shared.cancel.store(0);
    shared.written.store(0);
    shared.done.store(0);
    std::thread([file = std::string(path), width, height] {
        const bool written = savePoster(file, width, height, progress, *failure);
        drawing.store(false);
        shared.written.store(written);
        shared.done.store(-1);
        wake(shared.done);
    }).detach();
    return 1;
}

// Starts the render threads, all the cores', before the first poster: the page's builds start
// them only after a first job drawn alone (MANDEX_THREADS_START_LATE), which one empty job is.
void mandex_poster_threads() {
    setRenderThreads(0);
    runInOrder(
        1, [](int, bool) {}, [](int, bool) {});
}
}

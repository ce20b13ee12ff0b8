// Waiting on a 32-bit atomic until it changes, and waking its waiters: std::atomic's wait and
// notify natively; in the page, WebAssembly's own atomic wait and notify. The page's libc++
// knows no futex (it is built without __linux__): its wait polls with sleeps of up to 8 ms and
// its notify wakes nobody, which held every threaded picture up by the sleep a helper was in
// when the picture began.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__EMSCRIPTEN__) && defined(__EMSCRIPTEN_PTHREADS__)
#define MANDEX_WASM_WAIT 1
#endif

// Returns once `word` no longer holds `old`; only for a thread that may block, which the
// browser's main thread may not (memory.atomic.wait traps there).
template <typename T>
void waitWhile(const std::atomic<T> &word, T old,
               std::memory_order order = std::memory_order_seq_cst) {
#ifdef MANDEX_WASM_WAIT
    static_assert(sizeof(std::atomic<T>) == 4 && std::atomic<T>::is_always_lock_free);
    // Woken by a notify for an earlier value, or none at all: look again.
    while (word.load(order) == old)
        __builtin_wasm_memory_atomic_wait32(
            reinterpret_cast<int *>(const_cast<std::atomic<T> *>(&word)), int32_t(old), -1);
#else
    word.wait(old, order);
#endif
}

// The same for the thread that calls the pool, which in the page is the browser's main
// thread: there it spins (the helpers it waits for are inside a task, never long).
template <typename T>
void waitWhileCalling(const std::atomic<T> &word, T old,
                      std::memory_order order = std::memory_order_seq_cst) {
#ifdef MANDEX_WASM_WAIT
    while (word.load(order) == old) {
    }
#else
    word.wait(old, order);
#endif
}

// Wakes one thread waiting on `word`.
template <typename T> void wakeOne(std::atomic<T> &word) {
#ifdef MANDEX_WASM_WAIT
    __builtin_wasm_memory_atomic_notify(reinterpret_cast<int *>(&word), 1);
#else
    word.notify_one();
#endif
}

// Wakes every thread waiting on `word`.
template <typename T> void wakeAll(std::atomic<T> &word) {
#ifdef MANDEX_WASM_WAIT
    __builtin_wasm_memory_atomic_notify(reinterpret_cast<int *>(&word), ~0u);
#else
    word.notify_all();
#endif
}

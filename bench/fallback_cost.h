// What a fallback step costs, for both benchmarks (mandex_bench natively, the kernel's benchmark
// under node): one lane's new x and y in extended arithmetic.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "../src/render/exact_step.h"

// Nanoseconds a step with the arithmetic E, the best of 200 runs over 4096 iterates and points
// like those of the start view.
template <class E> double fallbackNs() {
    constexpr int n = 4096;
    static float xt[n], yt[n], p[n], q[n];
    uint32_t seed = 12345;
    auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / 0x1p24f; };
    for (int i = 0; i < n; ++i) {
        xt[i] = 4 * next() - 2, yt[i] = 4 * next() - 2;
        p[i] = 3.3f * next() - 2.3f, q[i] = 2.5f * next() - 1.25f;
    }
    static volatile float sink [[maybe_unused]];
    double best = 1e30;
    for (int r = 0; r < 200; ++r) {
        const auto start = std::chrono::steady_clock::now();
        float s = 0;
        for (int i = 0; i < n; ++i)
            s += stepX<E>(xt[i], yt[i], p[i]) + stepY<E>(xt[i], yt[i], q[i]);
        sink = s;
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best / n * 1e9;
}

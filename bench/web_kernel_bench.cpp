// The kernel alone in WebAssembly, under node (build-web/mandex_web_kernel_bench.js, which
// scripts/bench-web.sh runs): every column of the native benchmark's start, all-interior and
// minibrot views through columnCounts on one thread, no pixel written, and a fallback step in
// the portable arithmetic, fused and operation by operation. What the page adds to these is its
// own: the pixels written and shown, and the browser's turns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "fallback_cost.h"
#include "../tests/helpers.h"
#include "../src/explorer/fractal.h"
#include "../src/render/escape_probes.h"
#include "../src/render/render.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Milliseconds of the fastest of `reps` runs of every column of the view through the kernel.
double columnsMs(const planeRect &view, int reps) {
    setView(view, 1024, 768, 256);
    std::vector<float> q(size_t(768 + escapeRowPadding));
    for (int y = 0; y < int(q.size()); ++y)
        q[size_t(y)] = planeCoord(int16_t(std::min(y, 767)), dq, qmin);
    std::vector<uint8_t> out(q.size());
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        const auto start = Clock::now();
        for (int x = 0; x < 1024; ++x)
            columnCounts(planeCoord(int16_t(x), dp, pmin), q.data(), 768, out.data());
        best = std::min(best, since(start));
    }
    return best * 1e3;
}

} // namespace

int main(int argc, char **argv) {
    const int reps = argc > 1 && std::string(argv[1]) == "--quick" ? 3 : 9;
    setView(startView(), 1024, 768, 256);
    const planeRect interior = {planeCoord(512, dp, pmin), planeCoord(384, dq, qmin),
                                planeCoord(522, dp, pmin), planeCoord(394, dq, qmin)};
    const struct {
        const char *name;
        planeRect rect;
    } views[] = {{"start view", startView()},
                 {"all-interior view", interior},
                 {"minibrot", {-1.7549f, -0.0004f, -1.7539f, 0.0004f}}};
    std::printf("kernel in WebAssembly (SIMD target %s), one thread, every column, no pixels:",
                simdTargetName().c_str());
    for (const auto &v : views) {
        const uint64_t before = exactFallbacks();
        const double ms = columnsMs(v.rect, reps);
        std::printf("%s %s %.1f ms (%.0f fallbacks)", &v == views ? "" : ";", v.name, ms,
                    double(exactFallbacks() - before) / reps);
    }
    std::printf("\nfallback step in WebAssembly (one lane's x and y in extended arithmetic): "
                "portable %.1f ns (operation by operation %.1f ns)\n",
                fallbackNs<PortableExtended>(), fallbackNs<stepByOperations<PortableExtended>>());
    return 0;
}

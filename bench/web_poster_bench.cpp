// Posters in WebAssembly, under node (build-web/mandex_web_poster_bench.js): the start view's
// poster at 4096 x 3072, as the page's threads would draw it, on all of them and on one, written
// to the program's in-memory file system (the page's platform: stored deflate blocks). Compare
// with the native benchmark's same figures (build/mandex_poster_bench).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/helpers.h"
#include "../src/explorer/globals.h"
#include "../src/explorer/poster.h"
#include "../src/render/render.h"

int main() {
    using Clock = std::chrono::steady_clock;
    setView(startView(), 1024, 768, 256);
    for (const int threads : {0, 1}) {
        setRenderThreads(threads);
        double best = 1e9;
        std::string why;
        for (int i = 0; i < 3; ++i) {
            const Clock::time_point start = Clock::now();
            if (!savePoster("/tmp/poster.png", 4096, 3072, nullptr, why))
                std::printf("cannot write: %s\n", why.c_str());
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::printf("4096x3072 poster in WebAssembly, %2d threads: %.3f s\n", renderThreads(),
                    best);
    }
    return 0;
}

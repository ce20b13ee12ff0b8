// mandex_poster_bench: how fast posters are drawn and what they hold. Prints, measured in this run:
// the poster of the start view at 16384 x 12288 on all cores against the kernel alone on the same
// pixels (the same column runs, no PNG), and against XaoS's `-render` at the same size where XaoS
// is installed (whole processes, best of several); the whole program's time and resident memory
// for posters of 4096 x 3072 up to 32768 x 24576; and, unless `--quick`, every pixel of posters of
// a table of views, up to 8192 x 6144, checked against the plain loop at that size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "../tests/helpers.h"
#include "../tests/process.h"
#include "../src/explorer/fractal.h"
#include "../src/explorer/globals.h"
#include "../src/explorer/poster.h"
#include "../src/render/render.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// This process's CPU time so far, all threads.
double cpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The kernel alone over a poster's pixels: 4-column runs of whole columns on the render pool, as
// the screen is drawn, the counts left in each thread's scratch.
int kernelWidth, kernelHeight;
float kernelDp;
std::vector<float> kernelQ;

void kernelBlock(int block, bool) {
    thread_local std::vector<uint8_t> counts;
    const size_t stride = size_t(kernelHeight + escapeRowPadding);
    counts.resize(4 * stride);
    float p[4];
    const int x0 = block * 4, columns = std::min(4, kernelWidth - x0);
    for (int j = 0; j < columns; ++j) p[j] = planeCoord(int16_t(x0 + j), kernelDp, pmin);
    columnRunCounts(p, columns, kernelQ.data(), kernelHeight, counts.data(), stride);
}

void consumeNothing(int, bool) {}

double kernelAlone(int w, int h) {
    kernelWidth = w;
    kernelHeight = h;
    kernelDp = planeStep(pmin, pmax, int16_t(w - 1));
    const float dqPoster = planeStep(qmin, qmax, int16_t(h - 1));
    kernelQ.resize(size_t(h + escapeRowPadding));
    for (int y = 0; y < h + escapeRowPadding; ++y)
        kernelQ[size_t(y)] = planeCoord(int16_t(std::min(y, h - 1)), dqPoster, qmin);
    const Clock::time_point start = Clock::now();
    runInOrder((w + 3) / 4, kernelBlock, consumeNothing);
    return secondsSince(start);
}

// A whole process: its wall time and its largest resident set.
struct ChildRun {
    double seconds = 0;
    long maxRssMb = 0;
    int status = -1;
};

ChildRun runChild(std::vector<std::string> words, const std::vector<std::string> &env = {}) {
    std::vector<char *> argv, envp;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> all(env);
    for (char **e = environ; *e; ++e) all.push_back(*e);
    for (std::string &e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    pid_t pid;
    const Clock::time_point start = Clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = secondsSince(start);
    run.maxRssMb = usage.ru_maxrss / 1024;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The best of `runs` runs of the command.
ChildRun bestOf(int runs, const std::vector<std::string> &words,
                const std::vector<std::string> &env = {}) {
    ChildRun best;
    for (int i = 0; i < runs; ++i) {
        const ChildRun r = runChild(words, env);
        if (i == 0 || (r.status == 0 && r.seconds < best.seconds)) best = r;
    }
    return best;
}

bool haveXaos() { return runChild({"sh", "-c", "command -v xaos"}).status == 0; }

// XaoS's -render of the start view (its `view` is centre and size) at w x h.
ChildRun xaosRender(int runs, const TempDir &dir, int w, int h) {
    dir.write("start.xpf", "(initstate)\n(formula 'mandel)\n(maxiter 256)\n(bailout 10)\n"
                           "(view -0.66666667 0 3.33333333 2.5)\n");
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    return bestOf(runs,
                  {"xaos", "-render", dir.file("start.xpf"), "-size", size, "-basename",
                   dir.file("xaos"), "-renderimage", "256"},
                  {"QT_QPA_PLATFORM=offscreen"});
}

ChildRun mandexPoster(int runs, const TempDir &dir, int w, int h) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    return bestOf(runs, {MANDEX_EXE, "--poster", size, dir.file("poster.png")});
}

// Every pixel of the view's poster, decoded, against the plain loop at that size on all cores.
void checkExact(const char *name, const planeRect &view, int w, int h) {
    TempDir dir;
    setView(view, w, h, 256); // the plain loop's globals for that screen
    std::string why;
    const Clock::time_point start = Clock::now();
    if (!savePoster(dir.file("p.png"), w, h, nullptr, why)) {
        std::printf("  %-34s %5dx%-5d cannot write: %s\n", name, w, h, why.c_str());
        return;
    }
    const double drawn = secondsSince(start);
    const Png png = readPng(dir.file("p.png"));
    std::vector<long> wrong(size_t(h), 0);
    onAllCores(h, [&](int y) {
        const float q = planeCoord(int16_t(y), dq, qmin);
        for (int x = 0; x < w; ++x) {
            const float p = planeCoord(int16_t(x), dp, pmin);
            wrong[size_t(y)] += png.picture.at(x, y) != fractalColor(0, 0, p, q);
        }
    });
    long differ = 0;
    for (long n : wrong) differ += n;
    std::printf("  %-34s %5dx%-5d %s (poster %.2f s)\n", name, w, h,
                !png.ok || png.picture.width != w ? "NOT DECODED"
                : differ ? (std::to_string(differ) + " pixels DIFFER").c_str()
                         : "every pixel equal",
                drawn);
}

} // namespace

int main(int argc, char **argv) {
    bool quick = false;
    for (int i = 1; i < argc; ++i) quick = quick || std::strcmp(argv[i], "--quick") == 0;
    const int runs = quick ? 1 : 5;
    setView(startView(), 1024, 768, 256);
    TempDir dir;
    const int w = 16384, h = 12288;
    // The whole processes first, while this one is small: a child's resident high-water mark
    // starts from its parent's.
    std::printf("the whole program, mandex --poster of the start view (best of %d)\n", runs);
    ChildRun ours;
    for (const int width : {4096, 8192, 16384, 32768}) {
        const ChildRun r = mandexPoster(runs, dir, width, width * 3 / 4);
        if (width == w) ours = r;
        std::ifstream file(dir.file("poster.png"), std::ios::binary | std::ios::ate);
        std::printf("  %5dx%-5d %.3f s, %4ld MB resident, %6.1f MB file\n", width, width * 3 / 4,
                    r.seconds, r.maxRssMb, double(file.tellg()) / 1e6);
    }
    if (haveXaos()) {
        const ChildRun xaos = xaosRender(runs, dir, w, h);
        std::printf("  16384x12288 xaos -render %.3f s, %ld MB resident: mandex %.1fx faster\n",
                    xaos.seconds, xaos.maxRssMb, xaos.seconds / ours.seconds);
    } else {
        std::printf("  (xaos is not installed: no comparison)\n");
    }
    std::printf("in this process, %d threads (best of %d)\n", renderThreads(), runs);
    double kernel = 1e9, poster = 1e9, kernelCpu = 1e9, posterCpu = 1e9;
    std::string why;
    for (int i = 0; i < runs; ++i) {
        double cpu = cpuSeconds();
        kernel = std::min(kernel, kernelAlone(w, h));
        kernelCpu = std::min(kernelCpu, cpuSeconds() - cpu);
        cpu = cpuSeconds();
        const Clock::time_point start = Clock::now();
        if (!savePoster(dir.file("in-process.png"), w, h, nullptr, why))
            std::printf("  cannot write: %s\n", why.c_str());
        poster = std::min(poster, secondsSince(start));
        posterCpu = std::min(posterCpu, cpuSeconds() - cpu);
    }
    std::printf("  16384x12288: kernel alone %.3f s (%.2f s of CPU), poster %.3f s (%.2f s of "
                "CPU): %.2fx the kernel's time\n",
                kernel, kernelCpu, poster, posterCpu, poster / kernel);
    // As build-web/mandex_web_poster_bench.js draws it in WebAssembly.
    for (const int threads : {0, 1}) {
        setRenderThreads(threads);
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const Clock::time_point start = Clock::now();
            savePoster(dir.file("small.png"), 4096, 3072, nullptr, why);
            best = std::min(best, secondsSince(start));
        }
        std::printf("  4096x3072 poster, %2d threads: %.3f s\n", renderThreads(), best);
    }
    setRenderThreads(0);
    if (quick) return 0;
    std::printf("posters against the plain loop at their size\n");
    checkExact("the start view", startView(), 8192, 6144);
    checkExact("Seahorse Valley", {-0.7652f, 0.0888f, -0.7252f, 0.1188f}, 8192, 6144);
    checkExact("a minibrot's cardioid", {-1.7690f, -0.0100f, -1.7490f, 0.0100f}, 4096, 3072);
    return 0;
}

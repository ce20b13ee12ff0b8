// mandex_bench: how fast the renderer is. Renders a table of views (the start view, the
// interior, the large bulb, Seahorse Valley, the exterior, a minibrot) at 1024 x 768 with the
// plain reference, the fast path without its early exits and the fast path, on one thread and
// on all cores, and prints iterations per second and the ratios, all measured in this run (best
// of several runs), the floor of each view's work (lane-iterations against the exterior pixels'
// iterations, cell steps, fallbacks, the time on one thread and on all), and the write path
// alone. `--quick` runs each case fewer times; `--target=NAME` draws on that SIMD target (SSE4,
// NEON, EMU128, ...) instead of the best one; `--views=NAME,...` draws only the views whose names
// begin with one of those words; `--write-path` measures only the write paths, off screen and in
// the window.
// It also times the whole program from start to its first picture dumped off screen, and, when
// there is a display, what showing the pictures in the window costs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "fallback_cost.h"
#include "../tests/helpers.h"
#include "../tests/process.h"
#include "../src/display/graph.h"
#include "../src/display/keyboard.h"
#include "../src/display/window/window.h"
#include "../src/explorer/globals.h"
#include "../src/explorer/fractal.h"
#include "../src/render/escape_probes.h"
#include "../src/render/render.h"

namespace {

using Clock = std::chrono::steady_clock;

struct View {
    const char *name;
    planeRect rect;
};

std::vector<uint16_t> screenNow() {
    std::vector<uint16_t> s;
    for (int16_t y = 0; y <= my; ++y)
        for (int16_t x = 0; x <= mx; ++x) s.push_back(graphSys->_getPixel(x, y));
    return s;
}

// The reference on several threads: fractalColor for each column, written in order.
std::vector<uint8_t> referenceColours, referenceOwn; // all columns; the writer's own copy of one
uint8_t *referenceColumn(int x, bool own) {
    return own ? referenceOwn.data() : referenceColours.data() + size_t(x) * size_t(my + 1);
}
void referenceBlock(int x, bool own) {
    uint8_t *out = referenceColumn(x, own);
    for (int16_t y = 0; y <= my; ++y)
        out[y] =
            uint8_t(fractalColor(0, 0, planeCoord(int16_t(x), dp, pmin), planeCoord(y, dq, qmin)));
}
void referenceWrite(int x, bool own) {
    const uint8_t *c = referenceColumn(x, own);
    for (int16_t y = 0; y <= my; ++y) graphSys->_putPixel(int16_t(x), y, c[y]);
}
void fractalReferenceThreaded() {
    awaitRenderHelpers();
    referenceColours.resize(size_t(mx + 1) * size_t(my + 1));
    referenceOwn.resize(size_t(my + 1));
    runInOrder(mx + 1, referenceBlock, referenceWrite);
}

// Counts to write, column-major, and the write path as the fast renderer takes it.
std::vector<uint8_t> writeCounts;
void writeWith(void (*put)(int16_t, int16_t, uint16_t)) {
    const uint8_t *c = writeCounts.data();
    for (int16_t x = 0; x <= mx; ++x)
        for (int16_t y = 0; y <= my; ++y) put(x, y, *c++);
}
void writeAll() { writeWith(graphSys->_putPixel); }

// The same calls with nothing behind them but one store into a line of their own: what the write
// path would cost were it the call alone. Called through a pointer the compiler cannot see
// through, as the surface's is.
volatile uint16_t callSink[32];
void storeOnly(int16_t x, int16_t, uint16_t colour) { callSink[x & 31] = colour; }
void (*volatile storeOnlyCall)(int16_t, int16_t, uint16_t) = storeOnly;
void callsAlone() { writeWith(storeOnlyCall); }

// What the machine itself allows on all cores: the same SIMD columns, in the same runs of four,
// on plain threads, each with its own share of the runs and buffers, no pool, no ordering and no
// pixel writes.
std::vector<float> ceilingQ;
constexpr int ceilingRun = 4; // columns a run, as the picture's blocks have
size_t ceilingStride() { return size_t(my + 1 + escapeRowPadding); }
// q of each row, padding rows included, for the view in the globals.
void setCeilingRows() {
    ceilingQ.resize(ceilingStride());
    for (int y = 0; y < int(ceilingQ.size()); ++y)
        ceilingQ[size_t(y)] = planeCoord(int16_t(std::min(y, int(my))), dq, qmin);
}
// The counts of the run of columns from x0 into out.
void ceilingColumns(int x0, uint8_t *out) {
    float p[ceilingRun];
    const int columns = std::min(ceilingRun, mx + 1 - x0);
    for (int j = 0; j < columns; ++j) p[j] = planeCoord(int16_t(x0 + j), dp, pmin);
    columnRunCounts(p, columns, ceilingQ.data(), my + 1, out, ceilingStride());
}
void ceilingShare(int t, int threads) {
    std::vector<uint8_t> out(ceilingStride() * ceilingRun);
    for (int x0 = t * ceilingRun; x0 <= mx; x0 += threads * ceilingRun)
        ceilingColumns(x0, out.data());
}
// The kernel alone on the render threads: the picture's blocks of four columns, handed out and
// run as fractal() runs them, nothing written. Each block's counts go to a buffer of its own.
std::vector<uint8_t> kernelCounts, kernelOwn;
void kernelBlock(int block, bool own) {
    ceilingColumns(block * ceilingRun,
                   own ? kernelOwn.data()
                       : kernelCounts.data() + size_t(block) * ceilingRun * ceilingStride());
}
void consumeNothing(int, bool) {}
void renderKernelAlone() {
    setCeilingRows();
    const int blocks = (mx + ceilingRun) / ceilingRun;
    kernelCounts.resize(size_t(blocks) * ceilingRun * ceilingStride());
    kernelOwn.resize(ceilingRun * ceilingStride());
    runInOrder(blocks, kernelBlock, consumeNothing);
}

int ceilingThreads = 1;
void renderCeiling() {
    setCeilingRows();
    onAllCores(
        ceilingThreads, [](int t) { ceilingShare(t, ceilingThreads); }, ceilingThreads);
}

// Seconds of the fastest of `reps` runs of fn: on a shared machine the other tenants only ever
// add time, so the best run is the steadiest figure.
double timeIt(void (*fn)(), int reps) {
    double best = 1e30;
    for (int i = 0; i < reps; ++i) {
        auto start = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// The write path of the surface in graphics mode and the calls alone, taking turns so that both
// meet the same conditions: the best run of each, in seconds.
struct WriteCost {
    double writes = 1e30, calls = 1e30;
};
WriteCost writePathAndCalls(bool quick) {
    writeCounts.assign(size_t(mx + 1) * size_t(my + 1), 0);
    for (size_t k = 0; k < writeCounts.size(); ++k) writeCounts[k] = uint8_t(k * 7 % 256);
    WriteCost cost;
    for (int round = 0; round < (quick ? 11 : 31); ++round) {
        cost.writes = std::min(cost.writes, timeIt(writeAll, 1));
        cost.calls = std::min(cost.calls, timeIt(callsAlone, 1));
    }
    return cost;
}

// Seconds of the median of `reps` runs of fn: where the other tenants take cores from a picture's
// threads, what a picture typically costs, beside the best run.
double medianOf(std::vector<double> t) {
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return t[t.size() / 2];
}
double medianTime(void (*fn)(), int reps) {
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) t.push_back(timeIt(fn, 1));
    return medianOf(t);
}

// Seconds of the fastest run of the whole program, from start to exit, with the driver `driver`
// (its text) and the keys `script` (Esc alone: the start view), the picture dumped or not.
double processSeconds(const std::string &driver, bool dump, int reps,
                      const std::string &script = keyBytes::esc) {
    RunOptions options;
    options.keys = script;
    options.driver = driver;
    if (!dump) options.extraEnv.push_back("GRAPHDUMP="); // not set: no dump
    double best = 1e30;
    for (int i = 0; i < reps; ++i) {
        MandexProcess mandex(options);
        RunResult run;
        if (!mandex.finish(run)) std::exit(1);
        best = std::min(best, mandex.elapsed);
    }
    return best;
}

// What a fallback step costs with each arithmetic this build has: the portable one fused (as the
// kernel takes it) and operation by operation.
void printFallbackCosts() {
    std::printf("fallback step (one lane's x and y in extended arithmetic):");
    if (std::is_same_v<Extended, long double>)
        std::printf(" x87 %.1f ns,", fallbackNs<long double>());
    std::printf(" portable %.1f ns (operation by operation %.1f ns)\n",
                fallbackNs<PortableExtended>(), fallbackNs<stepByOperations<PortableExtended>>());
}

void putSteps() {
    for (uint16_t c = 0; c < 50000; ++c) graphSys->_putPixel(512, 384, c & 255);
}

// This process's CPU time so far, all its threads.
double processCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The cursor at rest in the window, as chPoint blinks it: its loop (a key test, a write) with no
// key for a few seconds, then one key (Enter, pushed as the window would get it): the process's
// CPU share meanwhile, the part presenting took, and how soon the key was seen.
void cursorInWindow(bool quick) {
    // What one present costs the process, its threads and the graphics driver's together: each
    // followed by a pause in which the driver's threads finish.
    constexpr int presentReps = 20;
    const double presentCpu0 = processCpuSeconds();
    for (int i = 0; i < presentReps; ++i) {
        windowPresentNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const double cpuPerPresent = (processCpuSeconds() - presentCpu0) / presentReps;
    const double seconds = quick ? 1 : 3;
    std::atomic<double> typedAt{0};
    const PresentStats before = windowPresentStats();
    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        typedAt = since();
        windowTypeEnter();
    });
    uint16_t c = 0;
    long colours = 0;
    while (!keyWaiting()) {
        c = uint16_t((c + 1) % (graphSys->maxColour + 1));
        graphSys->_putPixel(512, 384, c);
        ++colours;
    }
    const double seen = since(), cpu = processCpuSeconds() - cpu0;
    typist.join();
    readKey();
    const PresentStats after = windowPresentStats();
    const double presentsPerSecond = double(after.presents - before.presents) / seen;
    std::printf("window, cursor at rest: %.1f%% of a core, of which presenting %.1f%% (%.1f "
                "presents a second, %.2f ms of CPU each), the rest %.1f%%; %.0f colours a second; "
                "a key seen %.1f ms after it was typed\n",
                100 * cpu / seen, 100 * presentsPerSecond * cpuPerPresent, presentsPerSecond,
                cpuPerPresent * 1e3, 100 * (cpu / seen - presentsPerSecond * cpuPerPresent),
                colours / seen, (seen - typedAt) * 1e3);
}

// The cursor at rest off screen with keys from a terminal: the program (MANDEX_BENCH_EXE, or the
// built one) at its cursor for a few seconds, its CPU share, then the time from Esc to its end.
void cursorOffscreen(bool quick) {
    RunOptions options;
    options.driver = driverText("offscreen", 64, 48, 256);
    options.terminal = true;
    if (const char *exe = std::getenv("MANDEX_BENCH_EXE")) options.exe = exe;
    MandexProcess program(options);
    if (program.pid <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the first picture
    program.type(keyBytes::enter);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // at the cursor
    const double seconds = quick ? 1 : 3;
    const double cpu0 = ::processCpuSeconds(program.pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = ::processCpuSeconds(program.pid) - cpu0;
    const auto typed = Clock::now();
    program.type(keyBytes::esc);
    RunResult run;
    program.wait(10, run);
    std::printf("off screen, keys from a terminal, cursor at rest: %.1f%% of a core; Esc to the "
                "program's end %.1f ms\n",
                100 * cpu / seconds,
                std::chrono::duration<double>(Clock::now() - typed).count() * 1e3);
}

// The pictures drawn into the window, against the same off screen: how much of a picture's time
// goes into presenting it, and what the cursor's busy loop pays for each step.
void windowCosts(const View *views, int count, const double *offscreenMs, bool quick,
                 bool writePathOnly = false) {
    {
        TempDir dir;
        dir.write("1024x768.drv", driverText("window", 1024, 768, 256));
        if (loadGraphDriver(dir.file("1024x768.drv").c_str()) != 0) return;
    }
    graphSys->_initGraphics();
    for (int i = 0; i < count; ++i) {
        setView(views[i].rect);
        fractal(); // the window settles (first presents, window manager) before timing
        const PresentStats before = windowPresentStats();
        const int reps = quick ? 3 : 15;
        double total = 0, best = 1e30;
        for (int r = 0; r < reps; ++r) {
            const double t = timeIt(fractal, 1);
            total += t;
            best = std::min(best, t);
        }
        const PresentStats after = windowPresentStats();
        const double presents = double(after.presents - before.presents) / reps;
        const double presenting = (after.seconds - before.seconds) / reps;
        std::printf("window, %-18s %7.2f ms a picture (off screen %.2f); %.1f presents a picture, "
                    "%.2f ms of presenting (%.1f%% of the picture's time)\n",
                    views[i].name, best * 1e3, offscreenMs[i], presents, presenting * 1e3,
                    100 * presenting / (total / reps));
    }
    mx = graphSys->outMaxX;
    my = graphSys->outMaxY;
    const WriteCost cost = writePathAndCalls(quick);
    std::printf("window, write path: %.2f ms a picture; the same calls alone %.2f ms (the write "
                "path %.2fx)\n",
                cost.writes * 1e3, cost.calls * 1e3, cost.writes / cost.calls);
    if (writePathOnly) {
        graphSys->_deInitGraphics();
        return;
    }
    const double put = timeIt(putSteps, 20) / 50000;
    std::printf("window, a bare write: %.1f ns\n", put * 1e9);
    cursorInWindow(quick);
    graphSys->_deInitGraphics();
}

// Draws on the SIMD target named; false, and the targets this CPU runs said, where it has none.
bool useTargetNamed(const std::string &target) {
    std::string names;
    for (int64_t t : simdTargets()) {
        if (simdTargetName(t) == target) useSimdTarget(t);
        names.append(" ").append(simdTargetName(t));
    }
    if (simdTargetName() == target) return true;
    std::fprintf(stderr, "mandex_bench: no SIMD target %s here; this CPU runs:%s\n", target.c_str(),
                 names.c_str());
    return false;
}

// The views of the table that `only` picks: a name is picked by any word of it that begins it.
std::vector<View> viewsPicked(const planeRect &start, const std::string &only) {
    // From the centre to 10 pixels right and down of it, inside the main cardioid.
    const planeRect interior = {planeCoord(512, dp, pmin), planeCoord(384, dq, qmin),
                                planeCoord(522, dp, pmin), planeCoord(394, dq, qmin)};
    const View allViews[] = {
        {"start view", start},
        {"all-interior view", interior},
        {"large bulb", {-1.3f, -0.15f, -0.7f, 0.3f}}, // the period-2 disc, and around it
        {"Seahorse Valley",
         {-0.7652f, 0.0888f, -0.7252f, 0.1188f}},              // bulbs and spirals on the boundary
        {"all-exterior view", {0.5f, 0.6f, 1.1f, 1.05f}},      // no point of the set
        {"minibrot", {-1.7549f, -0.0004f, -1.7539f, 0.0004f}}, // a period-3 copy of the set
    };
    std::vector<View> views;
    for (const View &v : allViews) {
        bool picked = only.empty();
        for (size_t at = 0; !picked && at + 1 < only.size(); at = only.find(',', at + 1)) {
            const std::string word = only.substr(at + 1, only.find(',', at + 1) - at - 1);
            picked = !word.empty() && std::string(v.name).rfind(word, 0) == 0;
        }
        if (picked) views.push_back(v);
    }
    return views;
}

// The reference picture of the view in the globals, and the iterations its pixels take, all and
// those of the pixels that escape.
struct Work {
    std::vector<uint16_t> expected;
    double iterations = 0, exterior = 0;
};
Work referenceWork() {
    fractalReference();
    Work w{screenNow()};
    for (uint16_t c : w.expected) {
        w.iterations += c + 1; // with 256 colours, colour = count - 1
        if (c + 1 < iterationLimit) w.exterior += c + 1;
    }
    return w;
}

// What a fast picture with exits made: its lane-iterations, cell steps and fallbacks.
struct Made {
    double lanes = 0, cells = 0, fallbacks = 0;
};

// The reference, the fast path without its exits and the fast path, on `threads` threads, taking
// turns so that all meet the same conditions: their times, speeds and ratios printed, and on one
// thread the lane-iterations each made.
Made compareRenderers(const View &v, const Work &work, int threads, bool quick) {
    setRenderThreads(threads);
    double made[2] = {0, 0}; // lane-iterations without, with exits
    Made with;
    double ref = 1e30, plain = 1e30, fast = 1e30;
    const uint64_t before = exactFallbacks();
    int fastRuns = 0;
    bool same = true;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        ref = std::min(ref, timeIt(threads == 1 ? fractalReference : fractalReferenceThreaded, 1));
        const int runs = threads == 1 ? 3 : 15;
        useEarlyExits(false);
        uint64_t steps = laneSteps();
        plain = std::min(plain, timeIt(fractal, runs));
        made[0] = double(laneSteps() - steps) / runs;
        same = same && screenNow() == work.expected;
        useEarlyExits(true);
        steps = laneSteps();
        const uint64_t cells = cellSteps(), redone = exactFallbacks();
        fast = std::min(fast, timeIt(fractal, runs));
        made[1] = double(laneSteps() - steps) / runs;
        with.cells = double(cellSteps() - cells) / runs;
        with.fallbacks = double(exactFallbacks() - redone) / runs;
        same = same && screenNow() == work.expected;
        fastRuns += 2 * runs;
    }
    with.lanes = made[1];
    const double fallbacks = double(exactFallbacks() - before);
    const double iterations = work.iterations;
    const char *differs = same ? "" : "  PICTURE DIFFERS FROM THE REFERENCE";
    std::printf("%-18s %-14s %7d %10.2f %12.3f\n", v.name, "reference", threads, ref * 1e3,
                iterations / ref / 1e9);
    std::printf("%-18s %-14s %7d %10.2f %12.3f %8.1fx\n", v.name, "fast, no exits", threads,
                plain * 1e3, iterations / plain / 1e9, ref / plain);
    std::printf("%-18s %-14s %7d %10.2f %12.3f %8.1fx %9.2fx%s\n", v.name, "fast", threads,
                fast * 1e3, iterations / fast / 1e9, ref / fast, plain / fast, differs);
    if (threads == 1)
        std::printf("%-18s %.0f iterations; lane-iterations made without exits %.0f, with "
                    "exits %.0f (%.2fx fewer); redone in extended arithmetic: %.2g per "
                    "iteration\n",
                    "", iterations, made[0], made[1], made[0] / made[1],
                    fallbacks / (iterations * fastRuns));
    return with;
}

// The picture's time on one thread and on all cores.
struct Times {
    double one, all;
};

// How the picture scales over the cores, against the bare SIMD columns on plain threads and the
// write path (`writes` seconds): printed; its best times on one thread and on all returned.
Times scalingOverCores(int cores, bool quick, double writes) {
    setRenderThreads(1);
    const double one = timeIt(fractal, quick ? 3 : 11);
    setRenderThreads(cores);
    const double all = timeIt(fractal, quick ? 3 : 51);
    const double allMedian = medianTime(fractal, quick ? 15 : 51);
    ceilingThreads = 1;
    const double ceilingOne = timeIt(renderCeiling, quick ? 3 : 11);
    ceilingThreads = cores;
    const double ceilingAll = timeIt(renderCeiling, quick ? 3 : 51);
    std::printf("%-18s scaling on %d cores: %.1fx (%.2f of cores x one thread); the bare SIMD "
                "columns on plain threads scale %.1fx (%.2f) on this machine; all cores "
                "%.2fx the larger of those columns (%.2f ms) and the write path (%.2f ms); "
                "all cores best %.2f ms, median %.2f ms\n",
                "", cores, one / all, one / all / cores, ceilingOne / ceilingAll,
                ceilingOne / ceilingAll / cores, all / std::max(ceilingAll, writes),
                ceilingAll * 1e3, writes * 1e3, all * 1e3, allMedian * 1e3);
    return {one, all};
}

// The kernel alone on the render threads (no pixel written), the write path alone and the
// picture, taking turns so that all three meet the same conditions: best and median, printed.
void kernelWritesAndPicture(int cores, bool quick) {
    std::vector<double> kernelRuns, writeRuns, pictureRuns;
    for (int r = 0; r < (quick ? 15 : 51); ++r) {
        kernelRuns.push_back(timeIt(renderKernelAlone, 1));
        writeRuns.push_back(timeIt(writeAll, 1));
        pictureRuns.push_back(timeIt(fractal, 1));
    }
    auto best = [](const std::vector<double> &t) { return *std::min_element(t.begin(), t.end()); };
    const double kernelBest = best(kernelRuns), writeBest = best(writeRuns),
                 pictureBest = best(pictureRuns);
    const double kernelMedian = medianOf(kernelRuns), writeMedian = medianOf(writeRuns),
                 pictureMedian = medianOf(pictureRuns);
    std::printf("%-18s on %d render threads, best (median): the kernel alone %.2f ms (%.2f), "
                "the write path alone %.2f ms (%.2f), the picture %.2f ms (%.2f): %.2fx the "
                "larger of the two (%.2fx)\n",
                "", cores, kernelBest * 1e3, kernelMedian * 1e3, writeBest * 1e3, writeMedian * 1e3,
                pictureBest * 1e3, pictureMedian * 1e3,
                pictureBest / std::max(kernelBest, writeBest),
                pictureMedian / std::max(kernelMedian, writeMedian));
}

// What a view costs, for the table of the floor: a picture's lane-iterations (on one thread: on
// more, the writer may run again a block that a helper was slow with), exterior iterations, cell
// steps and fallbacks with exits, and its time on one thread and on all.
struct Floor {
    const char *name;
    double lanes, exterior, cells, fallbacks, one, all;
};

// Every measure of one view, printed: the renderers compared on one thread and on all cores, the
// scaling, and the kernel against the write path.
Floor measureView(const View &v, int cores, bool quick, double writes) {
    setView(v.rect);
    const Work work = referenceWork();
    double lanesMade = 0;
    Made made;
    for (int threads : {1, cores}) {
        made = compareRenderers(v, work, threads, quick);
        if (threads == 1) lanesMade = made.lanes;
    }
    const Times t = scalingOverCores(cores, quick, writes);
    kernelWritesAndPicture(cores, quick);
    return {v.name, lanesMade, work.exterior, made.cells, made.fallbacks, t.one, t.all};
}

// The floor of the work: an exterior pixel needs its count of iterations, an interior one none
// once it is proved. Lane-iterations include idle lanes; cell steps are the steps of the cells'
// orbits in doubles (cell_proofs-inl.h), each over one lane.
void printFloor(const std::vector<Floor> &floors) {
    std::printf(
        "\nthe floor, with exits (exterior iterations: the counts of the pixels that escape "
        "within 255 iterations)\n");
    std::printf("%-18s %16s %16s %7s %12s %11s %10s %10s\n", "view", "lane-iterations",
                "exterior iter.", "ratio", "cell steps", "fallbacks", "1 thread", "all");
    for (const Floor &f : floors)
        std::printf("%-18s %16.0f %16.0f %6.2fx %12.0f %11.0f %7.2f ms %7.2f ms\n", f.name, f.lanes,
                    f.exterior, f.exterior > 0 ? f.lanes / f.exterior : 0.0, f.cells, f.fallbacks,
                    f.one * 1e3, f.all * 1e3);
}

// The whole program on two key scripts, against the plain loop's time for its pictures.
void wholeProgramOnScripts(const std::string &shipped, const planeRect &start, int cores,
                           bool quick) {
    struct Script {
        const char *name;
        int zooms;   // nested zooms of 10 x 10 pixels from the centre
        int redraws; // pictures of the start view
    };
    const Script scripts[] = {{"start view 21 times", 0, 21},
                              {"start view and 8 zooms into the interior", 8, 1}};
    for (const Script &sc : scripts) {
        using namespace keyBytes;
        const std::string keys =
            times(sc.redraws - 1, star) + times(sc.zooms, enter + space + "62" + space) + esc;
        setRenderThreads(1);
        double plainLoop = 0;
        setView(start);
        for (int k = 0; k < sc.redraws + sc.zooms; ++k) {
            plainLoop += timeIt(fractalReference, 1);
            if (k >=
                sc.redraws - 1) // the next view: the rectangle from the centre to 10 right, down
                setView({planeCoord(512, dp, pmin), planeCoord(384, dq, qmin),
                         planeCoord(522, dp, pmin), planeCoord(394, dq, qmin)});
        }
        setRenderThreads(cores);
        const double process = processSeconds(shipped, false, quick ? 1 : 5, keys);
        std::printf("whole program, %s: %.1f ms; the plain loop on one core %.0f ms (%.1fx)\n",
                    sc.name, process * 1e3, plainLoop * 1e3, plainLoop / process);
    }
}

// The whole program from start to the start view dumped off screen, and its parts: start-up and
// exit, and the PNG dump.
void wholeProgramToFirstPicture(const std::string &shipped, bool quick) {
    const int reps = quick ? 3 : 11;
    const double whole = processSeconds(shipped, true, reps);
    const double undumped = processSeconds(shipped, false, reps);
    const double startup = processSeconds(driverText("offscreen", 2, 2, 256), false, reps);
    std::printf("whole program, start to the start view dumped off screen: %.1f ms\n", whole * 1e3);
    std::printf("  of which start-up and exit (a 2x2 screen): %.1f ms; the PNG dump: %.1f ms\n",
                startup * 1e3, (whole - undumped) * 1e3);
}

bool displayThere() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

} // namespace

int main(int argc, char **argv) {
    bool quick = false, writePathOnly = false;
    std::string target, only;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--quick")
            quick = true;
        else if (arg == "--write-path")
            writePathOnly = true;
        else if (arg.rfind("--target=", 0) == 0)
            target = arg.substr(9);
        else if (arg.rfind("--views=", 0) == 0)
            only = std::string(",").append(arg, 8).append(",");
        else {
            std::fprintf(stderr, "usage: mandex_bench [--quick] [--write-path] [--target=NAME] "
                                 "[--views=NAME,...]\n");
            return 2;
        }
    }
    if (!target.empty() && !useTargetNamed(target)) return 2;
    // The shipped off-screen driver: this process draws with it, and the runs of the program too.
    const std::string shipped = slurp(MANDEX_OFFSCREEN_DRIVERS "/1024x768.drv");
    if (loadGraphDriver(MANDEX_OFFSCREEN_DRIVERS "/1024x768.drv") != 0) return 1;
    graphSys->_initGraphics();
    mx = graphSys->outMaxX;
    my = graphSys->outMaxY;
    mc = int16_t(graphSys->maxColour);
    const planeRect start = startView();
    setView(start);
    const std::vector<View> views = viewsPicked(start, only);
    const int cores = renderThreads();

    // The write path alone: every pixel through _putPixel in column order, as a picture ends; and
    // the calls alone.
    const WriteCost writeCost = writePathAndCalls(quick);
    const double writes = writeCost.writes, calls = writeCost.calls;
    if (writePathOnly) {
        std::printf("write path: %.2f ms a picture; the same calls alone %.2f ms (the write path "
                    "%.2fx)\n",
                    writes * 1e3, calls * 1e3, writes / calls);
        graphSys->_deInitGraphics();
        if (displayThere()) windowCosts(nullptr, 0, nullptr, quick, true);
        return 0;
    }

    std::printf("mandex_bench: %dx%d, %d colours; SIMD target %s; %d cores\n", mx + 1, my + 1,
                mc + 1, simdTargetName().c_str(), cores);
    std::printf("%-18s %-14s %7s %10s %12s %9s %10s\n", "view", "renderer", "threads", "ms",
                "Giter/s", "fast/ref", "exits gain");
    std::vector<double> offscreenMs;
    std::vector<Floor> floors;
    for (const View &v : views) {
        floors.push_back(measureView(v, cores, quick, writes));
        offscreenMs.push_back(floors.back().all * 1e3);
    }
    printFloor(floors);
    std::printf("write path: %.2f ms a picture (%.1f ns a pixel), on the thread that draws; the "
                "same calls alone %.2f ms (the write path %.2fx)\n",
                writes * 1e3, writes * 1e9 / double(writeCounts.size()), calls * 1e3,
                writes / calls);
    if (!views.empty() && std::string(views[0].name) == "start view")
        std::printf("  the start view on %d cores takes %.2f ms in all\n", cores, offscreenMs[0]);
    printFallbackCosts();
    if (!target.empty()) { // the program's own runs would draw on its best target, not this one
        graphSys->_deInitGraphics();
        return 0;
    }
    wholeProgramOnScripts(shipped, start, cores, quick);
    graphSys->_deInitGraphics();
    wholeProgramToFirstPicture(shipped, quick);
    cursorOffscreen(quick);
    if (displayThere())
        windowCosts(views.data(), int(std::min<size_t>(2, views.size())), offscreenMs.data(),
                    quick);
    else
        std::printf("window: no display, not measured\n");
    return 0;
}

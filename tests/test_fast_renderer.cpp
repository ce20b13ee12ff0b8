// The fast renderer against the extended-arithmetic reference: single steps built to land on or
// next to float rounding boundaries, and whole pictures of a table of views, on every SIMD target
// this machine runs.
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

#include "support.h"
#include "../src/render/escape.h"
#include "../src/render/escape_probes.h"
#include "../src/render/exact_step.h"
#include "../src/explorer/fractal.h"
#include "../src/render/render.h"
#include "../src/render/workers.h"

namespace {

// Inputs of single steps and what the reference makes of them.
struct Steps {
    std::vector<float> xt, yt, p, q;
    void add(float a, float b, float c, float d) {
        xt.push_back(a);
        yt.push_back(b);
        p.push_back(c);
        q.push_back(d);
    }
};

using Rng = std::mt19937_64;
// Operands are placed near rounding boundaries with long double, wide enough in either of its
// formats (x87 or quad); what is checked is always the program's own arithmetic.
using Wide = long double;

// A float of either sign whose magnitude is 2^e times [1, 2), e uniform in [lo, hi].
float wide(Rng &rng, int lo, int hi) {
    std::uniform_int_distribution<int> e(lo, hi);
    std::uniform_real_distribution<double> m(1, 2);
    float f = float(std::ldexp(m(rng), e(rng)));
    return rng() & 1 ? -f : f;
}

// A float with only `bits` significant bits: sums of such values often land exactly on
// midpoints of the float grid.
float shortFloat(Rng &rng, int bits, int lo, int hi) {
    float f = wide(rng, lo, hi);
    int e;
    double m = std::frexp(double(f), &e);
    return float(std::ldexp(std::round(std::ldexp(m, bits)), e - bits));
}

// c chosen so that the exact new x (or y) lies on or next to a float midpoint: the exact sum
// of the products, a midpoint m near it, and c = m - sum rounded, then a few ulps either way.
float towardMidpoint(Rng &rng, Wide sum) {
    float f = float(sum);
    float next = std::nextafter(f, rng() & 1 ? INFINITY : -INFINITY);
    Wide m = (Wide(f) + Wide(next)) / 2;
    return ulps(float(m - sum), int(rng() % 5) - 2);
}

Steps makeSteps(size_t n, uint64_t seed) {
    Rng rng(seed);
    Steps s;
    const float boundary = std::sqrt(100.0f);
    while (s.xt.size() < n) {
        switch (rng() % 6) {
        case 0: // wide exponent ranges, |z| below about 10 as while iterating
            s.add(wide(rng, -70, 3), wide(rng, -70, 3), wide(rng, -70, 1), wide(rng, -70, 1));
            break;
        case 1: { // new x at a midpoint, from short significands
            float xt = shortFloat(rng, 12, -12, 2), yt = shortFloat(rng, 12, -12, 2);
            Wide sum = Wide(xt) * xt - Wide(yt) * yt;
            s.add(xt, yt, towardMidpoint(rng, sum), wide(rng, -30, 1));
            break;
        }
        case 2: { // new y at a midpoint
            float xt = shortFloat(rng, 12, -12, 2), yt = shortFloat(rng, 12, -12, 2);
            Wide sum = Wide(2) * xt * yt;
            s.add(xt, yt, wide(rng, -30, 1), towardMidpoint(rng, sum));
            break;
        }
        case 3: { // cancellation: c nearly undoes z^2, the new iterate tiny
            float xt = wide(rng, -20, 2), yt = wide(rng, -20, 2);
            s.add(xt, yt, ulps(float(Wide(yt) * yt - Wide(xt) * xt), int(rng() % 5) - 2),
                  ulps(float(Wide(-2) * xt * yt), int(rng() % 5) - 2));
            break;
        }
        case 4: { // full-length significands, new x next to a midpoint
            float xt = wide(rng, -3, 2), yt = wide(rng, -3, 2);
            Wide sum = Wide(xt) * xt - Wide(yt) * yt;
            s.add(xt, yt, towardMidpoint(rng, sum), towardMidpoint(rng, Wide(2) * xt * yt));
            break;
        }
        default: { // r next to 100: from z = 0 the new iterate is c itself
            float x = ulps(boundary, -int(rng() % 8));
            float y = ulps(float(std::sqrt(Wide(100) - Wide(x) * x)), int(rng() % 7) - 3);
            if (rng() & 1) std::swap(x, y);
            s.add(0, 0, rng() & 1 ? -x : x, rng() & 1 ? -y : y);
            break;
        }
        }
    }
    return s;
}

// Steps whose new x or y lands where the float grid changes: next to a power of two (a binade's
// edge, where the grid's spacing halves below and rounding up carries into the exponent), and
// among the subnormal floats up to and past the smallest normal one, 2^-126, on and beside the
// midpoints there. Half of them round x there, half y.
Steps makeEdgeSteps(size_t n, uint64_t seed) {
    Rng rng(seed);
    Steps s;
    // c that puts the exact new value next to m, given the exact sum of the products.
    auto toward = [&](Wide sum, Wide m) { return ulps(float(m - sum), int(rng() % 5) - 2); };
    while (s.xt.size() < n) {
        const Wide sign = rng() & 1 ? -1 : 1;
        Wide m;
        float xt, yt, other = wide(rng, -30, 1); // the other part of c
        switch (rng() % 3) {
        case 0: { // beside +-2^k: floats and midpoints on both sides
            const int k = int(rng() % 26) - 22, j = int(rng() % 9) - 4;
            m = sign * std::ldexp(Wide(1) + j * std::ldexp(Wide(1), -25), k);
            xt = shortFloat(rng, 12, (k - 2) / 2, (k - 2) / 2);
            yt = shortFloat(rng, 12, (k - 6) / 2, (k - 4) / 2);
            break;
        }
        case 1: // on the subnormal grid, its midpoints included, up to 2^-125
            m = sign * std::ldexp(Wide(rng() % (uint64_t{1} << 25)), -150);
            xt = shortFloat(rng, 12, -72, -66);
            yt = shortFloat(rng, 12, -74, -68);
            other = wide(rng, -150, -110); // a large part would widen the bound past the grid
            break;
        default: // next to the smallest normal float
            m = sign *
                (std::ldexp(Wide(1), -126) + (int(rng() % 9) - 4) * std::ldexp(Wide(1), -150));
            xt = shortFloat(rng, 12, -70, -64);
            yt = shortFloat(rng, 12, -72, -66);
            other = wide(rng, -150, -110);
            break;
        }
        if (rng() & 1)
            s.add(xt, yt, toward(Wide(xt) * xt - Wide(yt) * yt, m), other);
        else
            s.add(xt, yt, other, toward(Wide(2) * xt * yt, m));
    }
    return s;
}

// Runs the steps through the SIMD code and the reference; returns the number of mismatches.
size_t mismatches(const Steps &s, std::string &first) {
    const size_t n = s.xt.size();
    std::vector<float> x(n), y(n);
    std::vector<uint8_t> escaped(n);
    stepBatch(s.xt.data(), s.yt.data(), s.p.data(), s.q.data(), n, x.data(), y.data(),
              escaped.data());
    size_t bad = 0;
    for (size_t i = 0; i < n; ++i) {
        const float rx = stepX(s.xt[i], s.yt[i], s.p[i]), ry = stepY(s.xt[i], s.yt[i], s.q[i]);
        const bool re = !(stepR(rx, ry) < 100.0f);
        // A zero's sign never changes a count, so +0 and -0 count as the same value.
        if (x[i] == rx && y[i] == ry && bool(escaped[i]) == re) continue;
        if (bad++ == 0)
            first = "xt " + std::to_string(s.xt[i]) + " yt " + std::to_string(s.yt[i]) + " p " +
                    std::to_string(s.p[i]) + " q " + std::to_string(s.q[i]);
    }
    return bad;
}

// Every SIMD target the CPU runs, the portable scalar one included; restores the best after.
struct EachTarget : ::testing::Test {
    void TearDown() override { useSimdTarget(0); }
};

TEST_F(EachTarget, StepsAgreeWithExtendedToTheBit) {
    const Steps steps = makeSteps(300000, 1), edges = makeEdgeSteps(100000, 2);
    for (int64_t target : simdTargets()) {
        useSimdTarget(target);
        for (const Steps *set : {&steps, &edges}) {
            std::string first;
            EXPECT_EQ(mismatches(*set, first), 0u)
                << simdTargetName() << (set == &edges ? ", at the grid's edges" : "")
                << ", first: " << first;
        }
    }
}

// One plain step of the orbit of c = p + iq: z becomes the stored floats of z^2 + c.
void plainStep(float &zx, float &zy, float p, float q) {
    const float nx = stepX(zx, zy, p);
    zy = stepY(zx, zy, q);
    zx = nx;
}

// The point at angle t on the edge of the main cardioid (c = e^it / 2 - e^2it / 4) or of the
// large bulb (c = -1 + e^it / 4), taken s times as far from the centre.
void edgePoint(bool cardioid, double t, double s, float &p, float &q) {
    if (cardioid) {
        p = float(s * (std::cos(t) / 2 - std::cos(2 * t) / 4));
        q = float(s * (std::sin(t) / 2 - std::sin(2 * t) / 4));
    } else {
        p = float(-1 + s * std::cos(t) / 4);
        q = float(s * std::sin(t) / 4);
    }
}

TEST(LongRun, HundredMillionStepsAgreeWithExtended) {
    // A hundred batches of a million, shared among the cores; four under emulation, which is some
    // 150 times slower.
    const int batches = underEmulation ? 4 : 100;
    if (underEmulation) std::printf("under emulation: %d million steps, not 100\n", batches);
    std::vector<size_t> bad(batches);
    std::vector<std::string> first(batches);
    onAllCores(batches, [&](int b) {
        bad[size_t(b)] = mismatches(makeSteps(1'000'000, 100 + uint64_t(b)), first[size_t(b)]);
    });
    for (int b = 0; b < batches; ++b)
        EXPECT_EQ(bad[size_t(b)], 0u) << "seed " << 100 + b << ", first: " << first[size_t(b)];
}

TEST(LongRun, TrappedOrbitsNeverEscape) {
    // Points within 3% inside and outside the edges of the cardioid and of the large bulb, each
    // taken 200 steps along its orbit; where the trap test says a disc closes, the plain iteration
    // goes on for 10^4 steps without escaping.
    Rng rng(7);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), side(-0.03, 0.03);
    const int n = underEmulation ? 4000 : 100000; // emulation is some 150 times slower
    std::vector<float> x(n), y(n), p(n), q(n);
    for (int i = 0; i < n; ++i) {
        const double t = angle(rng), s = 1 + side(rng);
        edgePoint(i % 2, t, s, p[size_t(i)], q[size_t(i)]);
        float zx = 0, zy = 0;
        for (int k = 0; k < 200 && stepR(zx, zy) < 100.0f; ++k)
            plainStep(zx, zy, p[size_t(i)], q[size_t(i)]);
        x[size_t(i)] = zx, y[size_t(i)] = zy;
    }
    int trapped = 0;
    for (double rho0 : {0x1p-6, 0x1p-12, 0x1p-18}) {
        std::vector<int> at(n);
        trapBatch(x.data(), y.data(), p.data(), q.data(), n, rho0, 24, at.data());
        for (int i = 0; i < n; ++i) {
            if (at[size_t(i)] == 0) continue;
            ++trapped;
            float zx = x[size_t(i)], zy = y[size_t(i)];
            for (int k = 0; k < 10000; ++k) {
                plainStep(zx, zy, p[size_t(i)], q[size_t(i)]);
                ASSERT_LT(stepR(zx, zy), 100.0f) << "c " << p[size_t(i)] << " " << q[size_t(i)]
                                                 << " trapped at step " << at[size_t(i)];
            }
        }
    }
    EXPECT_GT(trapped, n / 20); // the test says something
}

TEST(LongRun, OrbitsInABulbDiscStayThere) {
    // Points within 3% inside and outside the edges of the cardioid and of the large bulb, and
    // anywhere in both. Where the orbit reaches its disc within 256 steps, it goes on for 10^4
    // steps: every second iterate is in the disc again (up to the test's rounding) and none
    // escapes.
    Rng rng(11);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), side(-0.03, 0.03), depth(0, 1);
    const int n = underEmulation ? 4000 : 100000;
    std::vector<float> p(n), q(n);
    for (int i = 0; i < n; ++i) {
        const double t = angle(rng), s = i % 4 < 2 ? 1 + side(rng) : std::sqrt(depth(rng));
        edgePoint(i % 2, t, s, p[size_t(i)], q[size_t(i)]);
    }
    std::vector<double> ax(n), ay(n), rho2(n);
    bulbDiscBatch(p.data(), q.data(), n, ax.data(), ay.data(), rho2.data());
    // What became of point k: "" (no disc), "out" (its orbit did not reach the disc), "in", or
    // what went wrong.
    auto follow = [&](size_t k) -> std::string {
        if (rho2[k] <= 0) return "";
        const std::string c = "c " + std::to_string(p[k]) + " " + std::to_string(q[k]);
        auto inDisc = [&](float x, float y) {
            const double dx = x - ax[k], dy = y - ay[k];
            return dx * dx + dy * dy <= rho2[k] * (1 + 0x1p-40);
        };
        float zx = 0, zy = 0;
        int step = 0;
        for (; step < 256 && !inDisc(zx, zy); ++step) {
            if (stepR(zx, zy) >= 100.0f) return c + " escaped";
            plainStep(zx, zy, p[k], q[k]);
        }
        if (step == 256) return "out";
        for (int j = 1; j <= 10000; ++j) {
            plainStep(zx, zy, p[k], q[k]);
            if (stepR(zx, zy) >= 100.0f) return c + " escaped after entering its disc";
            if (j % 2 == 0 && !inDisc(zx, zy))
                return c + " left its disc " + std::to_string(j) + " steps after step " +
                       std::to_string(step);
        }
        return "in";
    };
    std::vector<std::string> what(n);
    onAllCores(n, [&](int i) { what[size_t(i)] = follow(size_t(i)); });
    int discs = 0, entered = 0;
    for (const std::string &w : what) {
        if (w.empty()) continue;
        ++discs;
        if (w == "in")
            ++entered;
        else if (w != "out")
            ADD_FAILURE() << w;
    }
    // The discs say something: most points inside have one, and most orbits reach it.
    EXPECT_GT(discs, n * 4 / 10);
    EXPECT_GT(entered, discs / 2);
}

TEST(LongRun, ProvedCellsNeverEscape) {
    // Runs of q near the main cardioid, the large bulb, period-3 bulbs and minibrots, of widths
    // from one float to a tenth of the spread around them. Where a cell is proved, its ends and
    // points between them go on for 10^4 plain steps without escaping; where it has a disc, an
    // orbit that enters it goes on as long without escaping.
    struct Around {
        double p, q, spread; // a point of a component, and how far around it to look
    };
    const Around places[] = {{-0.1, 0.3, 0.6},     {-1.0, 0.0, 0.3},       {0.28, 0.53, 0.03},
                             {-0.12, 0.74, 0.1},   {-1.7549, 0.0, 0.01},   {-0.75, 0.1, 0.05},
                             {-1.7685, 0.0, 0.003}, {-0.1565, 1.0322, 0.01}};
    Rng rng(13);
    std::uniform_real_distribution<double> unit(-1, 1), width(-7, -1);
    const int n = underEmulation ? 2000 : 40000;
    std::vector<float> p(n), qlo(n), qhi(n);
    for (int i = 0; i < n; ++i) {
        const Around &a = places[size_t(i) % std::size(places)];
        p[size_t(i)] = float(a.p + a.spread * unit(rng));
        qlo[size_t(i)] = float(a.q + a.spread * unit(rng));
        qhi[size_t(i)] = i % 5 == 0 ? qlo[size_t(i)]
                                    : float(qlo[size_t(i)] + std::pow(10.0, width(rng)) * a.spread);
    }
    std::vector<uint8_t> proved(n);
    std::vector<double> ax(n), ay(n), rho2(n);
    cellBatch(p.data(), qlo.data(), qhi.data(), n, proved.data(), ax.data(), ay.data(),
              rho2.data());
    // What became of cell k: "" (nothing proved), "entered" (an orbit entered its disc and
    // stayed), "kept" (no orbit entered it, and none escaped if the cell is proved), or what went
    // wrong.
    auto follow = [&](size_t k) -> std::string {
        if (!proved[k] && rho2[k] < 0) return "";
        const std::string cell = "p " + std::to_string(p[k]) + " q " + std::to_string(qlo[k]) +
                                 " .. " + std::to_string(qhi[k]);
        bool entered = false;
        for (int t = 0; t <= 4; ++t) {
            const float q = t == 4 ? qhi[k] : float(qlo[k] + (qhi[k] - qlo[k]) * (t / 4.0));
            float zx = 0, zy = 0;
            bool in = false;
            for (int j = 0; j < 10000; ++j) {
                plainStep(zx, zy, p[k], q);
                if (stepR(zx, zy) >= 100.0f) {
                    if (proved[k]) return cell + ": q " + std::to_string(q) + " escaped";
                    if (in) return cell + ": q " + std::to_string(q) + " escaped from the disc";
                    break;
                }
                const double dx = zx - ax[k], dy = zy - ay[k];
                in = in || dx * dx + dy * dy <= rho2[k];
            }
            entered = entered || in;
        }
        return entered ? "entered" : "kept";
    };
    std::vector<std::string> what(n);
    onAllCores(n, [&](int i) { what[size_t(i)] = follow(size_t(i)); });
    int cells = 0, entered = 0;
    for (int i = 0; i < n; ++i) {
        const std::string &w = what[size_t(i)];
        if (!w.empty() && w != "entered" && w != "kept") ADD_FAILURE() << w;
        cells += proved[size_t(i)];
        entered += w == "entered";
    }
    // The test says something: many cells are proved, and orbits enter many cells' discs.
    EXPECT_GT(cells, n / 5);
    EXPECT_GT(entered, n / 10);
}

// Views whose pictures must match the reference pixel for pixel.
struct ViewCase {
    const char *name;
    planeRect view;
    int width, height;
};

std::vector<ViewCase> viewTable() {
    const planeRect start = startView();
    const float sp = -0.7436439f, sq = 0.1318259f; // on the boundary, in the seahorse valley
    const float ip = -0.1f, iq = 0.05f;            // inside the main cardioid
    return {
        {"start view, odd screen", start, 67, 45},
        {"deep zoom, 3 float steps wide", {sp, sq, ulps(sp, 3), ulps(sq, 2)}, 40, 30},
        {"deep zoom, 12 float steps wide", {sp, sq, ulps(sp, 12), ulps(sq, 9)}, 40, 30},
        {"deep zoom at the real axis",
         {-1.4011552f, ulps(0.0f, -5), ulps(-1.4011552f, 8), ulps(0.0f, 5)},
         33,
         21},
        {"zero width", {-0.75f, -0.2f, -0.75f, 0.2f}, 16, 40},
        {"zero height", {-2.0f, 0.0f, 0.5f, 0.0f}, 40, 16},
        {"zero width and height", {sp, sq, sp, sq}, 9, 7},
        {"tall thin", {-0.75f, -1.25f, -0.7499f, 1.25f}, 24, 90},
        {"wide flat", {-2.3333333f, 0.1f, 1.0f, 0.1001f}, 90, 24},
        {"all interior", {ip, iq, ip + 0.03f, iq + 0.02f}, 40, 30},
        {"tiny screen", start, 2, 2},
        // Where a trap disc is on the edge of closing: multipliers near 1, and traps next to
        // early escapes in one group of lanes.
        {"inside the cardioid's edge at the top", {-0.02f, 0.63f, 0.0f, 0.65f}, 30, 30},
        {"the cusp at 0.25", {0.245f, -0.005f, 0.255f, 0.005f}, 30, 30},
        {"the meeting point at -0.75", {-0.76f, -0.01f, -0.74f, 0.01f}, 30, 30},
        {"the large bulb's edge", {-1.26f, -0.02f, -1.24f, 0.02f}, 30, 30},
        {"a minibrot on the real axis", {-1.7549f, -0.0004f, -1.7539f, 0.0004f}, 30, 30},
        {"a period-3 bulb and its escapes", {-0.16f, 1.0f, -0.08f, 1.08f}, 30, 30},
        // Cells proved whole next to cells that are not, and lanes that take the next pixel
        // while their neighbours iterate for long.
        {"a minibrot's cardioid, all of it", {-1.7690f, -0.0100f, -1.7490f, 0.0100f}, 40, 96},
        {"the large bulb of a minibrot", {-1.7720f, -0.0020f, -1.7680f, 0.0020f}, 30, 70},
        {"just inside a minibrot's cusp", {-1.7503f, -0.0002f, -1.7499f, 0.0002f}, 30, 70},
        {"just inside the root of the period-3 bulb",
         {-0.1300f, 0.6450f, -0.1200f, 0.6540f},
         30,
         70},
        {"Seahorse Valley", {-0.7652f, 0.0888f, -0.7252f, 0.1188f}, 40, 100},
        {"the start view, tall", start, 30, 200},
    };
}

// Each view's picture from the fast renderer, with and without its early exits, against the
// reference.
void expectViewsExact(const char *what) {
    for (const ViewCase &v : viewTable()) {
        const Picture expected = render(v.view, v.width, v.height, 256);
        for (bool exits : {false, true}) {
            useEarlyExits(exits);
            const Picture fast = render(v.view, v.width, v.height, 256, true);
            EXPECT_EQ(firstDifference(expected, fast), "")
                << what << (exits ? ", early exits" : "") << ": " << v.name;
        }
        useEarlyExits(true); // as built
    }
}

TEST_F(EachTarget, PicturesMatchTheReferenceOnATableOfViews) {
    for (int64_t target : simdTargets()) {
        useSimdTarget(target);
        expectViewsExact(simdTargetName().c_str());
    }
}

// A helper that holds a task up (as one that lost its core would) holds up neither the tasks
// after it nor their consumption, nor the return: here it holds task `stuck` until runInOrder has
// returned, and the calling thread runs task `stuck` again into its own copy and goes on.
namespace stuckHelper {
constexpr int count = 64, stuck = 5;
std::thread::id caller;
int shared[count], own;
std::vector<int> consumed;
std::atomic<bool> returned, helperHadIt, helperGaveUp;
void task(int i, bool mine) {
    if (i == stuck && !mine && std::this_thread::get_id() != caller) {
        helperHadIt = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!returned && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        helperGaveUp = !returned;
    }
    (mine ? own : shared[i]) = i * i;
}
void consume(int i, bool mine) {
    // The stuck task is the caller's own copy; any other may be too, where a helper lost its
    // core on a loaded machine (or under an emulator) for longer than the caller waits.
    if (i == stuck && helperHadIt) {
        EXPECT_TRUE(mine) << i;
    }
    consumed.push_back(mine ? own : shared[i]);
}
} // namespace stuckHelper

TEST(Workers, AHelperThatHoldsATaskUpHoldsUpNothingElse) {
    using namespace stuckHelper;
    setRenderThreads(0);
    if (renderThreads() < 2) GTEST_SKIP() << "one thread: no helpers";
    caller = std::this_thread::get_id();
    returned = helperHadIt = helperGaveUp = false;
    consumed.clear();
    runInOrder(count, task, consume);
    returned = true;
    awaitRenderHelpers();
    EXPECT_FALSE(helperGaveUp) << "the calling thread waited for the stuck helper";
    ASSERT_EQ(consumed.size(), size_t(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(consumed[size_t(i)], i * i) << i;
}

// Every helper takes part in a job, each job: the wake-up reaches them all. Each task waits until
// as many threads as the job has are in a task of their own (a copy that the calling thread runs
// again does not count), so the job ends early only if one never came.
namespace everyHelper {
int threads;
std::chrono::steady_clock::time_point until; // the job's end at the latest
std::atomic<int> inTasks, cameBeforeTheEnd;
void task(int, bool mine) {
    if (mine) return;
    inTasks.fetch_add(1);
    while (inTasks.load() < threads && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const int came = inTasks.load();
    for (int before = cameBeforeTheEnd.load(); came < before;)
        cameBeforeTheEnd.compare_exchange_weak(before, came);
}
void consume(int, bool) {}
} // namespace everyHelper

TEST(Workers, EveryHelperWakesForEachJob) {
    using namespace everyHelper;
    setRenderThreads(0);
    threads = renderThreads();
    if (threads < 2) GTEST_SKIP() << "one thread: no helpers";
    for (int job = 0; job < 3; ++job) { // the helpers asleep since the last job each time
        inTasks = 0;
        cameBeforeTheEnd = threads;
        until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        runInOrder(threads, task, consume);
        awaitRenderHelpers();
        EXPECT_EQ(cameBeforeTheEnd.load(), threads) << "job " << job << ": threads that took part";
    }
}

TEST(FastRenderer, PicturesDoNotDependOnTheNumberOfThreads) {
    for (int threads : {1, 2, 0}) {
        setRenderThreads(threads);
        expectViewsExact(("threads " + std::to_string(renderThreads())).c_str());
    }
    setRenderThreads(0);
    EXPECT_LE(renderThreads(), int(std::thread::hardware_concurrency()));
}

TEST(FastRenderer, FrequentFallbacksStillGiveTheReferencePicture) {
    // Margins 2^24 times wider send a large share of steps to long double.
    widenExactMargin(0x1p24);
    const uint64_t before = exactFallbacks();
    expectViewsExact("wide margins");
    const uint64_t fallbacks = exactFallbacks() - before;
    widenExactMargin(1);
    EXPECT_GT(fallbacks, 100000u);
}

TEST(FastRenderer, WritesEveryPixelOnceInColumnOrder) {
    // The kit sees the writes of the plain loop: x outer, y inner, each pixel once.
    static std::vector<std::pair<int, int>> writes;
    writes.clear();
    MemoryScreen screen(21, 13, 16);
    screen.table._putPixel = [](int16_t x, int16_t y, uint16_t) { writes.emplace_back(x, y); };
    graphSys = &screen.table;
    setView(startView(), 21, 13, 16);
    fractal();
    ASSERT_EQ(writes.size(), size_t(21 * 13));
    for (size_t i = 0; i < writes.size(); ++i)
        ASSERT_EQ(writes[i], std::make_pair(int(i / 13), int(i % 13))) << "write " << i;
}

} // namespace

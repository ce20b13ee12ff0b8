// Random key streams into the real program on small screens: every run ends by itself, with a
// status and a text that the program may give, and a well-formed dump. The seed is printed; set
// MANDEX_SOAK_SEED to replay a run, MANDEX_SOAK_RUNS for more or fewer scripts a screen.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <set>

#include "support.h"

namespace {

// One script: weighted toward the keys that matter. A third of them zoom on and on without '-',
// '*' or Esc, so that the 33rd zoom is refused; a tenth end inside an extended key.
std::string randomScript(std::mt19937_64 &rng) {
    const bool zoomer = rng() % 3 == 0;
    const size_t length = zoomer ? 150 + rng() % 200 : rng() % 4 == 0 ? rng() % 20 : rng() % 400;
    using namespace keyBytes;
    struct Choice {
        double weight;
        std::string bytes; // "": any byte 1..255
    };
    const std::string extended(1, char(keyExtended)); // then any byte
    const Choice usual[] = {
        {10, enter}, {25, space}, {5, up},    {5, down},     {5, left},
        {5, right},  {3, "2"},    {3, "4"},   {3, "6"},      {3, "8"},
        {6, minus},  {3, star},   {1.5, esc}, {2, extended}, {8, ""},
    };
    const Choice zooming[] = {
        {10, enter}, {40, space}, {4, right}, {4, down}, {3, "6"}, {3, "2"},
    };
    const Choice *choices = zoomer ? zooming : usual;
    const size_t count = zoomer ? std::size(zooming) : std::size(usual);
    std::vector<double> weights;
    for (size_t i = 0; i < count; ++i) weights.push_back(choices[i].weight);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::string s;
    while (s.size() < length) {
        const Choice &c = choices[pick(rng)];
        if (!c.bytes.empty())
            s += c.bytes;
        else
            s += char(1 + rng() % 255);
    }
    if (rng() % 10 == 0) s += '\0'; // the input ends inside an extended key
    return s;
}

// Script i of a screen under a seed: its generator seeded from all three together, so that
// nearby seeds give scripts of their own (seeded with seed + i, seed 2 replayed seed 1 a script
// on).
std::string scriptOf(uint64_t seed, int screen, int i) {
    std::seed_seq seq{uint32_t(seed), uint32_t(seed >> 32), uint32_t(screen), uint32_t(i)};
    std::mt19937_64 rng(seq);
    return randomScript(rng);
}

std::string hex(const std::string &s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

TEST(RandomKeys, EveryRunEndsByItselfWithAStatusAndATextItMayGive) {
    const char *seedText = std::getenv("MANDEX_SOAK_SEED");
    const char *runsText = std::getenv("MANDEX_SOAK_RUNS");
    const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 0) : 20261222;
    const int runs = runsText ? std::atoi(runsText) : 1000;
    std::printf("random key scripts: seed %llu, %d a screen (MANDEX_SOAK_SEED, MANDEX_SOAK_RUNS)\n",
                static_cast<unsigned long long>(seed), runs);
    struct Screen {
        int width, height, colours;
    } screens[] = {{33, 25, 16}, {2, 2, 2}};
    for (const Screen &screen : screens) {
        const std::string driver = offscreen(screen.width, screen.height, screen.colours);
        std::atomic<int> refused{0}, quit{0};
        std::mutex failures;
        std::vector<std::string> failed;
        auto script = [&](int i) {
            const std::string keys = scriptOf(seed, int(&screen - screens), i);
            MandexProcess mandex({keys, driver});
            RunResult run;
            std::string why;
            // Emulated (a cross build), a script of many zooms takes minutes, not seconds.
            if (!mandex.wait(underEmulation ? 900 : 30, run))
                why = "did not end in time";
            else if (!((run.status == 0 && run.out.empty()) ||
                       (run.status == 1 && run.out == "Too many zooms!\n")))
                why = "status " + std::to_string(run.status) + ", out '" + run.out + "'";
            else if (!run.err.empty())
                why = "standard error: " + run.err;
            else if (!run.dumped || !run.dump.ok || run.dump.picture.width != screen.width ||
                     run.dump.picture.height != screen.height)
                why = "no well-formed dump";
            else
                for (uint16_t c : run.dump.picture.pixels)
                    if (c >= screen.colours) why = "a colour index out of range";
            (run.status == 1 ? refused : quit)++;
            if (!why.empty()) {
                std::lock_guard<std::mutex> lock(failures);
                failed.push_back("script " + std::to_string(i) + " (" + why + "): " + hex(keys));
            }
        };
        // Emulated, the runs start from one thread: qemu-user (7.2) can deadlock in a child forked
        // from a process with several busy threads, before the child reaches exec.
        onAllCores(runs, script, underEmulation ? 1 : std::max(2, allCores()));
        std::printf("%dx%d, %d colours: %d runs, %d ended by Esc or the end of input, %d by a "
                    "refused zoom\n",
                    screen.width, screen.height, screen.colours, runs, quit.load(), refused.load());
        EXPECT_TRUE(failed.empty()) << failed.size() << " failed, first: " << failed.front();
        EXPECT_GT(refused.load(), runs / 10) << "too few scripts reach a full history";
    }
}

TEST(RandomKeys, NearbySeedsAndScreensGiveScriptsOfTheirOwn) {
    std::set<std::string> seen;
    int scripts = 0;
    for (uint64_t seed : {1, 2, 3})
        for (int screen : {0, 1})
            for (int i = 0; i < 50; ++i, ++scripts) seen.insert(scriptOf(seed, screen, i));
    // Short scripts may meet by chance (a tenth are under 20 keys); shifted streams meet often.
    EXPECT_GT(seen.size(), size_t(scripts * 95 / 100)) << seen.size() << " of " << scripts;
}

} // namespace

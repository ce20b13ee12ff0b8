// The terminal surface's costs: the bytes and the encoding time of a whole start-view picture in
// sixel and in kitty graphics (one core: the encoders are single-threaded), the bytes of one blink
// of the cursor, and what mandex at a blinking cursor on a terminal costs a core and the link
// (mandex on a pseudo-terminal that answers as a sixel terminal does).
//
//   build/mandex_terminal_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "../src/display/palette.h"
#include "../src/display/terminal/kitty_encode.h"
#include "../src/display/terminal/sixel_encode.h"
#include "../tests/helpers.h"
#include "../tests/process.h"
#include "../tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The best of `runs` timings of `encode`, in milliseconds, and the bytes it wrote.
template <class F> double bestMs(int runs, size_t &bytes, F encode) {
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        std::string out;
        const auto t0 = Clock::now();
        encode(out);
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        bytes = out.size();
    }
    return best;
}

// Reads what mandex wrote to its terminal for `seconds`; the bytes.
size_t readFor(MandexProcess &p, double seconds) {
    size_t bytes = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    char buf[65536];
    while (Clock::now() < end) {
        struct pollfd fd = {p.master, POLLIN, 0};
        poll(&fd, 1, 10);
        ssize_t n;
        while ((n = read(p.master, buf, sizeof buf)) > 0) bytes += size_t(n);
    }
    return bytes;
}

} // namespace

int main() {
    const Picture start = render(startView(), 1024, 768, 256, true);
    std::vector<uint8_t> rgb(256 * 3);
    for (int k = 0; k < 256; ++k) {
        const Rgb c = displayColour(k, 256);
        rgb[size_t(k) * 3] = c.r;
        rgb[size_t(k) * 3 + 1] = c.g;
        rgb[size_t(k) * 3 + 2] = c.b;
    }
    const IndexPicture picture = {start.pixels.data(), start.width, start.height};
    std::vector<bool> used(256);
    for (uint16_t k : start.pixels) used[k] = true;
    std::printf("The start view, 1024 x 768, %d colours\n",
                int(std::count(used.begin(), used.end(), true)));
    size_t bytes = 0;
    double ms = bestMs(30, bytes, [&](std::string &out) {
        appendSixel(out, picture, 0, 0, 1023, 767, rgb.data());
    });
    std::printf(
        "  sixel, whole picture:      %7.1f KB, %6.2f ms to encode (best of 30, one core)\n",
        bytes / 1000.0, ms);
    ms = bestMs(5, bytes, [&](std::string &out) {
        appendKittyUpdate(out, picture, 0, 0, 1023, 767, rgb.data(), true);
    });
    std::printf("  kitty, whole picture:      %7.1f KB, %6.2f ms to encode (best of 5, one core)\n",
                bytes / 1000.0, ms);
    // A blink: the cursor's pixel at the centre, and at the far corner (the most bands to skip).
    for (const auto &[x, y, where] :
         {std::tuple{512, 384, "the centre"}, std::tuple{1023, 767, "the bottom right corner"}}) {
        size_t sixelBytes = 0, kittyBytes = 0;
        bestMs(1, sixelBytes, [&](std::string &out) {
            out += "\x1b[H";
            appendSixel(out, picture, x, y, x, y, rgb.data());
        });
        bestMs(1, kittyBytes, [&](std::string &out) {
            appendKittyUpdate(out, picture, x, y, x, y, rgb.data(), false);
        });
        std::printf("  a blink at %-24s sixel %4zu bytes, kitty %4zu bytes\n",
                    (std::string(where) + ":").c_str(), sixelBytes, kittyBytes);
    }

    // mandex waiting at a blinking cursor on a sixel terminal of 1032 x 780 pixels.
    RunOptions options;
    options.driver = driverText("terminal", 1024, 768, 256);
    options.terminal = true;
    options.extraEnv = {"TERM=xterm-256color"};
    MandexProcess mandex(options);
    struct winsize ws = {60, 172, 1032, 780};
    ioctl(mandex.master, TIOCSWINSZ, &ws);
    std::string seen;
    char buf[65536];
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (seen.find("\x1b[c") == std::string::npos && Clock::now() < giveUp) {
        struct pollfd fd = {mandex.master, POLLIN, 0};
        poll(&fd, 1, 10);
        ssize_t n;
        while ((n = read(mandex.master, buf, sizeof buf)) > 0) seen.append(buf, size_t(n));
    }
    mandex.type("\x1b[?1;0;256S\x1b[?62;4;22c");
    const size_t firstPicture = readFor(mandex, 2);
    std::printf(
        "  mandex's start view as written to the terminal: %.1f KB (2 s after the answers)\n",
        firstPicture / 1000.0);
    mandex.type("\r");
    readFor(mandex, 1);
    const double cpu0 = processCpuSeconds(mandex.pid);
    const double seconds = 10; // long enough for the clock ticks of /proc to count
    const size_t blinking = readFor(mandex, seconds);
    const double cpu = processCpuSeconds(mandex.pid) - cpu0;
    std::printf("  a waiting, blinking cursor: %.2f%% of a core, %.0f bytes a second\n",
                100 * cpu / seconds, blinking / seconds);
    mandex.type("\x1b");
    RunResult run;
    mandex.wait(10, run);
    return 0;
}

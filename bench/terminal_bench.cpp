// The terminal surface's costs: the bytes and the encoding time of a whole start-view picture in
// sixel and in kitty graphics (one core: the encoders are single-threaded) and in the preview's
// text cells at 200 x 60, the bytes of one blink of the cursor, what mandex at a blinking cursor
// on a terminal costs a core and the link, and how long it takes from its start to its first
// whole picture (mandex on a pseudo-terminal that answers as a sixel terminal, or as one that
// shows no pictures, does).
//
//   build/mandex_terminal_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "../src/display/driver_file.h"
#include "../src/display/framebuffer.h"
#include "../src/display/palette.h"
#include "../src/display/terminal/kitty_encode.h"
#include "../src/display/terminal/sixel_encode.h"
#include "../src/display/terminal/terminal_state.h"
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

// The preview of `start` at 200 x 60 cells of 8 x 16, drawn by the surface's own code in this
// process: a whole screen, then a blink (one pixel changed), then nothing changed.
void previewFigures(const Picture &start, bool trueColour) {
    kitMode.width = 1024;
    kitMode.height = 768;
    kitMode.colours = 256;
    enterScreen();
    for (int y = 0; y < 768; ++y)
        std::copy_n(start.pixels.data() + size_t(y) * 1024, 1024, kitPixels + kitPixelIndex(0, y));
    term.rgb.resize(256 * 3);
    for (int k = 0; k < 256; ++k) {
        const Rgb c = displayColour(k, 256);
        term.rgb[size_t(k) * 3] = c.r;
        term.rgb[size_t(k) * 3 + 1] = c.g;
        term.rgb[size_t(k) * 3 + 2] = c.b;
    }
    term.columns = 200;
    term.rows = 60;
    term.cellWidth = 8;
    term.cellHeight = 16;
    term.trueColour = trueColour;
    double best = 1e9;
    size_t whole = 0;
    for (int r = 0; r < 10; ++r) {
        previewFit(); // as after a resize: every cell drawn and written
        const auto t0 = Clock::now();
        term.out.clear();
        previewAppend(rectOf(0, 0, 1023, 767));
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        whole = term.out.size();
    }
    kitPixels[kitPixelIndex(512, 384)] ^= 1;
    term.out.clear();
    previewAppend(rectOf(512, 384, 512, 384));
    const size_t blink = term.out.size();
    term.out.clear();
    previewAppend(DirtyRect());
    const size_t none = term.out.size();
    std::printf("  preview, 200 x 60 cells, %s: %6.1f KB, %5.2f ms a whole screen (best of 10); "
                "a blink %zu bytes, nothing changed %zu bytes\n",
                trueColour ? "true colour" : "256 colours", whole / 1000.0, best, blink, none);
    previewEnd();
    leaveScreen();
}

// Reads what mandex writes until `done` holds for it or 10 s pass; everything read.
std::string readUntil(MandexProcess &p, const std::function<bool(const std::string &)> &done) {
    std::string seen;
    char buf[65536];
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!done(seen) && Clock::now() < giveUp) {
        struct pollfd fd = {p.master, POLLIN, 0};
        poll(&fd, 1, 10);
        ssize_t n;
        while ((n = read(p.master, buf, sizeof buf)) > 0) seen.append(buf, size_t(n));
    }
    return seen;
}

// mandex on a terminal of 1032 x 780 pixels in 172 x 60 cells that answers `answers` at once: the
// time from its start to the end of its first whole picture (the last byte before it is quiet
// for half a second), its bytes, then what a waiting, blinking cursor costs. `type` is TERM.
void runOnTerminal(const char *what, const std::string &answers,
                   const std::string &type = "xterm-256color") {
    RunOptions options;
    options.driver = driverText("terminal", 1024, 768, 256);
    options.terminal = true;
    options.extraEnv = {"TERM=" + type, "COLORTERM=truecolor"};
    MandexProcess mandex(options);
    struct winsize ws = {60, 172, 1032, 780};
    ioctl(mandex.master, TIOCSWINSZ, &ws);
    readUntil(mandex, [](const std::string &s) { return s.find("\x1b[c") != std::string::npos; });
    mandex.type(answers);
    size_t bytes = 0;
    auto last = Clock::now();
    char buf[65536];
    while (Clock::now() - last < std::chrono::milliseconds(500)) {
        struct pollfd fd = {mandex.master, POLLIN, 0};
        poll(&fd, 1, 10);
        ssize_t n;
        while ((n = read(mandex.master, buf, sizeof buf)) > 0) {
            bytes += size_t(n);
            last = Clock::now();
        }
    }
    std::printf("  %s: the first whole picture %.0f ms after the start, %.1f KB\n", what,
                std::chrono::duration<double, std::milli>(last - mandex.startedAt).count(),
                bytes / 1000.0);
    // At the first corner's cursor, then at the second's, 100 pixels away, both blinking.
    for (const auto &[keys, where] :
         {std::pair{"\r", "a waiting, blinking cursor"}, std::pair{"8888888888"
                                                                   "4444444444 ",
                                                                   "the second corner"}}) {
        mandex.type(keys);
        readFor(mandex, 1);
        const double cpu0 = processCpuSeconds(mandex.pid);
        const double seconds = 10; // long enough for the clock ticks of /proc to count
        const size_t blinking = readFor(mandex, seconds);
        const double cpu = processCpuSeconds(mandex.pid) - cpu0;
        std::printf("  %s, %s: %.2f%% of a core, %.0f bytes a second\n", what, where,
                    100 * cpu / seconds, blinking / seconds);
    }
    mandex.type("\x1b");
    RunResult run;
    mandex.wait(10, run);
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

    previewFigures(start, true);
    previewFigures(start, false);
    runOnTerminal("sixel", "\x1b[?1;0;256S\x1b[?62;4;22c");
    // mlterm: each sixel picture from the corner over whole cells.
    runOnTerminal("sixel in mlterm", "\x1b[?1;0;256S\x1b[?63;1;2;3;4;6;7;15;18;22;29c", "mlterm");
    runOnTerminal("preview", "\x1b[?62;22c");
    return 0;
}

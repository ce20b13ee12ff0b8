// The terminal surface against a terminal of the test's own: mandex on a pseudo-terminal whose
// other side answers its questions with canned answers and decodes the sixel or kitty pictures
// it writes, every one of them, onto a screen of the terminal's pixels. That screen must hold the
// program's dump (scaled as the surface scales it where the terminal is too small), and the
// answers decide which pictures come, or which reason ends the program.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <cstring>
#include <zlib.h>

#include "helpers.h"
#include "process.h"
#include "support.h"
#include "../src/display/palette.h"
#include "../src/display/terminal/sixel_encode.h"
#include "../src/display/terminal/terminal_query.h"

namespace {

// What the pictures have drawn: for sixel the colour register of each pixel (-1: none yet) and
// the registers' colours, for kitty each pixel's RGB.
struct TerminalScreen {
    int width = 0, height = 0;
    std::vector<int> pixels;                     // a register, or 0xRRGGBB for kitty
    std::map<int, std::array<int, 3>> registers; // sixel: percentages
    int pictures = 0;
    std::string error; // what could not be decoded
    int &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A sixel picture's body (after "q") drawn at the top left: bits left clear change nothing.
void drawSixel(TerminalScreen &s, const std::string &body) {
    int x = 0, band = 0, colour = 0;
    size_t i = 0;
    auto number = [&] {
        int n = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') n = n * 10 + (body[i++] - '0');
        return n;
    };
    while (i < body.size()) {
        const char ch = body[i++];
        if (ch == '"') { // raster attributes: 1;1;width;height
            for (int k = 0; k < 4 && i < body.size(); ++k) {
                number();
                if (i < body.size() && body[i] == ';') ++i;
            }
        } else if (ch == '#') {
            colour = number();
            if (i < body.size() && body[i] == ';') {
                ++i;
                const int kind = number();
                std::array<int, 3> c{};
                for (int &v : c) {
                    if (i < body.size() && body[i] == ';') ++i;
                    v = number();
                }
                if (kind != 2) s.error = "a colour not in RGB";
                s.registers[colour] = c;
            }
        } else if (ch == '$') {
            x = 0;
        } else if (ch == '-') {
            x = 0;
            ++band;
        } else if (ch == '!' || (ch >= '?' && ch <= '~')) {
            int count = 1;
            char six = ch;
            if (ch == '!') {
                count = number();
                six = i < body.size() ? body[i++] : '?';
            }
            for (int k = 0; k < count; ++k, ++x)
                for (int r = 0; r < 6; ++r)
                    if ((six - 63) >> r & 1) {
                        const int y = band * 6 + r;
                        if (x >= s.width || y >= s.height) {
                            s.error = "a sixel beyond the terminal";
                            continue;
                        }
                        s.at(x, y) = colour;
                    }
        } else {
            s.error = std::string("an unknown byte in a sixel picture: ") + ch;
        }
    }
    s.pictures++;
}

std::string unbase64(const std::string &in) {
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (char ch : in) {
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char *p = std::strchr(digits, ch);
        if (!p || ch == 0) continue; // '=' padding
        v = v << 6 | uint32_t(p - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(v >> bits & 255);
        }
    }
    return out;
}

// One kitty command whole (its chunks joined): the picture placed (a=T) or a rectangle of it
// written (a=f).
void drawKitty(TerminalScreen &s, const std::map<std::string, std::string> &keys,
               const std::string &payload) {
    auto key = [&](const char *k) {
        const auto it = keys.find(k);
        return it == keys.end() ? 0 : std::atoi(it->second.c_str());
    };
    const std::string action = keys.contains("a") ? keys.at("a") : "";
    if (action == "d" || action == "q" || action == "a" || action == "p")
        return; // deletion, query, current frame, placement
    if (action == "f" && key("X") != 1) {
        s.error = "a frame edit that blends";
        return;
    }
    const int w = key("s"), h = key("v"), x0 = action == "f" ? key("x") : 0,
              y0 = action == "f" ? key("y") : 0;
    if (keys.at("f") != "24" || keys.at("o") != "z" || key("q") != 2) {
        s.error = "a kitty picture not in quiet, deflated RGB";
        return;
    }
    const std::string packed = unbase64(payload);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    uLongf size = rgb.size();
    if (uncompress(rgb.data(), &size, reinterpret_cast<const Bytef *>(packed.data()),
                   packed.size()) != Z_OK ||
        size != rgb.size()) {
        s.error = "a kitty picture that does not inflate to its size";
        return;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x0 + x >= s.width || y0 + y >= s.height) {
                s.error = "a kitty pixel beyond the terminal";
                continue;
            }
            const uint8_t *c = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            s.at(x0 + x, y0 + y) = c[0] << 16 | c[1] << 8 | c[2];
        }
    s.pictures++;
}

// Every picture in what the program wrote, in order.
void drawAll(TerminalScreen &s, const std::string &out) {
    std::map<std::string, std::string> kittyKeys;
    std::string kittyData;
    for (size_t i = 0; (i = out.find('\x1b', i)) != std::string::npos;) {
        if (out.compare(i, 4, "\x1b[2J") == 0) { // the screen cleared, its pictures with it
            std::fill(s.pixels.begin(), s.pixels.end(), -1);
            i += 4;
        } else if (out.compare(i, 2, "\x1bP") == 0) {
            const size_t q = out.find('q', i), end = out.find("\x1b\\", i);
            if (q == std::string::npos || end == std::string::npos) break;
            drawSixel(s, out.substr(q + 1, end - q - 1));
            i = end + 2;
        } else if (out.compare(i, 3, "\x1b_G") == 0) {
            const size_t end = out.find("\x1b\\", i);
            if (end == std::string::npos) break;
            const size_t semi = std::min(out.find(';', i), end); // no payload: no ';'

            const std::string control = out.substr(i + 3, semi - i - 3);
            bool more = false;
            for (size_t a = 0; a < control.size();) {
                size_t comma = control.find(',', a);
                if (comma == std::string::npos) comma = control.size();
                const std::string kv = control.substr(a, comma - a);
                const size_t eq = kv.find('=');
                if (eq != std::string::npos) {
                    if (kv.substr(0, eq) == "m")
                        more = kv.substr(eq + 1) == "1";
                    else
                        kittyKeys[kv.substr(0, eq)] = kv.substr(eq + 1);
                }
                a = comma + 1;
            }
            if (semi < end) kittyData += out.substr(semi + 1, end - semi - 1);
            if (!more) {
                drawKitty(s, kittyKeys, kittyData);
                kittyKeys.clear();
                kittyData.clear();
            }
            i = end + 2;
        } else {
            ++i;
        }
    }
}

// A blank terminal of w x h pixels once it has shown the pictures in `out`.
TerminalScreen screenShowing(int w, int h, const std::string &out) {
    TerminalScreen screen;
    screen.width = w;
    screen.height = h;
    screen.pixels.assign(size_t(w) * size_t(h), -1);
    drawAll(screen, out);
    return screen;
}

// What a terminal says to mandex's questions.
const std::string daSixel = "\x1b[?62;4;22c", daPlain = "\x1b[?62;22c";
const std::string kittyOk = "\x1b_Gi=31;OK\x1b\\", kittyName = "\x1bP>|kitty(0.26.5)\x1b\\";
const std::string registers256 = "\x1b[?1;0;256S", pixelMouse = "\x1b[?1016;2$y";

struct Terminal {
    int width, height;                      // its text area in pixels (0: it does not say)
    std::string answers;                    // written back once the questions have come
    int modeWidth = 1024, modeHeight = 768; // mandex's screen
    std::string type = "xterm-256color";    // its TERM
    std::vector<std::string> env = {};      // more of mandex's environment (NAME=value)
    int columns = 172, rows = 60;           // its cells
};

// Something done to the terminal a while after the answers: bytes typed, a signal sent to mandex,
// the terminal resized (SIGWINCH). With `until`, not before what mandex wrote satisfies it, so
// that a slow build (sanitised, or on a loaded machine) is waited for rather than cut short.
struct Later {
    double seconds;
    std::string keys;
    int signal = 0;
    int width = 0, height = 0; // the new size, if not 0
    std::function<bool(const std::string &out)> until = {};
};

// mandex on a terminal that answers, with `keys` typed once the answers are in and `later` done
// in order; everything it wrote.
RunResult runOnTerminal(const Terminal &t, const std::string &keys, std::vector<Later> later = {},
                        double seconds = 30) {
    RunOptions options;
    options.driver = driverText("terminal", t.modeWidth, t.modeHeight, 256);
    options.terminal = true;
    options.extraEnv = {"TERM=" + t.type};
    options.extraEnv.insert(options.extraEnv.end(), t.env.begin(), t.env.end());
    MandexProcess mandex(options);
    struct winsize ws = {uint16_t(t.rows), uint16_t(t.columns), uint16_t(t.width),
                         uint16_t(t.height)};
    ioctl(mandex.master, TIOCSWINSZ, &ws);
    std::string out;
    bool answered = false, haltTyped = false;
    std::chrono::steady_clock::time_point typedAt;
    // An emulated mandex (a cross build) draws many times slower: what waits for a picture or a
    // cursor waits as much longer.
    const double slower = underEmulation ? 8 : 1;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * slower);
    RunResult run;
    size_t next = 0;      // the next of `later`
    size_t lookedAt = 0;  // how much of `out` the last `until` saw
    while (std::chrono::steady_clock::now() < end) {
        char buf[65536];
        struct pollfd p = {mandex.master, POLLIN, 0};
        poll(&p, 1, 5);
        ssize_t n;
        while ((n = read(mandex.master, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        if (!answered && out.find("\x1b[c") != std::string::npos) {
            answered = true;
            if (!t.answers.empty()) mandex.type(t.answers);
            mandex.type(keys);
            typedAt = std::chrono::steady_clock::now();
        }
        if (answered && next < later.size() &&
            std::chrono::steady_clock::now() - typedAt >
                std::chrono::duration<double>(later[next].seconds * slower) &&
            (!later[next].until ||
             (out.size() > lookedAt && later[next].until(out.substr(0, lookedAt = out.size()))))) {
            const Later &l = later[next++];
            if (!l.keys.empty()) mandex.type(l.keys);
            if (l.width) {
                struct winsize to = {uint16_t(t.rows), uint16_t(t.columns), uint16_t(l.width),
                                     uint16_t(l.height)};
                ioctl(mandex.master, TIOCSWINSZ, &to); // SIGWINCH to the program
            }
            if (l.signal) kill(mandex.pid, l.signal);
        }
        if (!haltTyped && out.find("Press any key to halt:") != std::string::npos) {
            haltTyped = true;
            mandex.type("x");
        }
        if (!mandex.running()) {
            mandex.wait(0, run);
            run.out = out + run.out;
            termios after;
            if (!mandex.terminalSettings(after) || !sameSettings(mandex.settingsAtStart, after))
                run.err += "the terminal's settings were not put back";
            return run;
        }
    }
    run.err = "mandex did not end";
    run.out = out;
    return run;
}

// The pixels a picture may take in a terminal of w x h pixels and 172 x 60 cells: the cells' own
// (the rest is the window's border); for sixel, no band of six rows starting in the last row.
void pictureArea(int &w, int &h, bool sixel) {
    const int cw = w / 172, ch = h / 60;
    if (cw > 0) w = 172 * cw;
    if (ch > 0) h = 60 * ch;
    if (sixel && ch > 0) h = std::min(h, (59 * ch + 5) / 6 * 6);
}

// The screen shown in a terminal of w x h pixels: the dump itself where it fits, else scaled
// down to fit, each shown pixel the one under its centre.
Picture shownPicture(const Picture &p, int w, int h, bool sixel = true) {
    pictureArea(w, h, sixel);
    return scaledDown(p, w, h);
}

// "" when the terminal's screen shows `p` exactly: every pixel in the register of its index, that
// register in its colour (sixel), or in its colour itself (kitty).
std::string compare(TerminalScreen &s, const Picture &p, bool kitty) {
    if (!s.error.empty()) return s.error;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint16_t k = p.at(x, y);
            const Rgb c = displayColour(k, 256);
            const auto where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            if (kitty) {
                if (s.at(x, y) != (c.r << 16 | c.g << 8 | c.b)) return where + " not its colour";
                continue;
            }
            if (s.at(x, y) != k) return where + " in register " + std::to_string(s.at(x, y));
            const std::array<int, 3> want = {sixelPercent(c.r), sixelPercent(c.g),
                                             sixelPercent(c.b)};
            if (s.registers[k] != want) return "register " + std::to_string(k) + " wrong";
        }
    return "";
}

TEST(TerminalSurface, PicturesDecodedAreTheDumpBitForBit) {
    // Keys as a terminal sends them: Enter, ten-pixel steps, an arrow, Space to fix each corner.
    const std::string zoom = "\r4444488\x1b[A 666222\x1b[C ";
    struct Case {
        const char *name;
        int width, height;       // the terminal's size in pixels (0: it does not say)
        std::string answers;     // its answers
        std::string keys, later; // typed at once, and half a second later
        bool kitty;
    };
    const std::vector<Case> cases = {
        {"sixel, 1:1, the start view", 1032, 780, registers256 + daSixel, "", "", false},
        {"sixel, 1:1, a zoom, a step back, a zoom and a cursor left blinking", 1100, 800,
         registers256 + pixelMouse + daSixel, zoom + "-" + zoom + "\r666\x1b[B", "", false},
        {"sixel, scaled to a smaller terminal, the cursor blinking", 800, 500, daSixel,
         zoom + "\r66", "", false},
        {"sixel, a terminal much too small", 37, 23, daSixel, "", "", false},
        {"sixel, no size said: 1:1", 0, 0, daSixel, "", "", false},
        {"kitty, 1:1, a zoom, the cursor blinking", 1100, 800, kittyOk + kittyName + daPlain,
         zoom + "\r", "", true},
        {"kitty and sixel both: sixel, scaled", 640, 480, kittyOk + daSixel, zoom, "", false},
        {"kitty, and sixel of too few registers: kitty, scaled", 640, 480,
         kittyOk + "\x1b[?1;0;16S" + kittyName + daSixel, zoom, "", true},
    };
    for (const Case &c : cases) {
        const Terminal terminal{c.width, c.height, c.answers};
        const RunResult run = runOnTerminal(terminal, c.keys, {{0.5, c.later + "\x1b"}});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        ASSERT_TRUE(run.dumped) << c.name;
        const Picture shown = shownPicture(run.dump.picture, c.width, c.height, !c.kitty);
        TerminalScreen screen = screenShowing( // up to the way out
            std::max(shown.width, c.width), std::max(shown.height, c.height),
            run.out.substr(0, run.out.rfind("\x1b[2J")));
        EXPECT_GT(screen.pictures, 1) << c.name;
        EXPECT_EQ(compare(screen, shown, c.kitty), "") << c.name;
        // Nothing beyond the picture.
        for (int y = 0; y < screen.height; ++y)
            for (int x = shown.width; x < screen.width; ++x)
                ASSERT_EQ(screen.at(x, y), -1) << c.name;
        // Back to the main screen, its cursor shown, at the end of what it wrote.
        EXPECT_TRUE(run.out.ends_with("\x1b[?25h\x1b[?1049l")) << c.name;
    }
}

// A terminal resized shows the whole picture again at its new scale: at a waiting cursor, and
// while the program waits for a key (whose wait looks now and then).
TEST(TerminalSurface, AResizedTerminalShowsThePictureAtItsNewScale) {
    struct Case {
        const char *name;
        std::string keys;
        int width, height, newWidth, newHeight;
    };
    const std::vector<Case> cases = {
        {"at a cursor, smaller", "\r", 1024, 768, 640, 480},
        {"waiting for a key, larger", "", 512, 384, 1100, 800},
    };
    for (const Case &c : cases) {
        const RunResult run = runOnTerminal({c.width, c.height, daSixel}, c.keys,
                                            {{0.5, "", 0, c.newWidth, c.newHeight}, {1.5, "\x1b"}});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        const Picture shown = shownPicture(run.dump.picture, c.newWidth, c.newHeight);
        TerminalScreen screen = screenShowing( // up to the way out
            std::max(c.width, c.newWidth), std::max(c.height, c.newHeight),
            run.out.substr(0, run.out.rfind("\x1b[2J")));
        EXPECT_EQ(compare(screen, shown, false), "") << c.name;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x) {
                if (x >= shown.width || y >= shown.height) {
                    ASSERT_EQ(screen.at(x, y), -1) << c.name << " at " << x << ", " << y;
                }
            }
    }
}

// A mouse that reports cells (no SGR-Pixels): two clicks choose corners at the centres of their
// cells, whose size the terminal's pixels and its rows and columns give, as the keys to those
// points would.
TEST(TerminalSurface, AMouseInCellsChoosesCornersAtTheCellsCentres) {
    // 172 x 60 cells of 6 x 13 pixels; the clicks at cells (50, 10) and (120, 40), counted from 1.
    const int ax = 49 * 6 + 3, ay = 9 * 13 + 6, bx = 119 * 6 + 3, by = 39 * 13 + 6;
    const RunResult expected =
        runMandex({zoomKeys(ax, ay, bx, by) + "\x1b", offscreen(1024, 768, 256)});
    ASSERT_TRUE(expected.dumped);
    const RunResult run = runOnTerminal({1032, 780, registers256 + daSixel}, "",
                                        {{0.5, "\x1b[<0;50;10M\x1b[<0;50;10m"},
                                         {1.0, "\x1b[<0;120;40M\x1b[<0;120;40m"},
                                         {2.0, "\x1b"}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(firstDifference(expected.dump.picture, run.dump.picture), "");
}

// Scaled down, the picture loses rows and columns, and the one-pixel cursor may be among them:
// while the program waits at the cursor, a loupe in a white frame shows the 15 x 15 screen pixels
// around it magnified, in the corner away from it; the rest is the scaled picture.
TEST(TerminalSurface, AScaledPictureShowsALoupeAtAWaitingCursor) {
    // The screen at 632 x 474 (the cells' 688 x 480, no band starting in the last row); the
    // cursor at its centre, so the loupe is at the top left: ten terminal pixels a screen pixel, a
    // frame of two, six from the edges.
    const int zoom = 10, frame0 = 4, inside0 = 6, inside1 = inside0 + 15 * zoom,
              frame1 = inside1 + 1;
    // Ended once the loupe's frame is shown (the picture is whole before the cursor waits).
    const RunResult run = runOnTerminal(
        {800, 500, daSixel}, "\r", {{0.5, "", SIGTERM, 0, 0, [&](const std::string &out) {
                                         TerminalScreen s = screenShowing(800, 500, out);
                                         return s.at(frame0, frame0) == 15 &&
                                                s.at(frame1, frame1) == 15;
                                     }}});
    ASSERT_EQ(run.signal, SIGTERM) << run.err;
    ASSERT_TRUE(run.dumped);
    const Picture shown = shownPicture(run.dump.picture, 800, 500);
    ASSERT_EQ(shown.width, 632);
    TerminalScreen screen = screenShowing(800, 500, run.out.substr(0, run.out.rfind("\x1b[2J")));
    ASSERT_EQ(screen.error, "");
    std::string wrong;
    for (int y = 0; y < shown.height && wrong.empty(); ++y)
        for (int x = 0; x < shown.width && wrong.empty(); ++x) {
            int want = shown.at(x, y);
            if (x >= frame0 && x <= frame1 && y >= frame0 && y <= frame1) {
                want = 15; // the frame
                if (x >= inside0 && x < inside1 && y >= inside0 && y < inside1)
                    want = run.dump.picture.at(512 - 7 + (x - inside0) / zoom,
                                               384 - 7 + (y - inside0) / zoom);
            }
            if (screen.at(x, y) != want)
                wrong = "(" + std::to_string(x) + ", " + std::to_string(y) +
                        "): " + std::to_string(screen.at(x, y)) + ", not " + std::to_string(want);
        }
    EXPECT_EQ(wrong, "");
}

// However it ends, mandex leaves the terminal's settings as they were and its modes reset: the
// main screen back, the cursor shown, no mouse reports; and its last word is that reset.
TEST(TerminalSurface, EveryWayOutResetsTheTerminal) {
    const std::string reset = "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?80l\x1b[?25h"
                              "\x1b[?1049l";
    struct Case {
        const char *name;
        std::string keys, later; // typed at once, and half a second later
        int signal, status, endsBy;
    };
    const std::vector<Case> cases = {
        {"Esc in the main loop", "", "\x1b", 0, 0, 0},
        {"Esc at the cursor", "\r\x1b[A", "\x1b", 0, 0, 0},
        {"SIGTERM at the cursor", "\r", "", SIGTERM, -1, SIGTERM},
        {"SIGHUP in the main loop", "", "", SIGHUP, -1, SIGHUP},
        {"Ctrl-C at the cursor", "\r", "\x03", 0, -1, SIGINT},
        {"a crash (SIGSEGV)", "\r", "", SIGSEGV, -1, SIGSEGV},
        {"a full history: its text on the main screen", fullHistory() + "\r", "xy", 0, 1, 0},
    };
    for (const Case &c : cases) {
        const RunResult run =
            runOnTerminal({640, 480, daSixel, 64, 48}, c.keys, {{0.5, c.later, c.signal}});
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.signal, c.endsBy) << c.name;
        EXPECT_EQ(run.err.find("settings"), std::string::npos) << c.name << ": " << run.err;
        const size_t at = run.out.rfind(reset);
        ASSERT_NE(at, std::string::npos) << c.name;
        const std::string after = run.out.substr(at + reset.size());
        EXPECT_EQ(after, c.status == 1 ? "Too many zooms!\r\n" : "") << c.name;
    }
}

// Ctrl-Z gives the terminal back with its modes reset, and the continue (fg) takes them up again
// and shows the whole picture anew, for the shell may have written over it. mandex leads its own
// session here, so the kernel may not stop it; SIGCONT comes either way, as fg sends it.
TEST(TerminalSurface, AStopGivesTheTerminalBackAndTheContinueThePictureAgain) {
    const std::string reset = "\x1b[?1016l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?80l\x1b[?25h"
                              "\x1b[?1049l",
                      modes = "\x1b[?1049h\x1b[?25l";
    const RunResult run = runOnTerminal({640, 480, daSixel, 64, 48}, "\r",
                                        {{0.5, "", SIGTSTP}, {1.0, "", SIGCONT}, {1.5, "\x1b"}});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(run.dumped);
    const size_t stopped = run.out.find(reset);
    ASSERT_NE(stopped, std::string::npos) << "no reset at the stop";
    const size_t again = run.out.find(modes, stopped);
    ASSERT_NE(again, std::string::npos) << "the modes not taken up again";
    const size_t end = run.out.rfind("\x1b[2J"); // the way out
    ASSERT_GT(end, again);
    // What the continue showed, alone.
    TerminalScreen screen = screenShowing(640, 480, run.out.substr(again, end - again));
    EXPECT_GT(screen.pictures, 0);
    EXPECT_EQ(compare(screen, shownPicture(run.dump.picture, 640, 480), false), "");
}

// A terminal that does not answer (or has no cursor to draw with) is not used: the program says
// why in one line, and never waits long for an answer that does not come.
TEST(TerminalSurface, ATerminalWithoutAnswersSaysWhyAtOnce) {
    struct Case {
        const char *name;
        std::string answers;
        const char *why;
        std::string type = "xterm-256color"; // TERM
    } cases[] = {
        {"no answer", "", "the terminal did not answer"},
        {"garbled", "\x1b[?6\x1b_Gi=3;O\x1b\\\x1b[?;;S\x1b[", "the terminal did not answer"},
        {"a dumb terminal, not asked", daSixel, "(TERM=dumb) has no cursor", "dumb"},
    };
    for (const Case &c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        const RunResult run = runOnTerminal({1024, 768, c.answers, 1024, 768, c.type}, "");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.out.find("Error loading driver!\r\nPress any key to halt:"),
                  std::string::npos)
            << c.name;
        EXPECT_LT(seconds, 3) << c.name;
        EXPECT_EQ(run.out.find("\x1b[c") == std::string::npos, c.type == "dumb") << c.name;
    }
}

// `mandex | cat` in a terminal: the reason names standard output, which is not a terminal.
TEST(TerminalSurface, OutputThroughAPipeIsSaidToBeNoTerminal) {
    RunOptions options;
    options.driver = driverText("terminal", 1024, 768, 256);
    options.terminal = true;
    options.output = "pipe";
    MandexProcess mandex(options);
    mandex.type("x"); // the key the driver's error waits for
    RunResult run;
    ASSERT_TRUE(mandex.wait(30, run));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": standard output is not a terminal"), std::string::npos)
        << run.err;
}

// Where the terminal shows no exact picture, or a multiplexer stands between (whose answers are
// its own), the screen is previewed in text cells with a status line saying so; the kitty query,
// an APC string that tmux and screen take as a title and the Linux console prints, is not sent
// there.
TEST(TerminalSurface, WithoutAnExactPictureThePreviewIsShown) {
    struct Case {
        const char *name;
        std::string answers;
        std::string type = "xterm-256color";
        std::vector<std::string> env = {};
        bool kittyAsked = true;
        int columns = 172, rows = 60;
    } cases[] = {
        {"no graphics", daPlain},
        {"kitty graphics in another terminal than kitty",
         kittyOk + "\x1bP>|ghostty 1.1\x1b\\" + daPlain},
        {"too few colour registers", "\x1b[?1;0;16S" + daSixel},
        {"tmux, which shows no sixel", daPlain, "tmux-256color", {"TMUX=/tmp/tmux-0/default,1,0"},
         false},
        {"GNU screen", "\x1b[?1;2c", "screen", {"STY=1.pts-0.host"}, false},
        {"the Linux console", "\x1b[?6c", "linux", {}, false},
        {"a terminal said to be 60000 x 60000 cells", daPlain, "xterm-256color", {}, true, 60000,
         60000},
    };
    for (const Case &c : cases) {
        Terminal t{1024, 768, c.answers, 1024, 768, c.type, c.env, c.columns, c.rows};
        const auto shown = [](const std::string &out) {
            return out.find("Preview:") != std::string::npos;
        };
        const RunResult run = runOnTerminal(t, "", {{0, "\x1b", 0, 0, 0, shown}});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_NE(run.out.find("Preview: not the exact picture"), std::string::npos) << c.name;
        EXPECT_EQ(run.out.find("\x1b_G") != std::string::npos, c.kittyAsked) << c.name;
        EXPECT_EQ(run.out.find("\x1bP7;1;0q"), std::string::npos) << c.name; // no sixel picture
        EXPECT_TRUE(run.dumped) << c.name;
    }
}

// What a terminal shows of text cells: each cell's character and the colours seen in it (a
// space shows its background only, a full block its foreground only), as 0xRRGGBB (-1: the
// terminal's own), from the cursor moves, SGR colours and UTF-8 characters written.
struct CellScreen {
    struct Cell {
        uint32_t ch = ' ';
        int fg = -1, bg = -1;
    };
    int columns = 0, rows = 0;
    std::vector<Cell> cells;
    Cell &at(int x, int y) { return cells[size_t(y) * size_t(columns) + size_t(x)]; }
};

// One of the 256 colours as xterm shows it.
int xtermColour(int k) {
    static const int system[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                   0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                   0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    if (k < 16) return system[k];
    if (k >= 232) return (8 + 10 * (k - 232)) * 0x010101;
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    k -= 16;
    return level[k / 36] << 16 | level[k / 6 % 6] << 8 | level[k % 6];
}

CellScreen cellsShowing(int columns, int rows, const std::string &out) {
    CellScreen s;
    s.columns = columns;
    s.rows = rows;
    s.cells.assign(size_t(columns) * size_t(rows), {});
    int x = 0, y = 0, fg = -1, bg = -1;
    for (size_t i = 0; i < out.size();) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            size_t j = i + 2;
            while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e)) ++j;
            const std::string params = out.substr(i + 2, j - i - 2);
            std::vector<int> n;
            for (size_t a = 0; a <= params.size();) {
                const size_t b = std::min(params.find(';', a), params.size());
                n.push_back(std::atoi(params.substr(a, b - a).c_str()));
                a = b + 1;
            }
            const char final = j < out.size() ? out[j] : 0;
            if (final == 'H') {
                y = std::max(n[0], 1) - 1;
                x = n.size() > 1 ? std::max(n[1], 1) - 1 : 0;
            } else if (final == 'J' && params == "2") {
                std::fill(s.cells.begin(), s.cells.end(), CellScreen::Cell());
            } else if (final == 'm' && (params.empty() || params[0] != '?')) {
                for (size_t k = 0; k < n.size(); ++k) {
                    int &pen = n[k] == 38 || n[k] == 39 ? fg : bg;
                    if (n[k] == 0) {
                        fg = bg = -1;
                    } else if (n[k] == 39 || n[k] == 49) {
                        pen = -1;
                    } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
                        pen = xtermColour(n[k + 2]);
                        k += 2;
                    } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
                        pen = n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4];
                        k += 4;
                    }
                }
            }
            i = j + 1;
            continue;
        }
        if (out[i] == '\x1b') { // another escape (the kitty query, sixel's, DECSET): past it
            ++i;
            continue;
        }
        // A UTF-8 character, at the cursor.
        uint32_t ch = static_cast<unsigned char>(out[i++]);
        const int more = ch >= 0xf0 ? 3 : ch >= 0xe0 ? 2 : ch >= 0xc0 ? 1 : 0;
        if (more) ch &= 0x3f >> more;
        for (int k = 0; k < more && i < out.size(); ++k)
            ch = ch << 6 | (static_cast<unsigned char>(out[i++]) & 0x3f);
        if (ch < 0x20) continue;
        if (x < columns && y < rows) s.at(x, y) = {ch, ch == ' ' ? -1 : fg, ch == 0x2588 ? -1 : bg};
        ++x;
    }
    return s;
}

// The preview, decoded back cell by cell, against the screen it shows (its dump): the picture's
// cells fill the text area but its last row (the status line) in the screen's shape, and every
// cell whose samples (8 x 8, each the screen pixel at its centre) are one colour shows that
// colour: itself in true colour, the nearest of the 240 colours otherwise. Clicks on two cells
// make the zoom the keys to their centres make.
TEST(TerminalSurface, ThePreviewShowsTheScreenCellByCell) {
    struct Case {
        int columns, rows;
        bool trueColour;
        bool clicks;
    } cases[] = {{80, 24, false, false}, {200, 60, true, true}, {120, 40, false, false}};
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.columns) + " x " + std::to_string(c.rows) +
                                 (c.trueColour ? ", true colour" : ", 256 colours");
        Terminal t{c.columns * 8, c.rows * 16, daPlain};
        t.env = {c.trueColour ? "COLORTERM=truecolor" : "COLORTERM="};
        t.columns = c.columns;
        t.rows = c.rows;
        // The picture is 4 : 3 in cells of 1 : 2: as wide as the area, or as tall.
        const int pw = std::min(c.columns, (c.rows - 1) * 8 / 3);
        const int ph = std::min(c.rows - 1, c.columns * 3 / 8);
        const auto shown = [](const std::string &out) {
            return out.find("Preview:") != std::string::npos;
        };
        std::vector<Later> later = {{0, "", 0, 0, 0, shown}};
        if (c.clicks) {
            later.push_back({0.3, "\x1b[<0;21;11M\x1b[<0;21;11m"});
            later.push_back({0.3, "\x1b[<0;90;40M\x1b[<0;90;40m"});
        }
        later.push_back({0.5, "\x1b"});
        const RunResult run = runOnTerminal(t, "", later);
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        ASSERT_TRUE(run.dumped) << name;
        const Picture &p = run.dump.picture;
        if (c.clicks) {
            const auto centre = [](int cell, int cells, int size) {
                return int((2 * cell + 1) * int64_t(size) / (2 * cells));
            };
            const RunResult expected =
                runMandex({zoomKeys(centre(20, pw, 1024), centre(10, ph, 768),
                                    centre(89, pw, 1024), centre(39, ph, 768)) +
                               "\x1b",
                           offscreen(1024, 768, 256)});
            EXPECT_EQ(firstDifference(expected.dump.picture, p), "") << name;
        }
        CellScreen s = cellsShowing(c.columns, c.rows, run.out.substr(0, run.out.rfind("\x1b[2J")));
        int width = 0, height = 0;
        while (width < c.columns && (s.at(width, 0).fg >= 0 || s.at(width, 0).bg >= 0)) ++width;
        while (height < c.rows && (s.at(0, height).fg >= 0 || s.at(0, height).bg >= 0)) ++height;
        EXPECT_EQ(width, pw) << name;
        EXPECT_EQ(height, ph) << name;
        std::string status;
        for (int x = 0; x < c.columns; ++x) status += char(s.at(x, c.rows - 1).ch);
        EXPECT_NE(status.find("Preview: not the exact picture"), std::string::npos) << status;
        int checked = 0;
        std::string wrong;
        for (int cy = 0; cy < ph && wrong.empty(); ++cy)
            for (int cx = 0; cx < pw && wrong.empty(); ++cx) {
                // The cell's 8 x 8 samples of the screen, each the pixel at its centre.
                const auto sample = [](int cell, int i, int cells, int size) {
                    return int((2 * (8 * cell + i) + 1) * int64_t(size) / (16 * cells));
                };
                const uint16_t k = p.at(sample(cx, 0, pw, 1024), sample(cy, 0, ph, 768));
                bool one = true;
                for (int i = 0; i < 64 && one; ++i)
                    one = p.at(sample(cx, i % 8, pw, 1024), sample(cy, i / 8, ph, 768)) == k;
                if (!one) continue;
                ++checked;
                const Rgb want = displayColour(k, 256);
                for (const int got : {s.at(cx, cy).fg, s.at(cx, cy).bg}) {
                    if (got == -1 && (s.at(cx, cy).fg != -1 || s.at(cx, cy).bg != -1)) continue;
                    const int d = std::max({std::abs((got >> 16 & 255) - want.r),
                                            std::abs((got >> 8 & 255) - want.g),
                                            std::abs((got & 255) - want.b)});
                    if (got < 0 || d > (c.trueColour ? 0 : 48))
                        wrong = "cell (" + std::to_string(cx) + ", " + std::to_string(cy) +
                                ") of colour " + std::to_string(k) + " shows " +
                                std::to_string(got);
                }
            }
        EXPECT_EQ(wrong, "") << name;
        EXPECT_GT(checked, pw * ph / 3) << name;
    }
}

// At a waiting cursor the preview marks the cursor's cell, outlines the selection from its first
// corner, and shows a loupe of the 21 x 11 screen pixels around the cursor, one cell each, framed,
// in the corner away from it; none of it is in the screen.
TEST(TerminalSurface, ThePreviewMarksTheCursorTheSelectionAndShowsALoupe) {
    Terminal t{200 * 8, 60 * 16, daPlain};
    t.env = {"COLORTERM=truecolor"};
    t.columns = 200;
    t.rows = 60;
    // The first corner 100 pixels up and left of the centre, the cursor back at the centre.
    const std::string keys = "\r" + std::string(10, '8') + std::string(10, '4') + " " +
                             std::string(10, '2') + std::string(10, '6');
    std::string seen;
    const RunResult run =
        runOnTerminal(t, "", {{0, keys, 0, 0, 0, [](const std::string &out) {
                                   return out.find("Preview:") != std::string::npos;
                               }},
                              {0, "", SIGTERM, 0, 0, [&](const std::string &out) {
                                   seen = out;
                                   CellScreen s = cellsShowing(200, 60, out);
                                   return s.at(78, 29).ch == 0x253c && s.at(63, 21).ch == 0x250c;
                               }}});
    ASSERT_EQ(run.signal, SIGTERM) << run.err;
    CellScreen s = cellsShowing(200, 60, seen);
    // The picture is 157 x 59 cells; the cursor at the screen's centre is in cell (78, 29), the
    // first corner, at (412, 284), in cell (63, 21).
    EXPECT_EQ(s.at(78, 29).ch, 0x253cu);
    EXPECT_EQ(s.at(63, 21).ch, 0x250cu);
    EXPECT_EQ(s.at(70, 21).ch, 0x2500u);
    EXPECT_EQ(s.at(63, 25).ch, 0x2502u);
    // The loupe: the cursor is in the right and lower halves of the picture's cells, so the loupe
    // is at the top left, its frame at cells 1..23 by 1..13, the cursor's pixel in the middle
    // (12, 7) and the one left of it beside it.
    EXPECT_EQ(s.at(1, 1).ch, 0x250cu);
    EXPECT_EQ(s.at(23, 13).ch, 0x2518u);
    ASSERT_TRUE(run.dumped);
    const Rgb beside = displayColour(run.dump.picture.at(511, 384), 256);
    EXPECT_EQ(s.at(11, 7).bg, beside.r << 16 | beside.g << 8 | beside.b);
}

TEST(TerminalAnswers, SayWhatTheTerminalShows) {
    struct Case {
        const char *name;
        std::string bytes;
        TerminalAbilities want;
    } cases[] = {
        {"sixel only",
         "\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1b[4;780;1032t\x1b[6;13;6t\x1b[?62;4c",
         {true, true, false, 256, 1000, 1000, 1032, 780, 6, 13, false}},
        {"kitty only, its name",
         "\x1b_Gi=31;OK\x1b\\\x1b[?1016;0$y\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;22c",
         {true, false, true, 0, 0, 0, 0, 0, 0, 0, false, "kitty(0.26.5)"}},
        {"both, the mouse in pixels",
         "\x1b_Gi=31;OK\x1b\\\x1b[?1016;2$y\x1b[?64;4;22c",
         {true, true, true, 0, 0, 0, 0, 0, 0, 0, true}},
        {"none", "\x1b[?1;3;0S\x1b[?65;1;9c", {true, false, false, 0, 0, 0, 0, 0, 0, 0, false}},
        {"kitty refusing", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62c", {true}},
        {"no answer", "", {}},
        {"cut short", "\x1b[?62;4", {}},
        {"every other answer, no attributes",
         "\x1b[?1016;1$y\x1bP>|kitty(0.26.5)\x1b\\\x1b[?1;0;256S\x1b_Gi=31;OK\x1b\\"
         "\x1b[?2;3;0;0S\x1b[6;16;8t\x1b[4;768;1024t",
         {true, false, true, 256, 0, 0, 1024, 768, 8, 16, true, "kitty(0.26.5)"}},
        {"strings cut short by keys (Alt+_, Esc P>|), then the answers",
         "\x1b_\x1bP>|\x1b[?1;0;256S\x1b[?62;4c",
         {true, true, false, 256}},
        {"huge sizes are not said", "\x1b[4;999999;999999t\x1b[6;99999;99999t\x1b[?62;4c",
         {true, true}},
        {"garbled, then keys typed",
         "\x1b[?\x1b_G\x1b\\x\x1b[4;;t\x1b[?1;0S\x1b[A q\x1b[?62;4c",
         {true, true}},
    };
    for (const Case &c : cases) {
        const TerminalAbilities a = parseTerminalAnswers(c.bytes);
        const TerminalAbilities &w = c.want;
        EXPECT_EQ(a.answered, w.answered) << c.name;
        EXPECT_EQ(a.sixel, w.sixel) << c.name;
        EXPECT_EQ(a.kitty, w.kitty) << c.name;
        EXPECT_EQ(a.colourRegisters, w.colourRegisters) << c.name;
        EXPECT_EQ(a.sixelWidth, w.sixelWidth) << c.name;
        EXPECT_EQ(a.sixelHeight, w.sixelHeight) << c.name;
        EXPECT_EQ(a.windowWidth, w.windowWidth) << c.name;
        EXPECT_EQ(a.windowHeight, w.windowHeight) << c.name;
        EXPECT_EQ(a.cellWidth, w.cellWidth) << c.name;
        EXPECT_EQ(a.cellHeight, w.cellHeight) << c.name;
        EXPECT_EQ(a.pixelMouse, w.pixelMouse) << c.name;
        EXPECT_EQ(a.name, w.name) << c.name;
    }
}

} // namespace

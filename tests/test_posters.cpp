// Posters: the current view drawn k times wider and taller, band by band into a palette PNG,
// against the plain loop at that size; bands that split a run of the renderer's proofs; and the
// command line that writes one, with its errors.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>
#include <zlib.h>

#include "support.h"
#include "../src/display/palette.h"
#include "../src/explorer/poster.h"

namespace {

struct PosterCase {
    const char *name;
    planeRect view;
    int width, height, colours;
};

// The chunks of a PNG file whose CRC-32 is wrong (libpng overlooks IEND's), or "" when none is.
std::string badChunks(const std::string &bytes) {
    std::string bad;
    const auto big32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    for (size_t at = 8; at + 12 <= bytes.size(); at += 12 + big32(at)) {
        const size_t length = big32(at);
        if (at + 12 + length > bytes.size()) return bad + " (cut short)";
        const auto *data = reinterpret_cast<const Bytef *>(bytes.data() + at + 4);
        if (crc32_z(0, data, 4 + length) != big32(at + 8 + length)) bad += bytes.substr(at + 4, 4);
    }
    return bad;
}

// The plain loop's picture of the view at the poster's size, and the poster as written, decoded.
void expectPosterExact(const PosterCase &c) {
    const Picture expected = render(c.view, c.width, c.height, c.colours);
    TempDir dir;
    std::string why;
    ASSERT_TRUE(savePoster(dir.file("poster.png"), c.width, c.height, nullptr, why)) << why;
    const Png png = readPng(dir.file("poster.png"));
    ASSERT_TRUE(png.ok) << c.name;
    const bool indexed = c.colours <= 256;
    EXPECT_EQ(png.colourType, indexed ? 3 : 0) << c.name; // palette, or greyscale
    EXPECT_EQ(png.bitDepth, indexed ? 8 : 16) << c.name;
    std::vector<uint8_t> palette;
    for (int k = 0; indexed && k < c.colours; ++k) {
        const Rgb rgb = displayColour(k, c.colours);
        palette.insert(palette.end(), {rgb.r, rgb.g, rgb.b});
    }
    EXPECT_EQ(png.palette, palette) << c.name;
    EXPECT_EQ(badChunks(slurp(dir.file("poster.png"))), "") << c.name;
    EXPECT_EQ(firstDifference(expected, png.picture), "") << c.name;
}

TEST(Posters, EveryPixelIsThePlainLoopsAtThePostersSize) {
    const PosterCase cases[] = {
        {"the start view, twice the screen", startView(), 2048, 1536, 256},
        {"Seahorse Valley, on the boundary", {-0.7652f, 0.0888f, -0.7252f, 0.1188f}, 640, 480, 256},
        {"a minibrot's cardioid, a proved interior",
         {-1.7690f, -0.0100f, -1.7490f, 0.0100f},
         800,
         600,
         256},
        {"a small poster of 16 colours", startView(), 64, 48, 16},
        {"a small poster of 1024 colours, in 16-bit greyscale", startView(), 64, 48, 1024},
    };
    for (const PosterCase &c : cases) expectPosterExact(c);
}

TEST(Posters, ABandThatSplitsARunOfProvedRowsCountsExactly) {
    // Rows deep inside the main cardioid, proved a run of 64 at a time: bands that start and end
    // inside such runs.
    const planeRect inside = {-0.40f, -0.15f, -0.20f, 0.0f};
    const int width = 64, height = 48 * 4;
    const Picture expected = render(inside, width, height, 256);
    ASSERT_EQ(std::count(expected.pixels.begin(), expected.pixels.end(), 255),
              long(expected.pixels.size())); // all of it inside
    for (const auto &[y0, rows] : {std::pair{37, 50}, {1, 63}, {64, 1}, {100, 92}}) {
        std::vector<uint16_t> band(size_t(width) * size_t(rows));
        posterRows(width, height, y0, rows, band.data());
        Picture want{width, rows, {}};
        want.pixels.assign(expected.pixels.begin() + long(y0) * width,
                           expected.pixels.begin() + long(y0 + rows) * width);
        EXPECT_EQ(firstDifference(want, Picture{width, rows, band}), "")
            << "rows " << y0 << " to " << y0 + rows - 1;
    }
}

} // namespace

namespace {

// A zoom of the start view, then Esc: the view the poster is of.
const std::string zoomThenEsc = zoomKeys(472, 354, 552, 414) + keyBytes::esc;

// The names in a run's directory besides its keys, output and error.
std::vector<std::string> leftIn(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "keys" && name != "out" && name != "err") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PosterCommand, APosterAtTheScreensSizeIsTheScreenTheKeysEndAt) {
    // The keys from a file, and from standard input; no driver of the tests' own, so the one
    // installed beside mandex names the window, which a poster's run never opens.
    for (const char *keys : {"keys", "-"}) {
        RunOptions o;
        o.keys = zoomThenEsc;
        o.args = {"--poster", "1024x768", "--keys", keys, "poster.png"};
        if (std::string(keys) == "keys") o.input = "/dev/null";
        MandexProcess mandex(o);
        RunResult run;
        ASSERT_TRUE(mandex.finish(run));
        EXPECT_EQ(run.status, 0) << keys << ": " << run.err;
        ASSERT_TRUE(run.dumped) << keys;
        const Png poster = readPng(mandex.dir.file("poster.png"));
        ASSERT_TRUE(poster.ok) << keys;
        EXPECT_EQ(poster.palette, run.dump.palette) << keys;
        EXPECT_EQ(firstDifference(run.dump.picture, poster.picture), "") << keys;
    }
}

TEST(PosterCommand, ABadSizeOrPathIsOneLineAndStatusTwoWithNothingWritten) {
    const struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{"--poster", "4096x3000", "p.png"}, "bad poster size '4096x3000': a poster is 4 : 3"},
        {{"--poster", "65536x49152", "p.png"}, "bad poster size '65536x49152'"},
        {{"--poster", "0x0", "p.png"}, "bad poster size '0x0'"},
        {{"--poster", "4096", "p.png"}, "bad poster size '4096'"},
        {{"--poster", "4096x3072"}, "a poster needs its size and its file"},
        {{"--poster", "4096x3072", "none/p.png"}, "'none/p.png': No such file or directory"},
        {{"--poster", "4096x3072", "."}, "'.': Is a directory"},
        {{"--poster", "4096x3072", "--keys", "none", "p.png"}, "keys from 'none': No such file"},
        {{"--poster", "4096x3072", "--keys", ".", "p.png"}, "keys from '.': Is a directory"},
        {{"--colour", "p.png"}, "unknown option '--colour'"},
    };
    for (const auto &c : cases) {
        RunOptions o;
        o.keys = keyBytes::esc;
        o.args = c.args;
        MandexProcess mandex(o);
        RunResult run;
        ASSERT_TRUE(mandex.finish(run));
        EXPECT_EQ(run.status, 2) << c.said;
        EXPECT_EQ(run.err.find("mandex: "), 0u) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(run.dumped) << c.said; // refused before the screen
        EXPECT_EQ(leftIn(mandex.dir.path), std::vector<std::string>{}) << c.said;
    }
}

TEST(PosterCommand, AnInterruptWhileAPosterIsDrawnLeavesNothing) {
    RunOptions o;
    o.keys = zoomKeys(477, 410, 497, 425) + keyBytes::esc; // Seahorse Valley: seconds of work
    o.args = {"--poster", "32768x24576", "poster.png"};
    MandexProcess mandex(o);
    ASSERT_GT(mandex.pid, 0);
    // Once it has drawn for a while (the screen takes a few milliseconds), it is on the poster.
    eventually([&] { return !mandex.running() || processCpuSeconds(mandex.pid) >= 0.5; });
    ASSERT_TRUE(mandex.running());
    kill(mandex.pid, SIGINT);
    RunResult run;
    ASSERT_TRUE(mandex.finish(run));
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(leftIn(mandex.dir.path), std::vector<std::string>{"dump.png"});
}

} // namespace

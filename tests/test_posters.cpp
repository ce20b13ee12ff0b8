// Posters: the current view drawn k times wider and taller, band by band into a palette PNG,
// against the plain loop at that size; bands that split a run of the renderer's proofs; and the
// command line that writes one, with its errors.
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

#include "support.h"
#include "../src/display/palette.h"
#include "../src/explorer/poster.h"

namespace {

struct PosterCase {
    const char *name;
    planeRect view;
    int width, height, colours;
};

// The plain loop's picture of the view at the poster's size, and the poster as written, decoded.
void expectPosterExact(const PosterCase &c) {
    const Picture expected = render(c.view, c.width, c.height, c.colours);
    TempDir dir;
    std::string why;
    ASSERT_TRUE(savePoster(dir.file("poster.png"), c.width, c.height, nullptr, why)) << why;
    const Png png = readPng(dir.file("poster.png"));
    ASSERT_TRUE(png.ok) << c.name;
    EXPECT_EQ(png.colourType, 3) << c.name; // palette
    EXPECT_EQ(png.bitDepth, 8) << c.name;
    std::vector<uint8_t> palette;
    for (int k = 0; k < c.colours; ++k) {
        const Rgb rgb = displayColour(k, c.colours);
        palette.insert(palette.end(), {rgb.r, rgb.g, rgb.b});
    }
    EXPECT_EQ(png.palette, palette) << c.name;
    EXPECT_EQ(firstDifference(expected, png.picture), "") << c.name;
}

TEST(Posters, EveryPixelIsThePlainLoopsAtThePostersSize) {
    const PosterCase cases[] = {
        {"the start view, twice the screen", startView(), 2048, 1536, 256},
        {"Seahorse Valley, on the boundary", {-0.7652f, 0.0888f, -0.7252f, 0.1188f}, 640, 480, 256},
        {"a minibrot's cardioid, a proved interior", {-1.7690f, -0.0100f, -1.7490f, 0.0100f}, 800,
         600, 256},
        {"a small poster of 16 colours", startView(), 64, 48, 16},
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

// The escape-time renderer: counts, colours and the plane values of the start view, to the bit.
#include <gtest/gtest.h>

#include "support.h"
#include "../src/explorer/fractal.h"
#include "../src/render/bits.h"
#include "../src/render/render.h"

namespace {

uint32_t bits(float f) { return bitCast<uint32_t>(f); }

struct PointCase {
    float p, q;
    int colour; // with mc = 255: the count n - 1
};

TEST(Renderer, KnownPointsGiveTheirCounts) {
    mc = 255;
    const float corner = bitCast<float>(0xC0155555u);
    const PointCase cases[] =
        {
            {2, 0, 2},    {1, 0, 3},    {0.5f, 0, 5}, {corner, -1.25f, 2},
            {-2, 0, 255}, {-1, 0, 255}, {0, 1, 255},  {0.25f, 0, 255},
            {0, 0, 255},  {10, 0, 0},   {6, 8, 0}, // r is exactly 100 at once: the test is r >= 100
        };
    for (const PointCase &c : cases)
        EXPECT_EQ(fractalColor(0, 0, c.p, c.q), c.colour) << "p " << c.p << " q " << c.q;
}

TEST(Renderer, ColourIsCountScaledToLargestIndexTruncated) {
    // (n - 1) / 255 * mc in extended arithmetic always equals the integer quotient.
    for (int m = 0; m <= 32767; m += (m < 300 ? 1 : 97)) {
        mc = int16_t(m);
        for (int n = 1; n <= 256; ++n) {
            const Extended v = Extended(n - 1) / Extended(255) * Extended(m);
            ASSERT_EQ(int(v), (n - 1) * m / 255) << "n " << n << " mc " << m;
        }
    }
    mc = 15; // 16 colours: 0 up to n = 17, 15 only for points that never escape
    EXPECT_EQ(fractalColor(0, 0, 0, 0), 15);
    EXPECT_EQ(fractalColor(0, 0, 0.5f, 0), 0); // n = 6
    EXPECT_EQ(fractalColor(0, 0, 2, 0), 0);    // n = 3
    mc = 255;
}

TEST(Renderer, StartViewStepsAndEdgesToTheBit) {
    const planeRect v = startView();
    const float dpStart = planeStep(v.pmin, v.pmax, 1023), dqStart = planeStep(v.qmin, v.qmax, 767);
    EXPECT_EQ(bits(dpStart), 0x3B558AB8u); // 0.0032583904
    EXPECT_EQ(bits(dqStart), 0x3B559C8Au); // 0.0032594525
    EXPECT_EQ(bits(planeCoord(0, dpStart, v.pmin)), 0xC0155555u);
    EXPECT_EQ(bits(planeCoord(1, dpStart, v.pmin)), 0xC0151FF2u);
    EXPECT_EQ(bits(planeCoord(1023, dpStart, v.pmin)), 0x3F800001u); // 1.0000001
    EXPECT_EQ(bits(planeCoord(0, dqStart, v.qmin)), 0xBFA00000u);
    EXPECT_EQ(bits(planeCoord(767, dqStart, v.qmin)), 0x3FA00001u); // 1.2500001
}

TEST(Renderer, ZeroWidthOrHeightRepeatsColumnsOrRows) {
    const float p = -0.75f, q = 0.1f;
    Picture flatP = render({p, -1, p, 1}, 12, 30, 256);
    Picture flatQ = render({-2, q, 1, q}, 30, 12, 256);
    for (int y = 0; y < 30; ++y)
        for (int x = 1; x < 12; ++x) ASSERT_EQ(flatP.at(x, y), flatP.at(0, y));
    for (int y = 1; y < 12; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(flatQ.at(x, y), flatQ.at(x, 0));
}

TEST(Renderer, FractalPaintsEachPixelWithItsColumnAndRow) {
    // Each pixel is fractalColor of its column's p and row's q, the screen not cleared first.
    const planeRect v = startView();
    Picture pic = render(v, 40, 30, 16, true);
    const float sp = planeStep(v.pmin, v.pmax, 39), sq = planeStep(v.qmin, v.qmax, 29);
    mc = 15;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pic.at(x, y), fractalColor(0, 0, planeCoord(int16_t(x), sp, v.pmin),
                                                 planeCoord(int16_t(y), sq, v.qmin)));
}

} // namespace

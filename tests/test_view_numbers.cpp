// The view's numbers as the window's title writes them: digit for digit what the page writes
// beside its canvas for the same edges (each row's text is the page's, from Chromium's V8).
#include <gtest/gtest.h>

#include "../src/display/view_numbers.h"

TEST(ViewNumbers, AreWrittenAsThePageWritesThem) {
    struct Case {
        const char *what;
        PlaneEdges edges;
        const char *text;
    } cases[] = {
        {"View", {-2.3333333f, -1.25f, 1.0f, 1.25f},
         "View ×1 · p −2.3333 to 1 · q −1.25 to 1.25"},
        {"Selection", {-0.75f, 0.1f, -0.5f, 0.3f},
         "Selection ×13.3 · p −0.75 to −0.5 · q 0.1 to 0.3"},
        {"View", {-0.743643887f, 0.131825904f, -0.743643f, 0.1318265f}, // nine digits at most
         "View ×3,730,000 · p −0.74364388 to −0.743642986 · q 0.131825909 to 0.131826505"},
        {"View", {1e-7f, -3.0e-8f, 1.5e-7f, 2.5e-8f}, // the page's one minus sign a number
         "View ×66,700,000 · p 1.00000001e−7 to 1.50000005e−7 · q −2.99999989e-8 to 2.50000003e−8"},
        {"View", {1e-30f, -1e-30f, 3e-30f, 1e-30f}, // every digit of a magnification past 1e21
         "View ×1,670,000,000,000,000,000,000,000,000,000 · p 1e−30 to 3.00000001e−30 · q −1e-30 "
         "to 1e−30"},
        {"View", {0.5f, 0.25f, 0.5f, 0.25f}, "View ×∞ · p 0.5 to 0.5 · q 0.25 to 0.25"}, // a pixel
        {"View", {-1.03125f, 0.0f, -0.03125f, 0.75f}, // a tie rounds away from zero
         "View ×3.33 · p −1.0313 to −0.03125 · q 0 to 0.75"},
        {"View", {-2.0f, -1.0f, 1.5f, 1.0f}, "View ×0.95 · p −2 to 1.5 · q −1 to 1"},
    };
    for (const Case &c : cases) EXPECT_EQ(viewNumbers(c.what, c.edges), c.text) << c.text;
}

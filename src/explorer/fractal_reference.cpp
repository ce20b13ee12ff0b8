// The escape-time renderer in its plain form: each pixel alone, each float expression evaluated
// with a 64-bit significand (Extended) and rounded to float when stored.
#include "fractal.h"
#include "globals.h"
#include "../display/graph.h"
#include "../render/render.h"

int fractalColor(float x0, float y0, float p, float q) {
    const int16_t c = iterationLimit;
    const float m = escapeThreshold; // on |z|^2
    float x = x0, y = y0, xt, yt, r;
    int16_t n = 0;
    do {
        xt = x;
        yt = y;
        x = stepX(xt, yt, p);
        y = stepY(xt, yt, q);
        r = stepR(x, y);
        n++;
    } while (n < c && r < m);
    return int(Extended(n - 1) / Extended(c - 1) * Extended(mc));
}

void fractalReference() {
    for (int16_t x = 0; x <= mx; x++)
        for (int16_t y = 0; y <= my; y++) {
            float p = planeCoord(x, dp, pmin);
            float q = planeCoord(y, dq, qmin);
            graphSys->_putPixel(x, y, uint16_t(fractalColor(0, 0, p, q)));
        }
}

// The escape-time renderer in its plain form: each pixel alone, each float expression evaluated in
// long double (a 64-bit significand, as the x87 computed it) and rounded to float when stored.
#include "fractal.h"
#include "../display/graph.h"
#include "../explorer/globals.h"

int fractalColor(float x0, float y0, float p, float q) {
    using L = long double;
    const int16_t c = 256;  // iteration limit
    const float m = 100.0f; // escape threshold on |z|^2
    float x = x0, y = y0, xt, yt, r;
    int16_t n = 0;
    do {
        xt = x;
        yt = y;
        x = float(L(xt) * L(xt) - L(yt) * L(yt) + L(p));
        y = float(L(2.0) * L(xt) * L(yt) + L(q));
        r = float(L(x) * L(x) + L(y) * L(y));
        n++;
    } while (n < c && r < m);
    return int(L(n - 1) / L(c - 1) * L(mc));
}

void fractalReference() {
    for (int16_t x = 0; x <= mx; x++)
        for (int16_t y = 0; y <= my; y++) {
            float p = planeCoord(x, dp, pmin);
            float q = planeCoord(y, dq, qmin);
            graphSys->_putPixel(x, y, uint16_t(fractalColor(0, 0, p, q)));
        }
}

void fractal() { fractalReference(); }

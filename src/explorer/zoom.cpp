// Zoom selection: two corners picked with a blinking one-pixel cursor become the new view.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "globals.h"
#include "../display/graph.h"
#include "../display/key_codes.h"
#include "../display/keyboard.h"
#include "../render/render.h"

void newCoor() {
    pOnScreen a, b; // first and second corner
    uint16_t c;     // the first corner's true colour, while it blinks
    int16_t x0, y0, x1, y1;

    if (posp >= historySize) {
        // The refusal reads a key with the picture still up; an extended key's scan code is
        // then the second key, as with the DOS keyboard.
        int key = readKey();
        graphSys->_deInitGraphics();
        if (key == keyEsc) std::exit(0);
        printText("Too many zooms!\n");
        std::fflush(stdout);
        readKey();
        std::exit(1);
    }
    a.x = int16_t((mx + 1) / 2);
    a.y = int16_t((my + 1) / 2);
    a = chPoint(a, 0, a);
    c = graphSys->_getPixel(a.x, a.y);
    b = chPoint(a, 1, a);
    graphSys->_putPixel(a.x, a.y, c);

    x0 = std::min(a.x, b.x);
    y0 = std::min(a.y, b.y);
    x1 = std::max(a.x, b.x);
    y1 = std::max(a.y, b.y);
    poss[posp] = {pmin, qmin, pmax, qmax};
    pmin = planeCoord(x0, dp, poss[posp].pmin);
    qmin = planeCoord(y0, dq, poss[posp].qmin);
    pmax = planeCoord(x1, dp, poss[posp].pmin);
    qmax = planeCoord(y1, dq, poss[posp].qmin);
    posp++;
}

pOnScreen chPoint(pOnScreen r, int is, pOnScreen a) {
    uint16_t c = 0; // blink colour; carries on from one cursor position to the next
    uint16_t oc;    // the colour under the cursor
    int key;
    bool i = false; // done

    while (!i) {
        oc = graphSys->_getPixel(r.x, r.y);
        // No pause: the cursor cycles through the colours as fast as pixels can be written.
        while (!keyWaiting()) {
            c = uint16_t((c + 1) % (graphSys->maxColour + 1));
            graphSys->_putPixel(r.x, r.y, c);
            if (is) graphSys->_putPixel(a.x, a.y, c);
        }
        graphSys->_putPixel(r.x, r.y, oc);
        key = readKey();
        switch (key) {
        case keySpace: i = true; break;
        case keyEsc: graphSys->_deInitGraphics(); std::exit(0);
        case keyExtended:
            switch (readKey()) {
            case scanUp:
                if (r.y > 0) r.y--;
                break; // Up
            case scanDown:
                if (r.y < my) r.y++;
                break; // Down
            case scanLeft:
                if (r.x > 0) r.x--;
                break; // Left
            case scanRight:
                if (r.x < mx) r.x++;
                break; // Right
            default: break;
            }
            break;
        // Ten-pixel moves are all or nothing at the edges.
        case keyUp10:
            if (r.y >= 10) r.y = int16_t(r.y - 10);
            break;
        case keyDown10:
            if (r.y <= my - 10) r.y = int16_t(r.y + 10);
            break;
        case keyLeft10:
            if (r.x >= 10) r.x = int16_t(r.x - 10);
            break;
        case keyRight10:
            if (r.x <= mx - 10) r.x = int16_t(r.x + 10);
            break;
        default: break;
        }
    }
    return r;
}

// mandex: explores the Mandelbrot set. Draws the view, reads a key, acts on it, for ever; the
// process ends by exit (Esc, a full history, or a display that cannot be opened).
#include <cstdio>
#include <cstdlib>

#include "fractal.h"
#include "globals.h"
#include "../display/graph.h"
#include "../display/key_codes.h"
#include "../display/keyboard.h"
#include "../render/render.h"

void graphInit() {
    if (loadGraphDriver("1024x768.drv") != 0) {
        printText("Error loading driver!\n");
        printText("Press any key to halt:");
        std::fflush(stdout);
        readKey();
        std::exit(1);
    }
    graphSys->_initGraphics();
    mx = graphSys->outMaxX;
    my = graphSys->outMaxY;
    mc = int16_t(graphSys->maxColour);
}

int main(int argc, char **argv) {
    commandLine(argc, argv);
    graphInit();
    setStartView();
    for (;;) {
        // Column 0 shows pmin exactly, column mx shows pmax up to rounding.
        dp = planeStep(pmin, pmax, mx);
        dq = planeStep(qmin, qmax, my);
        fractal();
        int key = readKey();
        if (key == keyExtended) readKey(); // an extended key: its scan code is not used here
        if (key == keyEsc) {
            graphSys->_deInitGraphics();
            std::exit(0);
        } else if (key == keyMinus && posp > 0) {
            posp--;
            pmin = poss[posp].pmin;
            qmin = poss[posp].qmin;
            pmax = poss[posp].pmax;
            qmax = poss[posp].qmax;
        } else if (key == keyStar) {
            setStartView();
            posp = 0;
        } else {
            newCoor();
        }
    }
}

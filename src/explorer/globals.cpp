// Definitions of the explorer's global state, and the start view it begins from.
#include "globals.h"

float pmin, qmin, pmax, qmax;
float dp, dq;
int16_t mx, my, mc;
planeRect poss[historySize];
int16_t posp = 0;

// -2.3333333 .. 1.0 by -1.25 .. 1.25, a 4 : 3 rectangle; the literals are the exact floats (bit
// patterns 0xC0155555, 0xBFA00000, 0x3F800000, 0x3FA00000).
void setStartView() {
    pmin = -0x1.2aaaaap+1f;
    qmin = -0x1.4p+0f;
    pmax = 0x1p+0f;
    qmax = 0x1.4p+0f;
}

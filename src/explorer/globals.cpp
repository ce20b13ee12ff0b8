// Definitions of the explorer's global state, and the start view it begins from.
#include "globals.h"

#include "../render/bits.h"

float pmin, qmin, pmax, qmax;
float dp, dq;
int16_t mx, my, mc;
planeRect poss[32];
int16_t posp = 0;

// Given by bit pattern: -2.3333333 .. 1.0 by -1.25 .. 1.25, a 4 : 3 rectangle.
void setStartView() {
    pmin = bitCast<float>(0xC0155555u);
    qmin = bitCast<float>(0xBFA00000u);
    pmax = bitCast<float>(0x3F800000u);
    qmax = bitCast<float>(0x3FA00000u);
}

// Definitions of the explorer's global state.
#include "globals.h"

float pmin, qmin, pmax, qmax;
float dp, dq;
int16_t mx, my, mc;
planeRect poss[32];
int16_t posp = 0;

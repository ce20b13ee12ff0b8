// Definitions of the explorer's global state.
#include <limits>

#include "globals.h"

// Plane values are floats whose expressions are evaluated with a 64-bit significand; on x86-64
// that is long double, the x87 extended format.
static_assert(std::numeric_limits<long double>::digits == 64,
              "mandex needs a long double with a 64-bit significand (x87 extended, as on x86-64) "
              "to reproduce the DOS program's arithmetic; build it for x86-64");

float pmin, qmin, pmax, qmax;
float dp, dq;
int16_t mx, my, mc;
planeRect poss[32];
int16_t posp = 0;

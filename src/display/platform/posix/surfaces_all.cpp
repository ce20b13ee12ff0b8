// The surfaces of the mandex executable: a real window and the off-screen buffer.
#include "../../surface.h"

extern const Surface offscreenSurface;
extern const Surface windowSurface;

const Surface *const kitSurfaces[] = {&windowSurface, &offscreenSurface};
const int kitSurfaceCount = 2;

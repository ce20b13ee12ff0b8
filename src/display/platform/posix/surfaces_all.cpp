// The surfaces of the mandex executable: a real window, the terminal and the off-screen buffer.
#include "../../surface.h"

extern const Surface offscreenSurface;
extern const Surface windowSurface;
extern const Surface terminalSurface;

const Surface *const kitSurfaces[] = {&windowSurface, &terminalSurface, &offscreenSurface};
const int kitSurfaceCount = 3;

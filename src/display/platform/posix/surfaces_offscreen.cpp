// The surfaces of a build without a window system: the tests link this one.
#include "../../surface.h"

extern const Surface offscreenSurface;

const Surface *const kitSurfaces[] = {&offscreenSurface};
const int kitSurfaceCount = 1;

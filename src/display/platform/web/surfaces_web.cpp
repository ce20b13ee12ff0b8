// The surfaces of the web build: the page's canvas.
#include "../../surface.h"

extern const Surface canvasSurface;

const Surface *const kitSurfaces[] = {&canvasSurface};
const int kitSurfaceCount = 1;

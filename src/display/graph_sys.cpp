// The program's driver table. Null until a driver is loaded; loaded_driver.cpp then points it at a
// copy of the loaded surface's table whose _getPixel is watched (the kit learns where the cursor
// stands from it). The renderer's tests point it at a screen of their own.
#include "graph.h"

GraphDrv *graphSys = nullptr;

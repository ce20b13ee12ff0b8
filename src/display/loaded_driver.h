// What is loaded: the driver's mode (driver_mode.h), the surface chosen for it, and the table
// graphSys points at, a copy of the surface's whose _getPixel the kit watches.
#pragma once

#include <string>

#include "driver_mode.h"

struct Surface;

// The loaded driver's surface; null before a driver is loaded.
extern const Surface *kitSurface;

// Makes `surface`, in `mode`, the loaded driver: kitMode and kitSurface say so, and graphSys points
// at a copy of its table with the mode's fields filled in and its _getPixel watched, since the
// program reads a pixel only under its blinking cursor (noteGetPixel, pointer.h). `surface` must
// outlive the binding.
void bindSurface(const Surface &surface, const DriverMode &mode);

// Why the last loadGraphDriver failed, as the line it wrote on standard error says (empty while
// none has): for a message window, where standard error is seen by nobody.
const std::string &driverFailure();

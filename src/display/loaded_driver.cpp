// The loaded driver: loadGraphDriver finds and reads a driver file (driver_file.cpp), takes the
// first surface it names that can be used now, and binds it, which graphSys then reaches.
#include <cstdio>
#include <string>

#include "driver_file.h"
#include "graph.h"
#include "key_choice.h"
#include "loaded_driver.h"
#include "pointer.h"
#include "printable.h"
#include "signals.h"
#include "surface.h"

DriverMode kitMode;
const Surface *kitSurface = nullptr;

static GraphDrv loadedTable; // the table graphSys points at once a driver is loaded
static uint16_t (*surfaceGetPixel)(int16_t, int16_t); // the bound surface's own _getPixel

// The program reads a pixel only under its cursor: the kit notes where (pointer.h).
static uint16_t watchedGetPixel(int16_t x, int16_t y) {
    noteGetPixel(x, y);
    return surfaceGetPixel(x, y);
}

void bindSurface(const Surface &surface, const DriverMode &mode) {
    kitMode = mode;
    loadedTable = surface.table;
    surfaceGetPixel = loadedTable._getPixel;
    loadedTable._getPixel = watchedGetPixel;
    loadedTable.outMaxX = int16_t(mode.width - 1);
    loadedTable.outMaxY = int16_t(mode.height - 1);
    loadedTable.maxColour = uint16_t(mode.colours - 1);
    kitSurface = &surface;
    useSurfaceKeys(surface.keys);
    graphSys = &loadedTable;
}

static std::string failure; // why the last load failed, for driverFailure
static bool offScreenOnly;  // drawOffScreen's

void drawOffScreen() { offScreenOnly = true; }

static void complain(const std::string &what) {
    std::fprintf(stderr, "mandex: %s\n", what.c_str());
    failure = what;
}

const std::string &driverFailure() { return failure; }

// The first surface `mode` names that this build has and whose probe passes now; else null, and
// every surface's reason in `reasons`.
static const Surface *usableSurface(const DriverMode &mode, std::string &reasons) {
    kitMode = mode; // a surface's probe may look at the mode
    for (const std::string &wanted : mode.surfaces) {
        const Surface *named = nullptr;
        for (int i = 0; i < kitSurfaceCount; ++i)
            if (wanted == kitSurfaces[i]->name) named = kitSurfaces[i];
        std::string why;
        if (!named)
            why = "this build has no '" + wanted + "' surface, only " + surfaceNameList();
        else if (!named->probe || named->probe(why)) // its library's words may quote names
            return named;
        if (mode.surfaces.size() > 1) why = wanted + ": " + why;
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    return nullptr;
}

int loadGraphDriver(const char *name) {
    catchEndingSignals();
    std::string looked;
    const std::string path = findDriverFile(name, looked);
    if (path.empty()) {
        complain("driver file '" + printable(name) + "' not found (looked for " + looked + ")");
        return 1;
    }
    std::string text, why;
    DriverMode mode;
    if (!readDriverFile(path, text, why) || !parseDriverFile(text, mode, why)) {
        complain("driver file '" + printable(path) + "': " + why);
        return 1;
    }
    if (offScreenOnly) mode.surfaces = {"offscreen"};
    std::string reasons;
    const Surface *surface = usableSurface(mode, reasons);
    if (!surface) {
        const std::string offscreen = offscreenDriverFolder(name);
        if (!offscreen.empty()) reasons += "; or draw off screen with GRAPHDRIVERS=" + offscreen;
        complain("driver file '" + printable(path) + "': " + printable(reasons));
        return 1;
    }
    bindSurface(*surface, mode);
    return 0;
}

// Inside the graphics kit: the parsed driver mode, the surface tables and the framebuffer that
// every surface draws into. Only src/display/ includes this.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "graph.h"

// What a driver file describes.
struct DriverMode {
    std::string surface; // "window" or "offscreen"
    int width = 0;       // 2..8192
    int height = 0;      // 2..8192
    int colours = 0;     // 2..32768
};

// A surface is built into the kit; a driver file only picks one by name and gives it a mode.
struct Surface {
    const char *name;
    bool (*probe)(std::string &why); // can it be used now (a window needs a display)? null: always
    GraphDrv table;                  // its operations; the mode's fields are filled in on load
};

// The surfaces this build has (the test build has no window), in surfaces_*.cpp.
extern const Surface *const kitSurfaces[];
extern const int kitSurfaceCount;

// The mode of the loaded driver.
extern DriverMode kitMode;

// The screen, one colour index a pixel, row after row; valid between enter and leave.
extern uint16_t *kitPixels;

// Allocates the screen for kitMode, all pixels colour 0.
void enterScreen();
// Writes $GRAPHDUMP if set, then frees the screen. Safe to call when not entered.
void leaveScreen();

// Parses a driver file's text; on failure says why (with the line number where there is one).
bool parseDriverFile(const std::string &text, DriverMode &mode, std::string &why);

// The places loadGraphDriver looks for `name`, in order: as given, in `graphDrivers` (may be null
// or empty: skipped), in `exeDir` and in its installed share directory (skipped when empty).
std::vector<std::string> driverCandidates(const std::string &name, const char *graphDrivers,
                                          const std::string &exeDir);

// SIGINT, SIGTERM and SIGHUP, in signals.cpp. catchEndingSignals starts catching them (first thing
// when a driver is loaded, before any thread starts); once one is caught, kitCaughtSignal holds it
// and kitSignalWakeFd is readable, and the next kit call ends the process by way of
// endOnCaughtSignal: graphics mode left, terminal restored, the signal raised again.
void catchEndingSignals();
extern std::atomic<int> kitCaughtSignal;
extern int kitSignalWakeFd;
[[noreturn]] void endOnCaughtSignal();
// A surface that blocks somewhere of its own gives a way to wake it, called from another thread.
void setSignalWaker(void (*wake)());

// The window build's way to show texts that nobody would see on standard output: true once the
// message window has been answered; null without a window system.
extern bool (*showUnseenText)(const std::string &text);

// Called at each write and key test: one load when no signal has come.
inline void checkCaughtSignal() {
    if (kitCaughtSignal.load(std::memory_order_relaxed)) endOnCaughtSignal();
}

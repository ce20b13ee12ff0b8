// Driver files, inside the kit: the mode one describes, how its text is read and where a name is
// looked for. loadGraphDriver (graph.h) puts these together.
#pragma once

#include <string>
#include <vector>

// What a driver file describes.
struct DriverMode {
    // Names from surfaceNames (surface.h), in order of preference: the first that can be used
    // now is (a window where there is a display, else the terminal, say).
    std::vector<std::string> surfaces;
    int width = 0;   // 2..8192
    int height = 0;  // 2..8192
    int colours = 0; // 2..32768
};

// The mode of the loaded driver.
extern DriverMode kitMode;

// Parses a driver file's text; on failure says why (with the line number where there is one).
bool parseDriverFile(const std::string &text, DriverMode &mode, std::string &why);

// The places loadGraphDriver looks for `name`, in order: as given, in `graphDrivers` (may be null
// or empty: skipped), in `exeDir` and in its installed share directory (skipped when empty).
std::vector<std::string> driverCandidates(const std::string &name, const char *graphDrivers,
                                          const std::string &exeDir);

// Why the last loadGraphDriver failed, as the line it wrote on standard error says (empty while
// none has): for a message window, where standard error is seen by nobody.
const std::string &driverFailure();

// Driver files, inside the kit: where a name is looked for and how its text is read, as data only
// (never as a path, command or library). loaded_driver.cpp loads what they describe.
#pragma once

#include <string>
#include <vector>

#include "driver_mode.h"

// Parses a driver file's text; on failure says why (with the line number where there is one).
bool parseDriverFile(const std::string &text, DriverMode &mode, std::string &why);

// The places loadGraphDriver looks for `name`, in order: as given, in `graphDrivers` (may be null
// or empty: skipped), in `exeDir` and in its installed share directory (skipped when empty).
std::vector<std::string> driverCandidates(const std::string &name, const char *graphDrivers,
                                          const std::string &exeDir);

// The first of the places to look for `name` (from $GRAPHDRIVERS and the executable's directory)
// where something is; empty if there is none, and then `looked` lists them all, printable.
std::string findDriverFile(const char *name, std::string &looked);

// The text of the driver file at `path`: a regular file of at most 4 KiB; else false, and why.
bool readDriverFile(const std::string &path, std::string &text, std::string &why);

// Where a driver file of `name` for the off-screen surface is, for a message to point at: the
// folder "offscreen" beside any of the places the name is looked for; empty if none has one.
std::string offscreenDriverFolder(const std::string &name);

// The surfaces this build has, quoted, as a sentence says them: 'a', 'b' and 'c'.
std::string surfaceNameList();

// Saving the screen as a picture of the user's (the window's Print Screen key).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Where pictures go: XDG_PICTURES_DIR from the user's user-dirs.dirs, else ~/Pictures where it
// exists, else the home directory.
std::string picturesDirectory();

// The names of pictures saved now: nameOf(1) is mandex-YYYYMMDD-HHMMSS`tail`.png, nameOf(n) has
// -n after `tail`, for the names that are taken.
std::function<std::string(int)> pictureNames(const std::string &tail);

// Writes the screen (the GRAPHDUMP format, rows `stride` pixels apart) as
// mandex-YYYYMMDD-HHMMSS.png in `dir`, with -2, -3, ... before the extension when that name is
// taken: an existing file is never replaced, and the name holds the whole picture from the moment
// it appears. Returns the path, or "" with `why` filled in.
std::string saveScreenshot(const std::string &dir, const uint16_t *pixels, int width, int height,
                           int stride, int colours, std::string &why);

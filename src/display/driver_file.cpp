// Driver files: finding one and reading it as data (never as a path, command or library).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_file.h"
#include "printable.h"
#include "surface.h"

#ifndef MANDEX_DRIVERS_FROM_BIN
#define MANDEX_DRIVERS_FROM_BIN "../share/mandex/drivers"
#endif

static constexpr long maxDriverFileSize = 4096; // a mode description is a few lines

static std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Decimal digits only, within [lo, hi].
static bool parseNumber(const std::string &s, int lo, int hi, int &out) {
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// A message offers this build's surfaces alone: a name another build has would fail here all
// the same.
std::string surfaceNameList() {
    std::string list;
    for (int i = 0; i < kitSurfaceCount; ++i) {
        if (i > 0) list += i + 1 == kitSurfaceCount ? " and " : ", ";
        list.append("'").append(kitSurfaces[i]->name).append("'");
    }
    return list;
}

// A piece of the file as the message shows it: printable ASCII as it is, other bytes as \xNN
// (so that no control byte reaches the user's terminal), and cut short by what is shown, escapes
// included, so that the reason stays one short line however the piece looks.
static std::string shown(const std::string &s) {
    static constexpr size_t longest = 32;
    std::string out;
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        char piece[5] = {ch, 0};
        if (c < 0x20 || c >= 0x7f || c == '\\') std::snprintf(piece, sizeof piece, "\\x%02x", c);
        if (out.size() + std::strlen(piece) > longest) return out + "...";
        out += piece;
    }
    return out;
}

bool parseDriverFile(const std::string &text, DriverMode &mode, std::string &why) {
    DriverMode m;
    bool seenSurface = false, seenWidth = false, seenHeight = false, seenColours = false;
    // A byte-order mark, which some Windows editors put before UTF-8 text, is not part of it.
    size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (int lineNo = 1; start <= text.size(); ++lineNo) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.find('\0') != std::string::npos) {
            why = "line " + std::to_string(lineNo) + ": not text";
            return false;
        }
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;

        size_t gap = line.find_first_of(" \t");
        std::string key = line.substr(0, gap);
        std::string value = gap == std::string::npos ? "" : trim(line.substr(gap));
        std::string at = "line " + std::to_string(lineNo) + ": ";
        // Only `surface` takes more than one value: names in order of preference.
        if (value.empty() ||
            (key != "surface" && value.find_first_of(" \t") != std::string::npos)) {
            why = at + "expected 'key value'";
            return false;
        }
        bool *seen;
        if (key == "surface")
            seen = &seenSurface;
        else if (key == "width")
            seen = &seenWidth;
        else if (key == "height")
            seen = &seenHeight;
        else if (key == "colours")
            seen = &seenColours;
        else {
            why = at + "unknown key '" + shown(key) + "'";
            return false;
        }
        if (*seen) {
            why = at + "'" + key + "' given twice";
            return false;
        }
        *seen = true;

        bool ok;
        if (key == "surface") {
            ok = true;
            for (size_t b = 0; ok && b < value.size();) {
                const size_t e = std::min(value.find_first_of(" \t", b), value.size());
                const std::string name = value.substr(b, e - b);
                ok = std::find(std::begin(surfaceNames), std::end(surfaceNames), name) !=
                     std::end(surfaceNames);
                if (!ok)
                    why = at + "surface '" + shown(name) +
                          "' is not one of this build's: " + surfaceNameList();
                else if (std::find(m.surfaces.begin(), m.surfaces.end(), name) != m.surfaces.end())
                    ok = false, why = at + "surface '" + shown(name) + "' named twice";
                m.surfaces.push_back(name);
                b = value.find_first_not_of(" \t", e);
            }
        } else if (key == "colours") {
            ok = parseNumber(value, 2, 32768, m.colours);
            if (!ok) why = at + "colours '" + shown(value) + "' is not a number from 2 to 32768";
        } else {
            ok = parseNumber(value, 2, 8192, key == "width" ? m.width : m.height);
            if (!ok) why = at + key + " '" + shown(value) + "' is not a number from 2 to 8192";
        }
        if (!ok) return false;
    }
    const char *missing = !seenSurface   ? "surface"
                          : !seenWidth   ? "width"
                          : !seenHeight  ? "height"
                          : !seenColours ? "colours"
                                         : nullptr;
    if (missing) {
        why = std::string("no '") + missing + "' line";
        return false;
    }
    mode = m;
    return true;
}

static std::string joinPath(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::vector<std::string> driverCandidates(const std::string &name, const char *graphDrivers,
                                          const std::string &exeDir) {
    std::vector<std::string> places{name};
    if (graphDrivers && *graphDrivers) places.push_back(joinPath(graphDrivers, name));
    if (!exeDir.empty()) {
        places.push_back(joinPath(exeDir, name));
        places.push_back(joinPath(joinPath(exeDir, MANDEX_DRIVERS_FROM_BIN), name));
    }
    return places;
}

static std::string executableDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string offscreenDriverFolder(const std::string &name) {
    for (const std::string &place :
         driverCandidates(name, std::getenv("GRAPHDRIVERS"), executableDir())) {
        const size_t slash = place.rfind('/');
        const std::string folder =
            joinPath(slash == std::string::npos ? "." : place.substr(0, slash), "offscreen");
        struct stat st;
        if (stat(joinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return folder;
    }
    return "";
}

// Reads at most maxDriverFileSize bytes; O_NONBLOCK so that a FIFO cannot hang us.
bool readDriverFile(const std::string &path, std::string &text, std::string &why) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_size > maxDriverFileSize)
        why = "larger than 4 KiB";
    else {
        char buf[maxDriverFileSize + 1];
        size_t got = 0;
        ssize_t n;
        while ((n = read(fd, buf + got, sizeof buf - got)) > 0) got += size_t(n);
        if (n < 0)
            why = std::strerror(errno);
        else if (got > size_t(maxDriverFileSize))
            why = "larger than 4 KiB";
        else {
            text.assign(buf, got);
            ok = true;
        }
    }
    close(fd);
    return ok;
}

std::string findDriverFile(const char *name, std::string &looked) {
    struct stat st;
    looked.clear();
    for (const std::string &place :
         driverCandidates(name, std::getenv("GRAPHDRIVERS"), executableDir())) {
        if (stat(place.c_str(), &st) == 0) return place;
        looked += (looked.empty() ? "" : ", ") + printable(place);
    }
    return "";
}

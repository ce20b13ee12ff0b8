// libFuzzer target for driver files: the parser, the places a name is looked for, and loading a
// file by name. Every input either gives a valid mode or fails with one printable line; nothing
// in a file's text becomes part of a path. Build and run: docs/building.md.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "../src/display/driver_file.h"
#include "../src/display/graph.h"
#include "../src/display/surface.h"

namespace {

std::string scratchFile; // where each input is written for the loader to read, by name
int stderrCopy = -1;     // what the loader prints on standard error, caught here

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "driver_fuzz: %s\n", what);
        std::abort();
    }
}

bool printableLine(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7f) return false;
    return !s.empty();
}

// Splits at NUL bytes: up to three fields.
std::vector<std::string> fields(const std::string &s) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '\0' && out.size() < 3)
            out.emplace_back();
        else
            out.back() += c;
    }
    out.resize(3);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A file in memory, named by its descriptor: nothing is left behind in the temporary
    // directory, however the run ends.
    const int scratch = memfd_create("1024x768.drv", 0);
    check(scratch >= 0, "no memfd");
    scratchFile = "/proc/self/fd/" + std::to_string(scratch);
    stderrCopy = memfd_create("stderr", 0);
    check(stderrCopy >= 0, "no memfd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);

    // The parser: a mode within its limits, or one printable line saying why not.
    DriverMode mode;
    std::string why;
    const bool parsed = parseDriverFile(text, mode, why);
    if (parsed) {
        check(!mode.surfaces.empty(), "no surface");
        for (const std::string &name : mode.surfaces)
            check(std::find(std::begin(surfaceNames), std::end(surfaceNames), name) !=
                      std::end(surfaceNames),
                  "surface");
        check(mode.width >= 2 && mode.width <= 8192, "width");
        check(mode.height >= 2 && mode.height <= 8192, "height");
        check(mode.colours >= 2 && mode.colours <= 32768, "colours");
    } else {
        check(printableLine(why) && why.size() < 200, "reason not one short printable line");
    }

    // The loader, given the file by name: loaded exactly when it parses, names the surface this
    // build has, and fits in 4 KiB; otherwise one line on standard error.
    FILE *f = std::fopen(scratchFile.c_str(), "wb");
    check(f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && !std::fclose(f),
          "cannot write the scratch file");
    check(ftruncate(stderrCopy, 0) == 0 && lseek(stderrCopy, 0, SEEK_SET) == 0, "memfd");
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(stderrCopy, 2);
    const int loaded = loadGraphDriver(scratchFile.c_str());
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string said(size_t(lseek(stderrCopy, 0, SEEK_END)), '\0');
    check(pread(stderrCopy, said.data(), said.size(), 0) == ssize_t(said.size()), "memfd read");
    const bool expected =
        parsed &&
        std::find(mode.surfaces.begin(), mode.surfaces.end(), "offscreen") != mode.surfaces.end() &&
        size <= 4096;
    check((loaded == 0) == expected, "loaded when it should not, or not when it should");
    if (loaded == 0) {
        check(said.empty(), "words on standard error for a good file");
        check(graphSys && graphSys->outMaxX == mode.width - 1 &&
                  graphSys->outMaxY == mode.height - 1 && graphSys->maxColour == mode.colours - 1,
              "the table does not hold the file's mode");
    } else {
        check(said.size() > 1 && said.back() == '\n' &&
                  printableLine(said.substr(0, said.size() - 1)),
              "not one printable line on standard error");
    }

    // The places a name is looked for: the name as given, then joined to $GRAPHDRIVERS and to
    // the executable's directory, nothing else.
    const std::vector<std::string> f3 = fields(text);
    const std::vector<std::string> places =
        driverCandidates(f3[0], f3[1].empty() ? nullptr : f3[1].c_str(), f3[2]);
    check(!places.empty() && places[0] == f3[0], "the name as given comes first");
    check(places.size() == 1 + !f3[1].empty() + 2 * !f3[2].empty(), "how many places");
    for (size_t i = 1; i < places.size(); ++i)
        check(places[i].size() >= f3[0].size() &&
                  places[i].compare(places[i].size() - f3[0].size(), f3[0].size(), f3[0]) == 0,
              "a place that does not end in the name");
    return 0;
}

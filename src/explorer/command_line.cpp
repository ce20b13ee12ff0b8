// The command line. Without arguments mandex is the explorer; `--poster WxH [--keys FILE] OUT`
// runs it off screen on the keys of FILE (`-`, or none given: standard input) as a scripted run
// takes them, and when it leaves graphics mode writes the poster of the view it ended at.
// `--help` and `--version` alone print and end, before any driver is loaded.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "globals.h"
#include "poster.h"
#include "view_edges.h"
#include "../display/graph.h"
#include "../display/poster_png.h"
#include "../display/printable.h"

#ifndef MANDEX_VERSION
#define MANDEX_VERSION "unknown"
#endif

namespace {

int posterWidth, posterHeight; // the poster's size
std::string posterPath;        // where it goes
bool showProgress;             // standard error is a terminal: a bar there

// One line on standard error, names from outside with their control bytes escaped (it is shown
// in a terminal), and status 2.
[[noreturn]] void refuse(const std::string &why) {
    std::fprintf(stderr, "mandex: %s\n", printable(why).c_str());
    std::exit(2);
}

constexpr char helpText[] =
    "Usage: mandex [--help | --version]\n"
    "       mandex --poster WxH [--keys FILE] OUT.png\n"
    "\n"
    "Explores the Mandelbrot set: the set drawn over a 1024 x 768, 256-colour screen,\n"
    "exact to the last bit, with a blinking one-pixel cursor to choose the next view.\n"
    "With --poster, the view that the keys of FILE (standard input without it) lead\n"
    "to is drawn off screen at W x H (4 : 3, up to 32768 x 24576) into OUT.png.\n"
    "\n"
    "Keys:\n"
    "  Esc                  quit\n"
    "  -                    back to the previous view\n"
    "  *                    back to the start view, the history forgotten\n"
    "  any other key        select a new view: a cursor blinks at the centre\n"
    "  arrows, 8 2 4 6      move the cursor one pixel, or ten\n"
    "  Space                fix a corner; the second corner makes the zoom\n"
    "  the mouse            a click fixes a corner, a drag fixes both\n"
    "\n"
    "The display is chosen by the driver file 1024x768.drv, looked for in the current\n"
    "directory, in $GRAPHDRIVERS, beside the executable, then in\n"
    "../share/mandex/drivers relative to it; the usual one opens a window where there\n"
    "is a display, else shows the picture in the terminal (exact with sixel or kitty\n"
    "graphics, a preview elsewhere).\n"
    "\n"
    "Environment:\n"
    "  GRAPHDRIVERS         a directory to look for the driver file in (its folders\n"
    "                       terminal/ and offscreen/ choose the terminal, or none)\n"
    "  GRAPHDUMP            a file the screen is written to, as a PNG, when graphics\n"
    "                       mode is left\n"
    "  COLORTERM            truecolor: the terminal's preview in 24-bit colour\n"
    "\n"
    "man mandex describes it all.\n";

// `--help` or `--version` as the only argument: printed, and the end.
void helpOrVersion(int argc, char **argv) {
    if (argc != 2) return;
    const std::string arg = argv[1];
    if (arg == "--help")
        std::fputs(helpText, stdout);
    else if (arg == "--version")
        std::puts("mandex " MANDEX_VERSION);
    else
        return;
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

// "WxH" in decimal digits, each at most 5 of them; false where it is not.
bool parseSize(const char *text, int &w, int &h) {
    char *end;
    const size_t digits = std::strspn(text, "0123456789");
    if (digits == 0 || digits > 5 || text[digits] != 'x') return false;
    w = int(std::strtol(text, &end, 10));
    const char *second = text + digits + 1;
    const size_t more = std::strspn(second, "0123456789");
    if (more == 0 || more > 5 || second[more] != '\0') return false;
    h = int(std::strtol(second, &end, 10));
    return true;
}

// The bar on standard error: redrawn when the whole percent changes.
bool drawProgress(int done, int rows) {
    static int shown = -1;
    const int percent = int(100LL * done / rows);
    if (percent != shown) {
        shown = percent;
        char bar[41];
        for (int i = 0; i < 40; ++i) bar[i] = i < percent * 40 / 100 ? '#' : '.';
        bar[40] = '\0';
        std::fprintf(stderr, "\rmandex: poster %dx%d [%s] %3d%%%s", posterWidth, posterHeight, bar,
                     percent, done == rows ? "\n" : "");
        std::fflush(stderr);
    }
    return true;
}

void drawPoster() {
    std::string why;
    const bool saved = savePoster(posterPath, posterWidth, posterHeight,
                                  showProgress ? PosterProgress(drawProgress) : nullptr, why);
    if (!saved) {
        if (showProgress) std::fputc('\n', stderr);
        refuse("cannot write the poster '" + posterPath + "': " + why);
    }
}

} // namespace

void commandLine(int argc, char **argv) {
    kitPosterMaker = answerPosterRequest; // the window's Shift+Print Screen
    kitViewEdges = viewEdges;             // the view's numbers in the window's title
    kitSelectionEdges = selectionEdges;
    if (argc <= 1) return;
    helpOrVersion(argc, argv);
    const char *size = nullptr, *keys = "-", *out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--poster" || arg == "--keys") && i + 1 < argc)
            (arg == "--poster" ? size : keys) = argv[++i];
        else if (arg.size() > 1 && arg[0] == '-')
            refuse("unknown option '" + arg + "' (mandex --help says what it takes)");
        else if (!out)
            out = argv[i];
        else
            refuse("one picture at a time: '" + arg + "'");
    }
    if (!size || !out) refuse("a poster needs its size and its file: --poster WxH OUT.png");
    std::string why;
    if (!parseSize(size, posterWidth, posterHeight) || !posterSize(posterWidth, posterHeight, why))
        refuse(std::string("bad poster size '") + size +
               "': " + (why.empty() ? "WxH, 4 : 3, from 4x3 to 32768x24576" : why));
    posterPath = out;
    if (!pngPathWritable(posterPath, why))
        refuse("cannot write the poster '" + posterPath + "': " + why);
    if (std::strcmp(keys, "-") != 0) {
        const int fd = open(keys, O_RDONLY | O_CLOEXEC);
        struct stat st;
        const bool directory = fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        if (fd < 0 || directory || dup2(fd, 0) < 0)
            refuse(std::string("cannot read keys from '") + keys +
                   "': " + std::strerror(directory ? EISDIR : errno));
        close(fd);
    }
    showProgress = isatty(2);
    drawOffScreen();
    afterGraphics(drawPoster);
}

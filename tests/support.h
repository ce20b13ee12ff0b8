// Shared helpers of the tests: a screen in memory, reference pictures, running the mandex
// executable on a key script with a driver of any mode, and reading its GRAPHDUMP back.
#pragma once

#include <cstdint>
#include <termios.h>
#include <string>
#include <vector>

#include "../src/display/graph.h"
#include "../src/explorer/globals.h"

// A screen's colour indices, row after row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    uint16_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A driver table over an in-memory screen, so the program's code can draw in-process.
struct MemoryScreen {
    MemoryScreen(int width, int height, int colours);
    ~MemoryScreen();
    Picture picture;
    GraphDrv table;
};

// The start view, as the program sets it.
planeRect startView();

// The steps the main loop computes for a view on a screen of the given extent.
float stepOf(float min, float max, int largest);

// Sets the globals for `view` on a screen of width x height and colours, as the main loop
// would before a picture.
void setView(const planeRect &view, int width, int height, int colours);

// The picture of `view` painted by the reference renderer (fast = false) or by fractal().
Picture render(const planeRect &view, int width, int height, int colours, bool fast = false);

// Where two pictures first differ, or "" when they are identical.
std::string firstDifference(const Picture &expected, const Picture &actual);

// A PNG file read back: its format and the pixel values it holds.
struct Png {
    bool ok = false;
    int colourType = -1, bitDepth = 0;
    std::vector<uint8_t> palette; // r, g, b per entry
    Picture picture;
};
Png readPng(const std::string &path);

// A scratch directory, removed with everything in it when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string file(const std::string &name) const { return path + "/" + name; }
    void write(const std::string &name, const std::string &text) const;
};

// A file's bytes ("" when it cannot be read).
std::string slurp(const std::string &path);

// `keys` n times over.
std::string times(int n, const std::string &keys);

// The text of a driver file.
std::string driverText(const std::string &surface, int width, int height, int colours);

// One run of the executable.
struct RunResult {
    int status = -1;     // exit status, or -1 when it did not exit normally
    int signal = 0;      // the signal that ended it, if one did
    std::string out;     // standard output
    std::string err;     // standard error
    bool dumped = false; // a GRAPHDUMP file was written
    Png dump;
};

struct RunOptions {
    std::string keys;                  // standard input, byte for byte
    std::string driver;                // text of 1024x768.drv in $GRAPHDRIVERS ("" : none set)
    std::string exe;                   // the executable ("": the built mandex)
    std::vector<std::string> extraEnv; // NAME=value, or NAME= to unset it
    bool terminal = false; // run on a pseudo-terminal of its own (its controlling terminal), keys
                           // typed into it; `keys` is then ignored
    std::vector<std::string> launcher; // what runs the executable (an emulator and its options);
                                       // empty: the emulator of this build, if it has one
    std::string input; // standard input: "" the keys, as a file; "pipe" the keys through a pipe;
                       // else a path ("/dev/null")
};

// Whether this build runs under an emulator (a cross build): some long tests do less.
constexpr bool underEmulation = sizeof(MANDEX_EMULATOR) > 1;
// Runs it to the end.
RunResult runMandex(const RunOptions &options);

// A run of the executable in progress: started by the constructor, killed by the destructor if it
// is still going.
struct MandexProcess {
    explicit MandexProcess(const RunOptions &options);
    ~MandexProcess();
    MandexProcess(const MandexProcess &) = delete;
    MandexProcess &operator=(const MandexProcess &) = delete;
    // Whether it is still going.
    bool running();
    // Waits up to `seconds` for it to end and fills `run`; false if it is still going (or never
    // started).
    bool wait(double seconds, RunResult &run);
    // With a terminal: types bytes into it; what the terminal's settings are now.
    void type(const std::string &bytes);
    bool terminalSettings(struct termios &t);
    struct termios settingsAtStart {}; // the terminal's settings before the program started
    TempDir dir;                       // its working directory: keys, out, err, dump.png
    int master = -1;     // with a terminal: its master side, and the program's side, kept open
    int slave = -1;      // by the test too, to read the settings after the program has gone
    int pid = -1;        // its process, 0 once ended, -1 if it could not start
    int exitStatus = -1; // once ended: exit status, or -1 after a signal
    int signal = 0;      // once ended by a signal: which
    int inputPipe = -1;  // the read end of its standard input, when that is a pipe
};

// Whether two terminal settings are the same, field by field.
bool sameSettings(const termios &a, const termios &b);

// Offscreen driver text for a small test mode.
inline std::string offscreen(int width, int height, int colours) {
    return driverText("offscreen", width, height, colours);
}

// Running the mandex executable as a process on a key script, with a driver of any mode, and
// reading its GRAPHDUMP back; the tests and the benchmark both run it this way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <termios.h>
#include <vector>

// A screen's colour indices, row after row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    uint16_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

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

// The text of a driver file.
std::string driverText(const std::string &surface, int width, int height, int colours);

// Offscreen driver text for a small test mode.
inline std::string offscreen(int width, int height, int colours) {
    return driverText("offscreen", width, height, colours);
}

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
    std::vector<int> closed; // standard descriptors (0, 1, 2) closed when it starts
    // Standard output: "" the file `out`; "pipe" a pipe, read into RunResult::out at the end;
    // "closed pipe" a pipe whose reader has gone; "append" `out` holding `before`, appended to.
    std::string output;
    std::string before;
    bool otherUser = false;        // run as the unprivileged user 65534 where the tests run as root
    std::vector<std::string> args; // its arguments
};

// Whether this build runs under an emulator (a cross build): some long tests do less.
constexpr bool underEmulation = sizeof(MANDEX_EMULATOR) > 1;
// Runs it to the end.
RunResult runMandex(const RunOptions &options);
// Another process's CPU time so far (user and system), in seconds.
double processCpuSeconds(int pid);

// Checks `condition` every few milliseconds until it holds or `seconds` have gone; whether it
// held. The tests wait for what they expect this way, with a generous ceiling, never a fixed pause.
bool eventually(const std::function<bool()> &condition, double seconds = 60);

// Whether process `pid`'s main thread sleeps waiting for input (poll, select, a read) with no
// signal sent to the process still waiting to be taken.
bool waitsForInput(int pid);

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
    // Waits, however long it takes, for it to end (blocked, not polling, so that `elapsed` is
    // exact) and fills `run`; false if it never started.
    bool finish(RunResult &run);
    // The process that runs the program: pid, or the child that a launcher (a shell) started.
    int programPid() const;
    // Waits up to `seconds` until it waits for a key: every byte typed read and, on a terminal,
    // raw mode on; the program's main thread asleep waiting for input. False if it ended first.
    bool waitsForKeys(double seconds = 60);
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
    int outputPipe = -1; // the read end of its standard output, when that is a pipe
    double elapsed = 0;  // once ended: seconds from its start to its end, as seen from here
    std::chrono::steady_clock::time_point startedAt; // just before it was started

private:
    void ended(int status); // takes in how it ended
    bool collect(RunResult &run);
};

// Whether two terminal settings are the same, field by field.
bool sameSettings(const termios &a, const termios &b);

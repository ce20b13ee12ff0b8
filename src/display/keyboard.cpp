// The kit's key read and key-waiting test, from the source key_choice.cpp chooses, and the
// program's texts, shown in a message window where standard output is seen by nobody.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "key_choice.h"
#include "key_codes.h"
#include "keyboard.h"
#include "loaded_driver.h"
#include "pointer.h"
#include "signals.h"
#include "standard_input.h"
#include "surface.h"

static std::string printed; // the texts printed since the last key read

// Each text is written out at once; one that cannot be (a reader of standard output that has
// gone) is said once on standard error, the program going on to its key and status as ever.
void printText(const char *text) {
    static bool failed = false;
    printed += text;
    if ((std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) && !failed) {
        failed = true;
        std::fprintf(stderr, "mandex: cannot write standard output: %s\n", std::strerror(errno));
    }
}

// Standard output is not a terminal and no key can come from standard input: the program was
// started with no one to read its texts or type a key (from a desktop's menu, say).
static bool nobodySees() {
    if (isatty(STDOUT_FILENO)) return false;
    struct stat in, null;
    if (fstat(STDIN_FILENO, &in) != 0) return true; // closed
    return S_ISCHR(in.st_mode) && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev;
}

// The way this build has to show a text nobody would see: the first surface that has one (the
// window's, even when the loaded driver is the off-screen one); null when none has.
static bool (*unseenTextHook())(const std::string &) {
    for (int i = 0; i < kitSurfaceCount; ++i)
        if (kitSurfaces[i]->showText) return kitSurfaces[i]->showText;
    return nullptr;
}

int readKey() {
    checkCaughtSignal();
    std::string text;
    text.swap(printed);
    const KeySource *source = kitKeySource();
    if (source == &standardInputKeys && !text.empty()) {
        bool (*show)(const std::string &) = unseenTextHook();
        if (show && nobodySees()) {
            std::fflush(stdout);
            // The reason a driver failed goes to standard error, which nobody sees either.
            const std::string &reason = driverFailure();
            if (!reason.empty()) text.append("\n\n").append(reason);
            if (show(text)) return keyEnter; // its button, Enter or Esc: the key awaited
        }
    }
    const int code = source->read();
    noteKeyRead(code);
    return code;
}

// How long the key test may wait when no key is waiting: the blinking cursor, which tests for a
// key before each of its colours, then changes colour about 16 times a second, which reads as
// blinking (a colour each write, as fast as the screen can show them, would take a core for
// nothing). A key typed meanwhile ends the wait at once.
static constexpr int blinkWaitMs = 60;

bool keyWaiting() {
    checkCaughtSignal();
    noteKeyTest();
    const KeySource *source = kitKeySource();
    if (source->waiting()) return true; // typed ahead: acted on at once, without a blink
    if (typePointerKeys(source)) return true;
    if (!source->idle) return false;
    source->idle(blinkWaitMs); // ends early for a key, or for the pointer's
    return typePointerKeys(source) || source->waiting();
}

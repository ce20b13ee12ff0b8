// The kit's key read and key-waiting test: the choice of the source the keys come from, and the
// program's texts, shown in a message window where standard output is seen by nobody.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_file.h"
#include "framebuffer.h"
#include "key_codes.h"
#include "key_source.h"
#include "keyboard.h"
#include "pointer.h"
#include "signals.h"
#include "standard_input.h"
#include "surface.h"

static const KeySource *plugged = nullptr; // a source plugged in with useKeySource, read first
static std::string printed;                // the texts printed since the last key read

void printText(const char *text) {
    std::fputs(text, stdout);
    printed += text;
}

// Standard output is not a terminal and no key can come from standard input: the program was
// started with no one to read its texts or type a key (from a desktop's menu, say).
static bool nobodySees() {
    if (isatty(STDOUT_FILENO)) return false;
    struct stat in, null;
    if (fstat(STDIN_FILENO, &in) != 0) return true; // closed
    return S_ISCHR(in.st_mode) && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev;
}

// Where the next key comes from. The loaded surface's own keys while its framebuffer is there (in
// graphics mode), and after it has left graphics mode for as many keys as were typed into it
// before: like the BIOS's type-ahead buffer, they are read, in order, before standard input's.
// Called at every key test, so it only looks at pointers until the surface has closed.
const KeySource *kitKeySource() {
    if (plugged) return plugged;
    const KeySource *own = kitSurface ? kitSurface->keys : nullptr;
    if (own && (kitPixels || own->waiting())) return own;
    return &standardInputKeys;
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

void useKeySource(const KeySource *source) { plugged = source; }

// The kit's key read and key-waiting test, passed on to the key source in use; the program's
// texts, shown in a message window where standard output is seen by nobody.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kit.h"
#include "terminal.h"

static const KeySource *keys = &terminalKeys; // where keys come from now
static std::string printed;                   // the texts printed since the last key read
bool (*showUnseenText)(const std::string &text) = nullptr;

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

int readKey() {
    checkCaughtSignal();
    std::string text;
    text.swap(printed);
    if (keys == &terminalKeys && !text.empty() && showUnseenText && nobodySees()) {
        std::fflush(stdout);
        if (showUnseenText(text)) return 13; // its button, Enter or Esc: the key awaited
    }
    return keys->read();
}

bool keyWaiting() {
    checkCaughtSignal();
    return keys->waiting();
}

void useKeySource(const KeySource *source) { keys = source ? source : &terminalKeys; }

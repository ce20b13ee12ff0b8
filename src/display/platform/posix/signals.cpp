// The desktop's signals (signals.h): interrupt, termination and hang-up (SIGINT, SIGTERM, SIGHUP)
// and every other one whose default ends the program. The program never looks for them, so the
// kit does: they are blocked in every thread and a thread of the kit's own waits for them for the
// program's whole life; the next kit call the program makes (a pixel write, a key test, a key
// read, which it wakes) then leaves graphics mode, puts the terminal back and ends the process by
// that same signal, so that whoever started it sees the usual status. A second signal, while the
// first one's way out is held up (a dump that a reader does not take, say), ends the process at
// once from that thread, the terminal put back first. SIGPIPE is ignored: a reader that has gone
// makes a write fail ("Broken pipe"), which is said, rather than end the program unheard with the
// terminal left raw. The terminal's resizes (SIGWINCH) are noted for a surface that watches them.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "../../graph.h"
#include "../../signals.h"
#include "terminal.h"

std::atomic<int> kitEndingSignal{0};
static int wakeWriteFd = -1; // kitSignalWakeFd's other end, written by the signal thread

// Every signal sent to the process whose default action ends it; those its own faults raise
// (SIGSEGV, SIGTRAP, ...) are terminal.cpp's, which puts the terminal back at once. A file
// grown past its limit raises SIGXFSZ in the thread that wrote: blocked here, it is never acted on
// and the write fails (EFBIG); one sent from outside ends the program as the others do.
static void endingSignals(sigset_t &set) {
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,
                    SIGIO, SIGSTKFLT, SIGXCPU, SIGXFSZ})
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}

static void *waitForSignals(void *) {
    sigset_t set;
    endingSignals(set);
    for (bool caught = false;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (!caught) {
            caught = true;
            kitCaughtSignal.store(sig);
            const char b = 1;
            if (write(wakeWriteFd, &b, 1) < 0) {
            } // the flag alone still ends the next write or key test
            continue;
        }
        endTerminalWritesWithin(300);
        restoreTerminal();
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr); // raised in this thread, it ends them all
        raise(sig);
        _exit(128 + sig); // not reached
    }
}

// Opens /dev/null on each of standard input, output and error that was closed when the program
// was started (`mandex <&-`): otherwise the next descriptor opened, the signal pipe's, takes its
// number and the program reads its own pipe as its keys, or writes its texts into it. A closed
// standard input then reads as its end, as /dev/null does.
static void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) { // not reached: the lower ones are open by now
            dup2(opened, fd);
            close(opened);
        }
    }
}

void catchEndingSignals() {
    static bool started = false;
    if (started) return;
    started = true;
    openClosedStandardDescriptors();
    sigset_t set;
    endingSignals(set);
    // Before any other thread exists (SDL's, the renderer's): they all inherit the block.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        kitSignalWakeFd = fds[0];
        wakeWriteFd = fds[1];
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, waitForSignals, nullptr) == 0) pthread_detach(thread);
}

void endOnCaughtSignal() {
    endTerminalWritesWithin(500); // a terminal that reads nothing holds the way out no longer
    const int sig = kitCaughtSignal.exchange(0); // leaving graphics mode must not come back here
    kitEndingSignal.store(sig);
    drainSignalWake();                           // a write on the way out waits for no other
    if (graphSys) graphSys->_deInitGraphics();   // safe when not in graphics mode
    restoreTerminal();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached
}

static volatile sig_atomic_t *volatile resizeFlag = nullptr; // set at each resize, while watched
static struct sigaction resizeWas; // SIGWINCH's action before it was watched

static void noteResize(int) {
    if (volatile sig_atomic_t *flag = resizeFlag) *flag = 1;
}

void watchResizes(volatile sig_atomic_t *flag) {
    if (flag && !resizeFlag) {
        resizeFlag = flag;
        struct sigaction sa = {};
        sa.sa_handler = noteResize;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &sa, &resizeWas);
    } else if (!flag && resizeFlag) {
        sigaction(SIGWINCH, &resizeWas, nullptr);
        resizeFlag = nullptr;
    }
}

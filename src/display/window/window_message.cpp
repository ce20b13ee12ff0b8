// The message window: texts printed in text mode that nobody would see otherwise (no terminal,
// no standard input), shown in a box whose button is the key awaited. It looks for a display with
// the window's own probe (window_probe.cpp), which is where every opening of a window starts.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "../signals.h"
#include "sdl_api.h"
#include "window_state.h"

static void endBoxGroup(int) { kill(0, SIGKILL); }

// In the box's process: however the program ends (kill -9 too), the box's process group (SDL's
// own child that shows the box with it) goes with it.
static void endBoxWithProgram(pid_t program) {
    struct sigaction end = {};
    end.sa_handler = endBoxGroup;
    sigaction(SIGUSR1, &end, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGUSR1);
    if (getppid() != program) _exit(0); // it ended before that was set
}

// SDL's box blocks until it is answered, with no way to end it sooner (SDL runs it in a process of
// its own and waits for that). So it is shown from a child in a process group of its own, while
// this process waits for the answer and for a signal: a signal ends the box's processes, then the
// program, as at every other wait. Where there is no display to show it on, the caller reads the
// key from standard input as ever.
bool showTextWindow(const std::string &text) {
    std::string why;
    if (!windowProbe(why)) return false;
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO); // the box opens a display of its own
    const SDL_MessageBoxButtonData ok = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    const std::string shownText = text + refusalNote(); // the program's words, and why
    const SDL_MessageBoxData box = {
        SDL_MESSAGEBOX_INFORMATION, nullptr, "mandex", shownText.c_str(), 1, &ok, nullptr};
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) return false;
    const pid_t program = getpid();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        endBoxWithProgram(program);
        int pressed;
        const char shown = sdl.SDL_ShowMessageBox(&box, &pressed) == 0;
        if (write(answer[1], &shown, 1) != 1) {
        } // read as not shown
        _exit(0);
    }
    close(answer[1]);
    if (child < 0) {
        close(answer[0]);
        return false;
    }
    setpgid(child, child); // here too, so that the group is there whoever runs first
    struct pollfd fds[2] = {{answer[0], POLLIN, 0}, {kitSignalWakeFd, POLLIN, 0}};
    while ((poll(fds, kitSignalWakeFd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) ||
           (!fds[0].revents && !kitCaughtSignal.load())) {
    }
    if (kitCaughtSignal.load()) kill(-child, SIGKILL); // the box goes with the program
    char shown = 0;
    const bool answered = read(answer[0], &shown, 1) == 1 && shown;
    close(answer[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    checkCaughtSignal();
    return answered;
}

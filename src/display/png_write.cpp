// The encoders' one write (png_dump.h): every byte of a picture to its descriptor, waiting on one
// that is full together with the signal pipe, so that a reader that does not read cannot hold up
// a signal's way out.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "png_dump.h"
#include "signals.h"

namespace {

// SIGXFSZ ignored while it lives: a file past the size limit (`ulimit -f`) fails its write with
// EFBIG, said as a full disk's ENOSPC is, rather than end the program with the terminal raw.
struct NoFileSizeSignal {
    NoFileSizeSignal() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &was);
    }
    ~NoFileSizeSignal() { sigaction(SIGXFSZ, &was, nullptr); }
    struct sigaction was = {};
};

} // namespace

static bool failed(std::string &why, int error = errno) {
    why = std::strerror(error);
    return false;
}

bool writePngBytes(int fd, const void *data, size_t size, std::string &why) {
    const NoFileSizeSignal noSignal;
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n > 0) {
            at += n;
            size -= size_t(n);
            continue;
        }
        if (n == 0) return failed(why, EIO);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return failed(why);
        // Full (a pipe's reader that does not read): wait for room, or for a signal not yet acted
        // on, which gives the picture up to end the program. One that is being acted on (this is
        // its way out) has been drained, or is drained here if its wake came late.
        struct pollfd fds[2] = {{fd, POLLOUT, 0}, {kitSignalWakeFd, POLLIN, 0}};
        while (poll(fds, kitSignalWakeFd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
        }
        if (fds[1].revents && kitCaughtSignal.load()) {
            why = "interrupted by a signal";
            return false;
        }
        if (fds[1].revents) drainSignalWake();
    }
    return true;
}

// The screen's PNG files (png_dump.h): what becomes of a GRAPHDUMP file and of a screenshot. The
// encoding is the build's (encodeScreenPng); this file only decides where the bytes go.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "png_dump.h"

static std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name a chain of symbolic links ends at (`path` itself when it names none): a dump replaces
// a link's target and leaves the link. False, with why, when the chain does not end.
static bool followLinks(std::string &path, std::string &why) {
    for (int hops = 0; hops < 40; ++hops) { // the kernel's own limit
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        const std::string to(target, size_t(n));
        path = to[0] == '/' ? to : directoryOf(path) + "/" + to;
    }
    why = std::strerror(ELOOP);
    return false;
}

// Creates a new file named `stem` and a suffix that no file has, with the mode a new file gets
// (0666 less the umask, applied by the system: reading the umask would mean setting it); its
// descriptor, with the name in `tmp`, or -1 with errno set.
static int createTemporary(const std::string &stem, std::string &tmp) {
    static unsigned counter = 0; // tells apart the names one process tries
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = stem + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Closes fd; false with why if the close (or the write it completes) failed, unless `ok` is false.
static bool closeChecked(int fd, bool ok, std::string &why) {
    if (close(fd) != 0 && ok) {
        why = std::strerror(errno);
        return false;
    }
    return ok;
}

bool writeScreenPng(const std::string &name, const uint16_t *pixels, int width, int height,
                    int stride, int colours, std::string &why) {
    std::string path = name;
    if (!followLinks(path, why)) return false;
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Written through: a FIFO's reader gets the picture, a device stays a device. A FIFO that
        // no one reads fails at once (ENXIO) rather than hold up the way out; a directory fails
        // too (EISDIR).
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return closeChecked(fd, encodeScreenPng(fd, pixels, width, height, stride, colours, why),
                            why);
    }
    // A regular file, or none: a temporary beside it renamed over it, so that a reader sees the
    // old file or the whole new one, and a failure leaves the old one as it was.
    std::string tmp;
    const int fd = createTemporary(path + ".", tmp);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = !exists || fchmod(fd, st.st_mode & 07777) == 0;
    if (!ok) why = std::strerror(errno);
    ok = ok && encodeScreenPng(fd, pixels, width, height, stride, colours, why);
    ok = closeChecked(fd, ok, why);
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(tmp.c_str());
    return ok;
}

std::string saveNewScreenPng(const std::string &dir, const std::function<std::string(int)> &nameOf,
                             int tries, const uint16_t *pixels, int width, int height, int stride,
                             int colours, std::string &why) {
    // The picture goes to a file with no name (O_TMPFILE), which a stop at any moment leaves
    // nowhere, and is then linked under the first free name in one step: link() never replaces a
    // file. Where the file system has no unnamed files, a hidden temporary stands in for one (left
    // behind only by a stop between its link and its removal).
    std::string tmp;
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        why = std::strerror(errno);
        return "";
    }
#endif
    if (fd < 0 && (fd = createTemporary(dir + "/.mandex-", tmp)) < 0) {
        why = std::strerror(errno);
        return "";
    }
    std::string path;
    bool ok = encodeScreenPng(fd, pixels, width, height, stride, colours, why);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int n = 1; ok && path.empty() && n <= tries; ++n) {
        const std::string candidate = dir + "/" + nameOf(n);
        const int linked = tmp.empty() ? linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(),
                                                AT_SYMLINK_FOLLOW)
                                       : link(tmp.c_str(), candidate.c_str());
        if (linked == 0)
            path = candidate;
        else if (errno != EEXIST) {
            why = std::strerror(errno);
            ok = false;
        }
    }
    if (ok && path.empty()) {
        why = std::strerror(EEXIST);
        ok = false;
    }
    if (!closeChecked(fd, ok, why) && !path.empty()) {
        unlink(path.c_str()); // the close found the last write failed: no part of a picture
        path.clear();
    }
    if (!tmp.empty()) unlink(tmp.c_str());
    return path;
}

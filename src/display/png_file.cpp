// The screen's PNG files (png_dump.h): what becomes of a GRAPHDUMP file and of a screenshot. The
// encoding is the build's (encodeScreenPng); this file only decides where the bytes go.
//
// A name is always resolved by the kernel, never by hand: GRAPHDUMP is opened as it is named, so
// that the links it follows, the permissions it needs and the kernel's link protections
// (fs.protected_symlinks) are those a shell's `>` would meet. A new picture is written into a file
// with no name (O_TMPFILE) in the directory it goes to, and named only once whole, so that a stop
// at any moment, kill -9 included, leaves nothing behind. A file that something else refers to (a
// second link, another owner, a directory this process may not write) is written in place, as `>`
// writes it, from a whole picture encoded in memory first.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "png_dump.h"
#include "poster_png.h"

namespace {

// A descriptor closed with the object.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) { return path.substr(path.rfind('/') + 1); }

bool failed(std::string &why, int error = errno) {
    why = std::strerror(error);
    return false;
}

// A short name of this process's own in `dir` for a file on its way to its real name: short, so
// that any name that fits the file system can be replaced.
std::string temporaryName() {
    static unsigned counter = 0; // tells apart the names one process tries
    return ".mandex-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// A new file in `dir` that nothing names (O_TMPFILE), with the mode a new file gets (0666 less the
// umask, applied by the system). Where the file system has no unnamed files, a hidden file under a
// temporary name stands in for one, its name in `tmp` (left behind only by a stop before it is
// renamed or removed). -1 with errno set on failure.
int createUnnamed(int dir, std::string &tmp) {
    tmp.clear();
#ifdef O_TMPFILE
    const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = temporaryName();
        const int named = openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (named >= 0 || errno != EEXIST) return named;
    }
    return -1;
}

// Gives the file of createUnnamed the name `name` in `dir`; never replaces a file (EEXIST). A
// temporary on a file system without hard links (the page's) is renamed instead where the name is
// free, and `tmp` emptied: it is gone.
int linkUnnamed(int fd, std::string &tmp, int dir, const std::string &name) {
    if (tmp.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (linkat(dir, tmp.c_str(), dir, name.c_str(), 0) == 0) return 0;
    if (errno != EMLINK && errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) return -1;
    tmp.clear();
    return 0;
}

// Closes fd; false with why if the close (or the write it completes) failed, unless `ok` is false.
bool closeChecked(int fd, bool ok, std::string &why) {
    if (close(fd) != 0 && ok) return failed(why);
    return ok;
}

// Whether the regular file `st` is one this process holds open for appending (GRAPHDUMP as
// /dev/stdout while standard output is `>>`ed to a file): the picture is then appended to it.
bool heldForAppending(const struct stat &st) {
    DIR *fds = opendir("/proc/self/fd");
    if (!fds) return false;
    bool found = false;
    while (const dirent *e = readdir(fds)) {
        const int fd = std::atoi(e->d_name);
        struct stat held;
        if (fd == dirfd(fds) || (fd == 0 && e->d_name[0] != '0')) continue;
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_APPEND) && fstat(fd, &held) == 0 && held.st_dev == st.st_dev &&
            held.st_ino == st.st_ino)
            found = true;
    }
    closedir(fds);
    return found;
}

// Whether the file open as fd is still the one at `name` in `dir` (`st`): nothing moved over it.
bool stillNamed(int dir, const std::string &name, const struct stat &st) {
    struct stat named;
    return fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

// Gives the whole picture in the unnamed file fd its own temporary name in `dir`, then renames it
// over `name`, checked just before to still be the file `old` that was opened.
bool renameOver(int fd, std::string &tmp, int dir, const std::string &name, const struct stat &old,
                std::string &why) {
    for (int attempt = 0; tmp.empty() && attempt < 100; ++attempt) {
        const std::string candidate = temporaryName();
        std::string none;
        if (linkUnnamed(fd, none, dir, candidate) == 0)
            tmp = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (tmp.empty()) return failed(why);
    if (!stillNamed(dir, name, old)) return failed(why, ESTALE); // another file moved over it
    if (renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) return failed(why);
    tmp.clear();
    return true;
}

// Writes the picture into a new unnamed file in `dir` and names it `name` there: by link where
// `old` is null (no file may have that name), else by rename over the regular file `old`, its mode
// kept. Where `old` would then lose what refers to it (the new file would not have its owner or
// group, or none can be made in `dir`), nothing is done and `inPlace` is set instead.
bool writeNamed(int dir, const std::string &name, const struct stat *old, const PngEncoder &encode,
                std::string &why, bool *inPlace = nullptr) {
    std::string tmp;
    const int fd = createUnnamed(dir, tmp);
    if (fd < 0 && old && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        *inPlace = true;
        return false;
    }
    if (fd < 0) return failed(why);
    bool ok = true;
    if (old) {
        struct stat made;
        if (fstat(fd, &made) != 0) ok = failed(why);
        if (ok && (made.st_uid != old->st_uid || made.st_gid != old->st_gid)) {
            *inPlace = true;
            ok = false;
        }
        if (ok && fchmod(fd, old->st_mode & 07777) != 0) ok = failed(why);
    }
    ok = ok && encode(fd, why);
    if (ok && old)
        ok = renameOver(fd, tmp, dir, name, *old, why);
    else if (ok && linkUnnamed(fd, tmp, dir, name) != 0)
        ok = failed(why);
    const bool named = ok;
    ok = closeChecked(fd, ok, why);
    if (named && !ok && !old) unlinkat(dir, name.c_str(), 0); // the last write failed: no part
    if (!tmp.empty()) unlinkat(dir, tmp.c_str(), 0);
    return ok;
}

// A file in memory for a picture on its way (-1 with errno on failure).
int memoryFile() {
#ifdef __EMSCRIPTEN__
    FILE *f = tmpfile(); // the page's files are all in memory
    const int fd = f ? dup(fileno(f)) : -1;
    if (f) std::fclose(f);
    return fd;
#else
    return memfd_create("mandex-dump", MFD_CLOEXEC);
#endif
}

// Writes the picture into the regular file open as fd from its start, as a shell's `>` would, so
// that its links, owner, group and mode stay: encoded whole into memory first, so that a failure
// or a stop while encoding leaves the file as it was; its room taken before a byte of it is
// written over, so that a full disk leaves it whole too; then copied in and the file cut to the
// picture's length. Set-user-ID and set-group-ID go where the file is another owner's, as they
// would for any writer but root.
bool writeInPlace(int fd, const struct stat &st, const PngEncoder &encode, std::string &why) {
    const Descriptor memory(memoryFile());
    if (memory.fd < 0) return failed(why);
    if (!encode(memory.fd, why)) return false;
    const off_t size = lseek(memory.fd, 0, SEEK_CUR);
    if (size < 0) return failed(why);
#ifndef __EMSCRIPTEN__
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return failed(why);
#endif
    if (lseek(fd, 0, SEEK_SET) != 0) return failed(why);
    std::vector<char> chunk(size_t(1) << 20);
    for (off_t at = 0; at < size;) {
        const ssize_t n = pread(memory.fd, chunk.data(), chunk.size(), at);
        if (n <= 0) return failed(why, n < 0 ? errno : EIO);
        if (!writePngBytes(fd, chunk.data(), size_t(n), why)) return false;
        at += n;
    }
    if (ftruncate(fd, size) != 0) return failed(why);
    if ((st.st_mode & (S_ISUID | S_ISGID)) && st.st_uid != geteuid())
        fchmod(fd, st.st_mode & 0777); // refused where not root: the kernel's write took them
    return true;
}

// Puts the picture in the regular file open as fd (its status `st`) where the kernel found it: the
// directory and name it resolved GRAPHDUMP to, checked to still hold that very file. Replaced whole
// where nothing else refers to it, else written in place.
bool replaceRegular(int fd, const struct stat &st, const PngEncoder &encode, std::string &why) {
    char resolved[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(self.c_str(), resolved, sizeof resolved - 1);
    if (n <= 0 || resolved[0] != '/') return failed(why, n < 0 ? errno : ENOENT);
    const std::string path(resolved, size_t(n));
    const Descriptor dir(open(directoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return failed(why);
    if (!stillNamed(dir.fd, nameOf(path), st))
        return failed(why, ESTALE);  // moved or removed meanwhile, or bound over a mount
    bool inPlace = st.st_nlink != 1; // another name would keep the old picture
    if (!inPlace && writeNamed(dir.fd, nameOf(path), &st, encode, why, &inPlace)) return true;
    return inPlace && writeInPlace(fd, st, encode, why);
}

} // namespace

bool writePngFile(const std::string &name, const PngEncoder &encode, std::string &why) {
    // Not blocking: a FIFO that no one reads fails at once (ENXIO) rather than hold up the way
    // out, and a full pipe is waited for together with the signals (writePngBytes).
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return failed(why);
    if (fd < 0) {
        // No file there: a new one in the directory the name's links lead to. A link that leads
        // to no file is followed by the kernel, which makes its file for the picture to replace.
        const Descriptor dir(open(directoryOf(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (dir.fd < 0) return failed(why);
        if (fstatat(dir.fd, nameOf(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return writeNamed(dir.fd, nameOf(name), nullptr, encode, why);
        const Descriptor made(
            open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
        if (made.fd < 0 || fstat(made.fd, &st) != 0) return failed(why);
        if (!S_ISREG(st.st_mode)) return failed(why, EEXIST);
        return replaceRegular(made.fd, st, encode, why);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        failed(why);
        close(fd);
        return false;
    }
    if (S_ISREG(st.st_mode) && !heldForAppending(st)) {
        const Descriptor opened(fd);
        return replaceRegular(fd, st, encode, why);
    }
    // Written through: a pipe's or a FIFO's reader gets the picture, a terminal or a device stays
    // what it is, and a file this process appends to gets it at its end.
    bool ok = !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND) == 0;
    if (!ok) failed(why);
    ok = ok && encode(fd, why);
    return closeChecked(fd, ok, why);
}

std::string saveNewPngFile(const std::string &dirPath,
                           const std::function<std::string(int)> &nameOf, int tries,
                           const PngEncoder &encode, std::string &why) {
    // The picture is linked under the first free name in one step: link() never replaces a file.
    const Descriptor dir(open(dirPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        failed(why);
        return "";
    }
    std::string tmp;
    const int fd = createUnnamed(dir.fd, tmp);
    if (fd < 0) {
        failed(why);
        return "";
    }
    std::string name;
    bool ok = encode(fd, why);
    for (int n = 1; ok && name.empty() && n <= tries; ++n) {
        const std::string candidate = nameOf(n);
        if (linkUnnamed(fd, tmp, dir.fd, candidate) == 0)
            name = candidate;
        else if (errno != EEXIST)
            ok = failed(why);
    }
    if (ok && name.empty()) ok = failed(why, EEXIST);
    if (!closeChecked(fd, ok, why) && !name.empty()) {
        unlinkat(dir.fd, name.c_str(),
                 0); // the close found the last write failed: no part of a picture
        name.clear();
    }
    if (!tmp.empty()) unlinkat(dir.fd, tmp.c_str(), 0);
    return name.empty() ? "" : dirPath + "/" + name;
}

bool writeScreenPng(const std::string &path, const uint16_t *pixels, int width, int height,
                    int stride, int colours, std::string &why) {
    return writePngFile(
        path,
        [&](int fd, std::string &failure) {
            return encodeScreenPng(fd, pixels, width, height, stride, colours, failure);
        },
        why);
}

std::string saveNewScreenPng(const std::string &dir, const std::function<std::string(int)> &nameOf,
                             int tries, const uint16_t *pixels, int width, int height, int stride,
                             int colours, std::string &why) {
    return saveNewPngFile(
        dir, nameOf, tries,
        [&](int fd, std::string &failure) {
            return encodeScreenPng(fd, pixels, width, height, stride, colours, failure);
        },
        why);
}

void (*kitPosterMaker)(const PosterRequest &) = nullptr;

bool pngPathWritable(const std::string &path, std::string &why) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return failed(why);
    std::string dirPath = directoryOf(path);
    if (fd >= 0) {
        struct stat st;
        char resolved[PATH_MAX];
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const ssize_t n = regular ? readlink(self.c_str(), resolved, sizeof resolved - 1) : 0;
        close(fd);
        if (!regular) return true; // written through
        if (n > 0) dirPath = directoryOf(std::string(resolved, size_t(n)));
    }
    // A new file, or one that replaces it: the directory must take a new file.
    const Descriptor dir(open(dirPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return failed(why);
    std::string tmp;
    const int made = createUnnamed(dir.fd, tmp);
    if (made < 0) return failed(why);
    close(made);
    if (!tmp.empty()) unlinkat(dir.fd, tmp.c_str(), 0);
    return true;
}

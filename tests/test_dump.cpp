// What GRAPHDUMP does to what it names: a regular file is replaced in one step with its mode
// kept, anything else is written through and stays what it was, and a dump that fails says why.
// Devices and a full file system are made in a mount namespace of the test's own, on a tmpfs of
// its own, never the system's: a dump that replaced its target would replace only those.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// The calling thread in a mount namespace of its own (where it may: root), tmpfs mounted in it;
// back in the first namespace with the object, the mounts gone with their namespace.
struct PrivateMounts {
    PrivateMounts() {
        first = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        ok = first >= 0 && unshare(CLONE_NEWNS) == 0 &&
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    ~PrivateMounts() {
        for (const std::string &dir : mounted) umount2(dir.c_str(), MNT_DETACH);
        if (ok) setns(first, CLONE_NEWNS);
        if (first >= 0) close(first);
    }
    PrivateMounts(const PrivateMounts &) = delete;
    PrivateMounts &operator=(const PrivateMounts &) = delete;
    bool tmpfs(const std::string &dir, const std::string &options) {
        if (!ok || mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounted.push_back(dir);
        return true;
    }
    bool ok = false;
    int first = -1;
    std::vector<std::string> mounted;
};

// What a path is, not following a link.
std::string kindOf(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "none";
    return S_ISREG(st.st_mode)    ? "file"
           : S_ISLNK(st.st_mode)  ? "link"
           : S_ISFIFO(st.st_mode) ? "fifo"
           : S_ISCHR(st.st_mode)  ? "device"
                                  : "other";
}

int modeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every name under dir, at any depth (links not followed).
std::vector<std::string> namesUnder(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Dump, ReplacesOnlyARegularFileKeepingItsModeAndWritesThroughAnythingElse) {
    const std::string driver = offscreen(33, 25, 16);
    const Picture expected = render(startView(), 33, 25, 16, true);
    struct Case {
        const char *name;
        std::function<bool(const std::string &dir, PrivateMounts &m)> make; // makes dir/dump.png
        const char *cause;     // "": written; else the end of the line that says why not
        const char *kind;      // what dump.png is afterwards
        const char *pictureIn; // the file that holds the picture afterwards ("": none)
        int mode;              // the mode of the file at dump.png's end afterwards (0: any)
        std::vector<std::string> names; // all that dir holds afterwards: nothing left over
    };
    const mode_t umaskNow = umask(0);
    umask(umaskNow);
    const int newFileMode = int(0666 & ~umaskNow); // a file the dump makes: the usual mode
    int reader = -1; // the FIFO's reader, opened before the program writes
    auto file = [](const std::string &path, const char *text, mode_t mode) {
        std::ofstream(path) << text;
        return chmod(path.c_str(), mode) == 0;
    };
    const Case cases[] = {
        {"a regular file of mode 600",
         [&](const std::string &d, PrivateMounts &) { return file(d + "/dump.png", "old", 0600); },
         "",
         "file",
         "dump.png",
         0600,
         {"dump.png"}},
        {"a symbolic link to a regular file",
         [&](const std::string &d, PrivateMounts &) {
             return fs::create_directory(d + "/real") && file(d + "/real/pic.png", "old", 0640) &&
                    symlink("real/pic.png", (d + "/dump.png").c_str()) == 0;
         },
         "",
         "link",
         "real/pic.png",
         0640,
         {"dump.png", "real", "real/pic.png"}},
        {"a symbolic link to a new file",
         [&](const std::string &d, PrivateMounts &) {
             return symlink("new.png", (d + "/dump.png").c_str()) == 0;
         },
         "",
         "link",
         "new.png",
         newFileMode,
         {"dump.png", "new.png"}},
        {"a FIFO with a reader",
         [&](const std::string &d, PrivateMounts &) {
             return mkfifo((d + "/dump.png").c_str(), 0600) == 0 &&
                    (reader = open((d + "/dump.png").c_str(), O_RDONLY | O_NONBLOCK)) >= 0;
         },
         "",
         "fifo",
         "",
         0600,
         {"dump.png"}},
        {"a FIFO that nobody reads",
         [&](const std::string &d, PrivateMounts &) {
             return mkfifo((d + "/dump.png").c_str(), 0600) == 0;
         },
         "No such device or address",
         "fifo",
         "",
         0600,
         {"dump.png"}},
        {"a character device",
         [&](const std::string &d, PrivateMounts &m) {
             return m.tmpfs(d, "size=64k") &&
                    mknod((d + "/dump.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    chmod((d + "/dump.png").c_str(), 0666) == 0;
         },
         "",
         "device",
         "",
         0666,
         {"dump.png"}},
        {"a device that is full",
         [&](const std::string &d, PrivateMounts &m) {
             return m.tmpfs(d, "size=64k") &&
                    mknod((d + "/dump.png").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 &&
                    chmod((d + "/dump.png").c_str(), 0666) == 0;
         },
         "No space left on device",
         "device",
         "",
         0666,
         {"dump.png"}},
        {"a regular file on a full file system",
         [&](const std::string &d, PrivateMounts &m) {
             return m.tmpfs(d, "size=4k") && file(d + "/dump.png", "old", 0600);
         },
         "No space left on device",
         "file",
         "",
         0600,
         {"dump.png"}},
    };
    for (const Case &c : cases) {
        TempDir place;
        const std::string dir = place.file("d"), dump = dir + "/dump.png";
        fs::create_directory(dir);
        PrivateMounts mounts;
        if (!c.make(dir, mounts)) {
            if (!mounts.ok) {
                std::printf("skipped '%s': no mount namespace of our own here\n", c.name);
                continue;
            }
            ADD_FAILURE() << c.name << ": could not make it";
            continue;
        }
        const RunResult run = runMandex({keyBytes::esc, driver, "", {"GRAPHDUMP=" + dump}});
        EXPECT_EQ(run.status, 0) << c.name;
        const std::string said =
            *c.cause ? "mandex: cannot write GRAPHDUMP file '" + dump + "': " + c.cause + "\n" : "";
        EXPECT_EQ(run.err, said) << c.name;
        EXPECT_EQ(kindOf(dump), c.kind) << c.name;
        if (c.mode) {
            EXPECT_EQ(modeOf(dump), c.mode) << c.name;
        }
        EXPECT_EQ(namesUnder(dir), c.names) << c.name;
        if (*c.pictureIn) {
            const Png png = readPng(dir + "/" + c.pictureIn);
            EXPECT_EQ(firstDifference(expected, png.picture), "") << c.name;
        } else if (*c.cause && c.kind == std::string("file")) {
            EXPECT_EQ(slurp(dump), "old") << c.name; // not replaced
        }
        if (reader >= 0) { // what came through the FIFO
            std::string got;
            char buf[4096];
            for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
            close(reader);
            reader = -1;
            place.write("read.png", got);
            EXPECT_EQ(firstDifference(expected, readPng(place.file("read.png")).picture), "")
                << c.name << ": " << got.size() << " bytes read";
        }
    }
}

} // namespace

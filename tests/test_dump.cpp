// What GRAPHDUMP does to what it names: a regular file that nothing else refers to is replaced in
// one step with its mode kept, one with another name, another owner or in a directory the user may
// not write is written in place, anything else is written through and stays what it was, and a
// dump that fails says why.
// Devices and a full file system are made in a mount namespace of the test's own, on a tmpfs of
// its own, never the system's: a dump that replaced its target would replace only those.
#include <csignal>
#include <cstring>
#include <cstdlib>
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

// What happens to the file at dump.png's end (links followed): the same file afterwards, or
// another.
enum Fate { anyFile, inPlace, replaced };

// The file number of what a path leads to (0: none).
ino_t fileAt(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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
        bool otherUser = false;         // run by a user of its own (where the tests run as root)
        bool asRoot = false; // needs root to make (a file of another owner): skipped otherwise
        std::string file = "dump.png"; // the name GRAPHDUMP gives in dir
        Fate fate = anyFile;
    };
    const mode_t umaskNow = umask(0);
    umask(umaskNow);
    const int newFileMode = int(0666 & ~umaskNow); // a file the dump makes: the usual mode
    int reader = -1; // the FIFO's reader, opened before the program writes
    auto file = [](const std::string &path, const char *text, mode_t mode) {
        std::ofstream(path) << text;
        return chmod(path.c_str(), mode) == 0;
    };
    // Makes dir and what it holds the other user's, where the tests run as root.
    auto ownedByOtherUser = [](const std::string &d) {
        if (geteuid() != 0) return true;
        for (const std::string &name : namesUnder(d))
            if (lchown((d + "/" + name).c_str(), 65534, 65534) != 0) return false;
        return chown(d.c_str(), 65534, 65534) == 0;
    };
    const std::string longest(255, 'n'); // NAME_MAX: no room for a temporary's suffix
    const Case cases[] = {
        {"a regular file of mode 600",
         [&](const std::string &d, PrivateMounts &) { return file(d + "/dump.png", "old", 0600); },
         "",
         "file",
         "dump.png",
         0600,
         {"dump.png"},
         false,
         false,
         "dump.png",
         replaced},
        {"a file with a second name (a hard link)",
         [&](const std::string &d, PrivateMounts &) {
             return file(d + "/dump.png", "old", 0640) &&
                    link((d + "/dump.png").c_str(), (d + "/other.png").c_str()) == 0;
         },
         "",
         "file",
         "other.png",
         0640,
         {"dump.png", "other.png"},
         false,
         false,
         "dump.png",
         inPlace},
        {"a group-writable file of another owner",
         [&](const std::string &d, PrivateMounts &) {
             return file(d + "/dump.png", "old", 0664) &&
                    chown((d + "/dump.png").c_str(), 4242, 4242) == 0;
         },
         "",
         "file",
         "dump.png",
         0664,
         {"dump.png"},
         false,
         true,
         "dump.png",
         inPlace},
        {"a writable file in a directory the user may not write",
         [&](const std::string &d, PrivateMounts &) {
             return file(d + "/dump.png", "old", 0644) && ownedByOtherUser(d) &&
                    chmod(d.c_str(), 0555) == 0;
         },
         "",
         "file",
         "dump.png",
         0644,
         {"dump.png"},
         true,
         false,
         "dump.png",
         inPlace},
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
        {"a read-only file in a directory of the user's own",
         [&](const std::string &d, PrivateMounts &) {
             return file(d + "/dump.png", "old", 0444) && ownedByOtherUser(d);
         },
         "Permission denied",
         "file",
         "",
         0444,
         {"dump.png"},
         true},
        {"a set-user-ID file of the user's own",
         [&](const std::string &d, PrivateMounts &) { return file(d + "/dump.png", "old", 04755); },
         "",
         "file",
         "dump.png",
         04755,
         {"dump.png"},
         false,
         false,
         "dump.png",
         replaced},
        {"a set-user-ID and set-group-ID file of another owner",
         [&](const std::string &d, PrivateMounts &) {
             return file(d + "/dump.png", "old", 06755) &&
                    chown((d + "/dump.png").c_str(), 4242, 4242) == 0 &&
                    chmod((d + "/dump.png").c_str(), 06755) == 0;
         },
         "",
         "file",
         "dump.png",
         0755,
         {"dump.png"},
         false,
         true,
         "dump.png",
         inPlace},
        {"a new file whose name is as long as a name can be",
         [&](const std::string &, PrivateMounts &) { return true; },
         "",
         "file",
         longest.c_str(),
         newFileMode,
         {longest},
         false,
         false,
         longest},
        {"a regular file whose name is as long as a name can be",
         [&](const std::string &d, PrivateMounts &) {
             return file(d + "/" + longest, "old", 0600);
         },
         "",
         "file",
         longest.c_str(),
         0600,
         {longest},
         false,
         false,
         longest},
    };
    for (const Case &c : cases) {
        if (c.asRoot && geteuid() != 0) {
            std::printf("skipped '%s': only root makes a file of another owner\n", c.name);
            continue;
        }
        TempDir place;
        const std::string dir = place.file("d"), dump = dir + "/" + c.file;
        fs::create_directory(dir);
        if (c.otherUser) chmod(place.path.c_str(), 0755);
        PrivateMounts mounts;
        if (!c.make(dir, mounts)) {
            if (!mounts.ok) {
                std::printf("skipped '%s': no mount namespace of our own here\n", c.name);
                continue;
            }
            ADD_FAILURE() << c.name << ": could not make it";
            continue;
        }
        RunOptions options{keyBytes::esc, driver, "", {"GRAPHDUMP=" + dump}};
        options.otherUser = c.otherUser;
        const ino_t before = fileAt(dump);
        const RunResult run = runMandex(options);
        chmod(dir.c_str(), 0755); // a directory the user may not write, removable again
        EXPECT_EQ(run.status, 0) << c.name;
        if (c.fate != anyFile) {
            EXPECT_EQ(fileAt(dump) == before, c.fate == inPlace) << c.name;
        }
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

// A name is what the kernel opens for it: /dev/stdout and /proc/self/fd/1 are standard output
// itself, a pipe written through, a file appended to (`>>`) that keeps what it held before the
// picture, and a file written from its start (`>`) replaced by the picture.
TEST(Dump, ANameIsWhatTheKernelOpensForIt) {
    const std::string driver = offscreen(33, 25, 16);
    const Picture expected = render(startView(), 33, 25, 16, true);
    const struct Case {
        const char *name;
        const char *dump;   // GRAPHDUMP
        const char *output; // standard output (RunOptions::output)
        const char *before; // what an appended file held
    } cases[] = {
        {"/dev/stdout, a pipe", "/dev/stdout", "pipe", ""},
        {"/proc/self/fd/1, a pipe", "/proc/self/fd/1", "pipe", ""},
        {"/dev/stdout, a file appended to", "/dev/stdout", "append", "before\n"},
        {"/dev/stdout, a file", "/dev/stdout", "", ""},
    };
    for (const Case &c : cases) {
        RunOptions options{keyBytes::esc, driver, "", {std::string("GRAPHDUMP=") + c.dump}};
        options.output = c.output;
        options.before = c.before;
        const RunResult run = runMandex(options);
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(run.out.substr(0, std::strlen(c.before)), c.before) << c.name;
        TempDir place;
        place.write("got.png", run.out.substr(std::min(run.out.size(), std::strlen(c.before))));
        EXPECT_EQ(firstDifference(expected, readPng(place.file("got.png")).picture), "")
            << c.name << ": " << run.out.size() << " bytes";
    }
}

// A link in a sticky, world-writable directory (/tmp) is followed exactly where a shell's `>`
// follows it: the kernel decides, with its protections (fs.protected_symlinks: a link that another
// user owns is not followed there, not even for root). Made as root, in a tmpfs of the test's own
// mount namespace; each row's link made twice, once for the shell and once for the program.
TEST(Dump, ALinkIsFollowedExactlyWhereTheShellFollowsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes a link of another owner";
    const bool protectedLinks = slurp("/proc/sys/fs/protected_symlinks") == "1\n";
    if (!protectedLinks) std::printf("fs.protected_symlinks is off here: every link is followed\n");
    const std::string driver = offscreen(33, 25, 16);
    const struct Case {
        const char *name;
        uid_t linkOwner;
        bool followed; // where fs.protected_symlinks is on
    } cases[] = {
        {"another user's link", 4242, false},
        {"the user's own link", 0, true},
    };
    for (const Case &c : cases) {
        TempDir place;
        const std::string sticky = place.file("tmp");
        fs::create_directory(sticky);
        PrivateMounts mounts;
        if (!mounts.tmpfs(sticky, "size=64k,mode=1777")) GTEST_SKIP() << "no mount namespace here";
        for (const char *who : {"shell", "mandex"}) {
            place.write(std::string(who) + ".precious", "old");
            const std::string link = sticky + "/" + who + ".png";
            ASSERT_EQ(symlink(place.file(std::string(who) + ".precious").c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        }
        const bool shellFollowed =
            std::system(("printf new 2>/dev/null >'" + sticky + "/shell.png'").c_str()) == 0;
        const RunResult run =
            runMandex({keyBytes::esc, driver, "", {"GRAPHDUMP=" + sticky + "/mandex.png"}});
        EXPECT_EQ(shellFollowed, c.followed || !protectedLinks) << c.name;
        EXPECT_EQ(slurp(place.file("shell.precious")), shellFollowed ? "new" : "old") << c.name;
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(kindOf(sticky + "/mandex.png"), "link") << c.name;
        if (shellFollowed) {
            EXPECT_EQ(run.err, "") << c.name;
            EXPECT_TRUE(readPng(place.file("mandex.precious")).ok) << c.name;
        } else {
            EXPECT_EQ(run.err, "mandex: cannot write GRAPHDUMP file '" + sticky +
                                   "/mandex.png': Permission denied\n")
                << c.name;
            EXPECT_EQ(slurp(place.file("mandex.precious")), "old") << c.name;
        }
    }
}

// Whether the process has a file open in dir (`unnamed`: one with no name): the picture on its way.
bool writesIn(int pid, const std::string &dir, bool unnamed = false) {
    std::error_code e;
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e)) {
        const std::string to = fs::read_symlink(fd.path(), e).string();
        if (to.starts_with(dir + "/") && (!unnamed || to.ends_with(" (deleted)"))) return true;
    }
    return false;
}

// Waits up to a minute for the process to hold a file open in dir (writesIn); whether it does.
bool caughtWriting(MandexProcess &mandex, const std::string &dir, bool unnamed = false) {
    eventually([&] { return !mandex.running() || writesIn(mandex.pid, dir, unnamed); });
    return mandex.running() && writesIn(mandex.pid, dir, unnamed);
}

// A dump of about a second (under an emulator, a smaller one takes as long).
std::string slowDumpDriver() {
    const int side = underEmulation ? 2048 : 8192;
    return offscreen(side, side, 32768);
}

// kill -9 while a large picture is being written: the directory holds what it held before, and
// nothing more (the picture is written into a file with no name, or into memory first where the
// file is written in place).
TEST(Dump, AKillWhileWritingLeavesWhatWasThere) {
    const std::string driver = slowDumpDriver();
    const struct Case {
        const char *name;
        std::vector<std::string> names; // made in dir, each holding "old"; dump.png first
    } cases[] = {
        {"no file", {}},
        {"a file", {"dump.png"}},
        {"a file with a second name", {"dump.png", "other.png"}},
    };
    for (const Case &c : cases) {
        TempDir place;
        const std::string dir = place.file("d"), dump = dir + "/dump.png";
        fs::create_directory(dir);
        for (const std::string &name : c.names)
            if (name == "dump.png")
                place.write("d/dump.png", "old");
            else
                ASSERT_EQ(link(dump.c_str(), (dir + "/" + name).c_str()), 0);
        MandexProcess mandex({"", driver, "", {"GRAPHDUMP=" + dump}}); // Esc once it is drawn
        ASSERT_TRUE(caughtWriting(mandex, dir)) << c.name << ": ended before it was caught writing";
        kill(mandex.pid, SIGKILL);
        RunResult run;
        ASSERT_TRUE(mandex.wait(10, run));
        EXPECT_EQ(run.signal, SIGKILL) << c.name;
        EXPECT_EQ(namesUnder(dir), c.names) << c.name;
        for (const std::string &name : c.names) // a picture would print as thousands of bytes
            EXPECT_TRUE(slurp(dir + "/" + name) == "old") << c.name << ": " << name << " changed";
    }
}

// A file moved over the name while the picture is being written is not the one that was opened:
// it stays, and the dump says it could not be written.
TEST(Dump, AFileMovedOverTheNameMidWriteIsLeftAlone) {
    TempDir place;
    const std::string dir = place.file("d"), dump = dir + "/dump.png";
    fs::create_directory(dir);
    place.write("d/dump.png", "old");
    place.write("moved.png", "moved");
    MandexProcess mandex({"", slowDumpDriver(), "", {"GRAPHDUMP=" + dump}});
    // Held still, once its new file is on its way, while the other file is moved in.
    ASSERT_TRUE(caughtWriting(mandex, dir, true)) << "ended before it was caught writing";
    kill(mandex.pid, SIGSTOP);
    eventually([&] {
        return slurp("/proc/" + std::to_string(mandex.pid) + "/stat").find(") T ") !=
               std::string::npos;
    });
    ASSERT_TRUE(writesIn(mandex.pid, dir, true)) << "it named the picture before it was stopped";
    ASSERT_EQ(rename(place.file("moved.png").c_str(), dump.c_str()), 0);
    kill(mandex.pid, SIGCONT);
    RunResult run;
    ASSERT_TRUE(mandex.wait(60, run));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "mandex: cannot write GRAPHDUMP file '" + dump + "': Stale file handle\n");
    EXPECT_EQ(namesUnder(dir), std::vector<std::string>{"dump.png"});
    EXPECT_TRUE(slurp(dump) == "moved") << "replaced by " << slurp(dump).size() << " bytes";
}

} // namespace

// A poster (the command line's) is written as the dump is: on a file system that fills up, it
// says so, and no part of it is left.
TEST(Dump, APosterOnAFullFileSystemSaysSoAndLeavesNothing) {
    TempDir full;
    PrivateMounts mounts; // gone before the directory it mounts on
    if (!mounts.tmpfs(full.path, "size=16k")) GTEST_SKIP() << "no mount namespace (not root)";
    RunOptions o;
    o.keys = keyBytes::esc;
    o.args = {"--poster", "2048x1536", full.file("poster.png")};
    const RunResult run = runMandex(o);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "mandex: cannot write the poster '" + full.file("poster.png") +
                           "': No space left on device\n");
    EXPECT_EQ(namesUnder(full.path), std::vector<std::string>{});
}

// Screenshots (the window's Print Screen): the user's pictures directory, a name that was free,
// and never part of a picture, however the save is stopped.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support.h"
#include "../src/display/screenshot.h"

namespace {

// HOME and XDG_CONFIG_HOME set for a test, put back after it.
struct HomeFor {
    explicit HomeFor(const std::string &home) {
        for (const char *name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char *v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~HomeFor() {
        for (const auto &[name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(Screenshot, GoesToThePicturesDirectoryOfTheUsersSettings) {
    TempDir home;
    HomeFor use(home.path);
    EXPECT_EQ(picturesDirectory(), home.path); // no settings and no ~/Pictures
    std::filesystem::create_directories(home.file("Pictures"));
    EXPECT_EQ(picturesDirectory(), home.file("Pictures"));
    std::filesystem::create_directories(home.file(".config"));
    std::filesystem::create_directories(home.file("Bilder"));
    home.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(picturesDirectory(), home.file("Bilder"));
    home.write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + home.file("Pictures") + "\"\n");
    EXPECT_EQ(picturesDirectory(), home.file("Pictures"));
    home.write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/gone\"\n"); // not there
    EXPECT_EQ(picturesDirectory(), home.file("Pictures"));
}

TEST(Screenshot, NeverReplacesAFileAndSaysWhyItCannotWrite) {
    TempDir dir;
    const uint16_t pixels[6] = {0, 1, 2, 3, 4, 5};
    std::string why;
    const std::string first = saveScreenshot(dir.path, pixels, 3, 2, 16, why);
    const std::string second = saveScreenshot(dir.path, pixels, 3, 2, 16, why);
    ASSERT_NE(first, "") << why;
    ASSERT_NE(second, "") << why;
    EXPECT_NE(first, second);
    for (const std::string &path : {first, second}) {
        const Png png = readPng(path);
        ASSERT_TRUE(png.ok) << path;
        EXPECT_EQ(png.picture.pixels, std::vector<uint16_t>(pixels, pixels + 6));
    }
    EXPECT_EQ(saveScreenshot(dir.file("missing"), pixels, 3, 2, 16, why), "");
    EXPECT_NE(why, "");
}

// Print Screen killed at any moment while it saves: the pictures directory holds whole pictures
// under their names and nothing else, never an empty or partial one, never a temporary file. Each
// save runs in a child process, killed after a random part of the time a save takes.
TEST(Screenshot, AKillWhileSavingLeavesAWholePictureOrNothing) {
    TempDir dir;
    const Picture picture = render(startView(), 1024, 768, 256, true);
    const uint16_t *pixels = picture.pixels.data();
    std::string why;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_NE(saveScreenshot(dir.path, pixels, 1024, 768, 256, why), "") << why;
    const double saveSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::mt19937 rng(20261224);
    std::uniform_real_distribution<double> when(0, 1.2 * saveSeconds);
    for (int kill = 0; kill < 60; ++kill) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            if (write(ready[1], "s", 1) != 1) _exit(2);
            std::string childWhy;
            _exit(saveScreenshot(dir.path, pixels, 1024, 768, 256, childWhy).empty());
        }
        close(ready[1]);
        char b;
        ASSERT_EQ(read(ready[0], &b, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::duration<double>(when(rng)));
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    int pictures = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name.starts_with("mandex-") && name.ends_with(".png")) << name;
        const Png png = readPng(entry.path());
        EXPECT_TRUE(png.ok && png.picture.pixels == picture.pixels)
            << name << ": " << entry.file_size() << " bytes";
        ++pictures;
    }
    EXPECT_GT(pictures, 1) << "no save ever finished before its kill";
}

} // namespace

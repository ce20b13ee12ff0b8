// Screenshots: the pictures directory of the XDG user-dirs convention, and a name that is new.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../png_dump.h"
#include "../../screenshot.h"

static bool isDirectory(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::string homeDirectory() {
    const char *home = std::getenv("HOME");
    if (home && *home) return home;
    const struct passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : ".";
}

std::string picturesDirectory() {
    const std::string home = homeDirectory();
    const char *config = std::getenv("XDG_CONFIG_HOME");
    const std::string dirs =
        (config && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    // Lines of the form XDG_PICTURES_DIR="$HOME/Pictures" or ="/an/absolute/path".
    std::ifstream in(dirs);
    const std::string key = "XDG_PICTURES_DIR=";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
        std::string value = line.substr(at + key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (!value.empty() && value[0] == '/' && isDirectory(value)) return value;
    }
    if (isDirectory(home + "/Pictures")) return home + "/Pictures";
    return home;
}

std::function<std::string(int)> pictureNames(const std::string &tail) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm local;
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&now, &local));
    return [base = "mandex-" + std::string(stamp) + tail](int n) {
        std::string name = base;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        return name + ".png";
    };
}

std::string saveScreenshot(const std::string &dir, const uint16_t *pixels, int width, int height,
                           int stride, int colours, std::string &why) {
    return saveNewScreenPng(dir, pictureNames(""), 1000, pixels, width, height, stride, colours,
                            why);
}

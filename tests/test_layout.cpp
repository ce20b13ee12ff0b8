// Who may include whom in src/: each folder's #include lines held to one table, so the rooms of
// docs/ARCHITECTURE.md and the code cannot drift apart. A failure names the file, the line and the
// rule it breaks.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "helpers.h"

namespace fs = std::filesystem;

namespace {

// A folder of src/ and what its files may include: "dir/" is any file of dir's own (not of its
// subfolders), anything else one file.
struct Room {
    const char *folder;
    std::vector<std::string> mayInclude;
    const char *rule;
};

const std::vector<Room> rooms = {
    {"src/explorer",
     {"src/explorer/", "src/display/graph.h", "src/display/keyboard.h", "src/display/key_codes.h",
      "src/display/poster_png.h", "src/display/printable.h", "src/display/view_numbers.h",
      "src/render/render.h"},
     "the explorer includes itself, the program's face of the kit (graph.h, keyboard.h, "
     "key_codes.h, poster_png.h, printable.h, view_numbers.h) and the renderer's entry header "
     "(render.h)"},
    {"src/render", {"src/render/"}, "the renderer includes only its own files"},
    {"src/display", {"src/display/"}, "the kit's core includes only the core"},
    {"src/display/window",
     {"src/display/", "src/display/window/"},
     "a surface includes the core and itself, no platform's file and no other surface's"},
    {"src/display/offscreen",
     {"src/display/", "src/display/offscreen/"},
     "a surface includes the core and itself, no platform's file and no other surface's"},
    {"src/display/terminal",
     {"src/display/", "src/display/terminal/"},
     "a surface includes the core and itself, no platform's file and no other surface's"},
    {"src/display/canvas",
     {"src/display/", "src/display/canvas/"},
     "a surface includes the core and itself, no platform's file and no other surface's"},
    {"src/display/platform/posix",
     {"src/display/", "src/display/platform/posix/"},
     "a platform includes the core and itself, no surface's file and no other platform's"},
    {"src/display/platform/web",
     {"src/display/", "src/display/platform/web/"},
     "a platform includes the core and itself, no surface's file and no other platform's"},
};

// The libraries that only some rooms know, by the start of their headers' names.
struct Library {
    const char *header;
    std::vector<std::string> folders;
};
const std::vector<Library> libraries = {
    {"<SDL", {"src/display/window"}},
    {"<emscripten", {"src/display/canvas", "src/display/platform/web"}},
    {"<png.h>", {"src/display/platform/posix"}},
    {"<termios.h>", {"src/display/platform/posix"}},
    {"<zlib.h>", {"src/display/platform/posix", "src/display/terminal"}},
    {"<hwy/", {"src/render"}},
};

std::string joinedWithOr(const std::vector<std::string> &names) {
    std::string all;
    for (size_t i = 0; i < names.size(); ++i) all += (i ? " or " : "") + names[i];
    return all;
}

bool allowed(const Room &room, const std::string &target) {
    for (const std::string &may : room.mayInclude) {
        if (may.back() != '/') {
            if (target == may) return true;
        } else if (target.compare(0, may.size(), may) == 0 &&
                   target.find('/', may.size()) == std::string::npos) {
            return true;
        }
    }
    return false;
}

// Every #include of the source files under root/src that breaks the table, one line each.
std::vector<std::string> includeViolations(const fs::path &root) {
    static const std::regex includeLine(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::vector<std::string> found;
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(root / "src"))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        const std::string name = file.lexically_relative(root).generic_string();
        const std::string folder = file.parent_path().lexically_relative(root).generic_string();
        const auto room = std::find_if(rooms.begin(), rooms.end(),
                                       [&](const Room &r) { return folder == r.folder; });
        if (room == rooms.end()) {
            found.push_back(name + ": its folder " + folder + " has no row in the include rules");
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int lineNo = 1; std::getline(in, line); ++lineNo) {
            std::smatch m;
            if (!std::regex_search(line, m, includeLine)) continue;
            const std::string at = name + ":" + std::to_string(lineNo) + ": ";
            if (m[1] == "<") {
                std::string header = m[2].str();
                header.insert(header.begin(), '<');
                header.push_back('>');
                for (const Library &lib : libraries)
                    if (header.compare(0, std::string(lib.header).size(), lib.header) == 0 &&
                        std::find(lib.folders.begin(), lib.folders.end(), folder) ==
                            lib.folders.end())
                        found.push_back(at + "includes " + header + ", which only " +
                                        joinedWithOr(lib.folders) + " may know");
                continue;
            }
            const fs::path target = (file.parent_path() / m[2].str()).lexically_normal();
            const std::string targetName = target.lexically_relative(root).generic_string();
            if (!fs::exists(target))
                found.push_back(at + "includes " + m[2].str() + ", which names no file");
            else if (!allowed(*room, targetName))
                found.push_back(at + "includes " + targetName + ": " + room->rule);
        }
    }
    return found;
}

// A CMake file's text without its comments, which may name files of other folders.
std::string cmakeCode(const fs::path &path) {
    std::ifstream in(path);
    std::string code, line;
    while (std::getline(in, line)) code += line.substr(0, line.find('#')) + "\n";
    return code;
}

// How often `text` names the file `name` as a word of its own (after a space, a parenthesis or a
// slash, not inside a longer name).
int timesNamed(const std::string &text, const std::string &name) {
    int times = 0;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const char before = at ? text[at - 1] : ' ';
        const size_t end = at + name.size();
        const char after = end < text.size() ? text[end] : ' ';
        if ((std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.' ||
             before == '-') ||
            std::isalnum(static_cast<unsigned char>(after)) || after == '_')
            continue;
        ++times;
    }
    return times;
}

// Every .cpp under root/src that its folder's CMakeLists.txt does not name exactly once, or that
// another CMake file of the tree names by its path: one line each.
std::vector<std::string> cmakeListViolations(const fs::path &root) {
    std::vector<fs::path> lists; // every CMake file outside the build directories
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() &&
            (name.rfind("build", 0) == 0 || name == ".git" || name == "node_modules")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() &&
            (name == "CMakeLists.txt" || it->path().extension() == ".cmake"))
            lists.push_back(it->path());
    }
    std::vector<std::string> found;
    std::vector<fs::path> sources;
    for (const auto &entry : fs::recursive_directory_iterator(root / "src"))
        if (entry.is_regular_file() && entry.path().extension() == ".cpp")
            sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    for (const fs::path &source : sources) {
        const std::string name = source.lexically_relative(root).generic_string();
        const fs::path own = source.parent_path() / "CMakeLists.txt";
        const int times =
            fs::exists(own) ? timesNamed(cmakeCode(own), source.filename().string()) : 0;
        if (times != 1)
            found.push_back(name + ": named " + std::to_string(times) + " times in " +
                            own.lexically_relative(root).generic_string());
        const std::string fromSrc = source.lexically_relative(root / "src").generic_string();
        for (const fs::path &list : lists)
            if (list != own && timesNamed(cmakeCode(list), fromSrc) > 0)
                found.push_back(name + ": named in " +
                                list.lexically_relative(root).generic_string() +
                                ", outside its folder's list");
    }
    return found;
}

} // namespace

TEST(Layout, EveryIncludeInSrcKeepsTheRulesOfItsFolder) {
    const std::vector<std::string> found = includeViolations(MANDEX_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << joinedLines(found);
}

// A tree of the same shape with one include a file, each either allowed or not: the check finds
// exactly the forbidden ones, at their line, with their rule.
TEST(Layout, AForbiddenIncludeIsNamedWithItsFileLineAndRule) {
    struct Case {
        const char *file;
        const char *include;
        const char *expected; // "" where the include is allowed
    };
    const Case cases[] = {
        {"src/explorer/zoom.cpp", "\"../display/graph.h\"", ""},
        {"src/explorer/main.cpp", "\"../render/render.h\"", ""},
        {"src/explorer/a.cpp", "\"../display/window/window.h\"",
         "src/explorer/a.cpp:2: includes src/display/window/window.h: the explorer includes"},
        {"src/explorer/b.cpp", "\"../render/escape.h\"",
         "src/explorer/b.cpp:2: includes src/render/escape.h: the explorer includes"},
        {"src/explorer/c.cpp", "\"../display/surface.h\"",
         "src/explorer/c.cpp:2: includes src/display/surface.h: the explorer includes"},
        {"src/render/escape.cpp", "\"../explorer/globals.h\"",
         "src/render/escape.cpp:2: includes src/explorer/globals.h: the renderer includes only"},
        {"src/render/put.cpp", "\"../display/graph.h\"",
         "src/render/put.cpp:2: includes src/display/graph.h: the renderer includes only"},
        {"src/display/keyboard.cpp", "\"platform/posix/terminal.h\"",
         "src/display/keyboard.cpp:2: includes src/display/platform/posix/terminal.h: the kit's "
         "core"},
        {"src/display/pointer.cpp", "\"window/window.h\"",
         "src/display/pointer.cpp:2: includes src/display/window/window.h: the kit's core"},
        {"src/display/window/window.cpp", "\"../surface.h\"", ""},
        {"src/display/window/keys.cpp", "\"../platform/posix/terminal.h\"",
         "src/display/window/keys.cpp:2: includes src/display/platform/posix/terminal.h: a "
         "surface"},
        {"src/display/window/canvas.cpp", "\"../canvas/canvas.h\"",
         "src/display/window/canvas.cpp:2: includes src/display/canvas/canvas.h: a surface"},
        {"src/display/canvas/canvas.cpp", "<emscripten.h>", ""},
        {"src/display/canvas/keys.cpp", "\"../platform/web/web_key_map.h\"",
         "src/display/canvas/keys.cpp:2: includes src/display/platform/web/web_key_map.h: a "
         "surface"},
        {"src/display/canvas/sdl.cpp", "<SDL.h>",
         "src/display/canvas/sdl.cpp:2: includes <SDL.h>, which only src/display/window"},
        {"src/display/offscreen/png.cpp", "<png.h>",
         "src/display/offscreen/png.cpp:2: includes <png.h>, which only "
         "src/display/platform/posix"},
        {"src/display/platform/posix/signals.cpp", "\"../../graph.h\"", ""},
        {"src/display/platform/posix/window.cpp", "\"../../window/window.h\"",
         "src/display/platform/posix/window.cpp:2: includes src/display/window/window.h: a "
         "platform"},
        {"src/display/platform/posix/page.cpp", "\"../web/web_key_map.h\"",
         "src/display/platform/posix/page.cpp:2: includes src/display/platform/web/web_key_map.h: "
         "a "
         "platform"},
        {"src/display/platform/web/standard_input.cpp", "<emscripten.h>", ""},
        {"src/display/platform/web/canvas.cpp", "\"../../canvas/canvas.h\"",
         "src/display/platform/web/canvas.cpp:2: includes src/display/canvas/canvas.h: a platform"},
        {"src/display/platform/web/raw.cpp", "<termios.h>",
         "src/display/platform/web/raw.cpp:2: includes <termios.h>, which only "
         "src/display/platform/posix"},
        {"src/display/window/gone.cpp", "\"nowhere.h\"",
         "src/display/window/gone.cpp:2: includes nowhere.h, which names no file"},
    };
    const fs::path root = fs::temp_directory_path() / ("mandex-layout-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (const char *header :
         {"src/display/graph.h", "src/display/surface.h", "src/display/window/window.h",
          "src/display/canvas/canvas.h", "src/display/platform/posix/terminal.h",
          "src/display/platform/web/web_key_map.h", "src/render/render.h", "src/render/escape.h",
          "src/explorer/globals.h"}) {
        fs::create_directories((root / header).parent_path());
        std::ofstream(root / header) << "#pragma once\n";
    }
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        fs::create_directories((root / c.file).parent_path());
        std::ofstream(root / c.file) << "// a file\n#include " << c.include << "\n";
        if (*c.expected) expected.push_back(c.expected);
    }
    std::vector<std::string> found = includeViolations(root);
    fs::remove_all(root);
    ASSERT_EQ(found.size(), expected.size()) << joinedLines(found);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].compare(0, expected[i].size(), expected[i]), 0)
            << found[i] << "\nexpected to start with\n"
            << expected[i];
}

// Each folder of src/ is one library, its CMakeLists.txt naming its sources: no source is left out
// of it, named twice, or named by a list elsewhere (a program, a test or the web build).
TEST(Layout, EverySourceInSrcIsNamedOnceInItsFolderList) {
    const std::vector<std::string> found = cmakeListViolations(MANDEX_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << joinedLines(found);
}

TEST(Layout, ASourceListedOutsideItsFolderOrNotOnceIsNamed) {
    const fs::path root = fs::temp_directory_path() / ("mandex-lists-" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::pair<const char *, const char *> files[] = {
        {"src/a/one.cpp", ""},
        {"src/a/two.cpp", ""},
        {"src/a/three.cpp", ""},
        {"src/a/CMakeLists.txt", "add_library(a one.cpp two.cpp two.cpp gone.cpp)\n"},
        {"src/b/one.cpp", ""},
        {"src/b/CMakeLists.txt",
         "# not a/one.cpp\nadd_library(b ${CMAKE_CURRENT_SOURCE_DIR}/one.cpp)\n"},
        {"tests/CMakeLists.txt", "add_executable(t test_one.cpp ../src/a/one.cpp)\n"},
        {"build/CMakeLists.txt", "add_executable(t ../src/b/one.cpp)\n"},
    };
    for (const auto &[path, text] : files) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    const std::vector<std::string> found = cmakeListViolations(root);
    fs::remove_all(root);
    const std::vector<std::string> expected = {
        "src/a/one.cpp: named in tests/CMakeLists.txt, outside its folder's list",
        "src/a/three.cpp: named 0 times in src/a/CMakeLists.txt",
        "src/a/two.cpp: named 2 times in src/a/CMakeLists.txt",
    };
    EXPECT_EQ(found, expected) << joinedLines(found);
}

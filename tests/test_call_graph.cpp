// Who calls whom in the kit (src/display/): no two of its files call each other, directly or
// round a loop, and no include runs against the calls. A file and the header of its name are one
// room; a room depends on another where one of its files includes the other's header, or where its
// object calls a function the other's object defines (as the linker sees it: `nm`). Reads of
// another room's state are not calls, and are left out. A failure names each loop, step by step.
#include <algorithm>
#include <cstdio>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "helpers.h"

namespace fs = std::filesystem;

namespace {

// What one room depends on, each with why: "includes x.h" or "calls f()".
using Edges = std::map<std::string, std::map<std::string, std::string>>;

// Every loop of rooms in `edges`: each once, as the rooms that reach each other (a strongly
// connected part), then the shortest way round from the first of them, step by step
// ("a includes b.h of b", "b calls f() of a").
std::vector<std::string> loopsIn(const Edges &edges) {
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> parts;
    int next = 0;
    std::function<void(const std::string &)> visit = [&](const std::string &v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        if (const auto out = edges.find(v); out != edges.end())
            for (const auto &[w, why] : out->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        if (low[v] != index[v]) return;
        std::vector<std::string> part;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            part.push_back(w);
        } while (w != v);
        if (part.size() > 1) parts.push_back(part);
    };
    for (const auto &[v, out] : edges)
        if (!index.count(v)) visit(v);

    std::vector<std::string> loops;
    for (std::vector<std::string> part : parts) {
        std::sort(part.begin(), part.end());
        const std::set<std::string> in(part.begin(), part.end());
        // The shortest way from the part's first room back to it, inside the part.
        std::map<std::string, std::string> cameFrom;
        std::vector<std::string> frontier{part[0]};
        bool closed = false;
        for (size_t i = 0; i < frontier.size() && !closed; ++i) {
            for (const auto &[w, why] : edges.at(frontier[i])) {
                if (!in.count(w) || (cameFrom.count(w) && w != part[0])) continue;
                cameFrom[w] = frontier[i];
                if (w == part[0]) {
                    closed = true;
                    break;
                }
                frontier.push_back(w);
            }
        }
        std::vector<std::string> way{part[0]};
        for (std::string at = cameFrom[part[0]]; at != part[0]; at = cameFrom[at])
            way.insert(way.begin() + 1, at);
        way.push_back(part[0]);
        std::string text = "a loop among " + std::to_string(part.size()) + " rooms (";
        for (size_t i = 0; i < part.size(); ++i) text += (i ? ", " : "") + part[i];
        text += "), one way round:";
        for (size_t i = 0; i + 1 < way.size(); ++i)
            text += "\n  " + way[i] + " " + edges.at(way[i]).at(way[i + 1]) + " of " + way[i + 1];
        loops.push_back(text);
    }
    return loops;
}

// The room a source path belongs to: its path without its extension, from the tree's root.
std::string roomOf(const std::string &path) { return path.substr(0, path.rfind('.')); }

// Every "includes" edge between the rooms of root/src/display.
void addIncludes(const fs::path &root, Edges &edges) {
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
    for (const auto &entry : fs::recursive_directory_iterator(root / "src/display")) {
        if (!entry.is_regular_file()) continue;
        const fs::path file = entry.path();
        const std::string from = roomOf(file.lexically_relative(root).generic_string());
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, includeLine)) continue;
            const fs::path target = (file.parent_path() / m[1].str()).lexically_normal();
            const std::string to = roomOf(target.lexically_relative(root).generic_string());
            if (to != from && to.rfind("src/display/", 0) == 0)
                edges[from].emplace(to, "includes " + target.filename().string());
        }
    }
}

// The room of an object file CMake built from a source of src/display: the object of
// build/src/display/window/CMakeFiles/mandex_window.dir/window.cpp.o is src/display/window/window.
std::string roomOfObject(const std::string &object, const std::string &buildDir) {
    const std::string rel = fs::path(object).lexically_relative(buildDir).generic_string();
    const size_t cmake = rel.find("/CMakeFiles/");
    const size_t dir = rel.find(".dir/", cmake);
    if (cmake == std::string::npos || dir == std::string::npos) return "";
    return rel.substr(0, cmake + 1) + roomOf(roomOf(rel.substr(dir + 5))); // .cpp.o
}

std::string demangled(const std::string &symbol) {
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 ? std::string(name.get()) : symbol;
}

// Every "calls" edge between the rooms whose objects are listed in `objects`: a function one
// defines (nm's T) that another's object needs (U).
void addCalls(const std::vector<std::string> &objects, const std::string &buildDir, Edges &edges) {
    std::map<std::string, std::string> definedIn;       // function symbol: its room
    std::map<std::string, std::set<std::string>> needs; // room: undefined symbols
    for (const std::string &object : objects) {
        const std::string room = roomOfObject(object, buildDir);
        ASSERT_FALSE(room.empty()) << object << ": not an object of a source under src/display";
        const std::string command = std::string(MANDEX_NM) + " '" + object + "'";
        FILE *nm = popen(command.c_str(), "r");
        ASSERT_NE(nm, nullptr) << command;
        char buf[4096];
        while (std::fgets(buf, sizeof buf, nm)) {
            char a[1024], b[1024], c[2048];
            const int n = std::sscanf(buf, "%1023s %1023s %2047s", a, b, c);
            if (n == 3 && std::string(b) == "T") definedIn[c] = room;
            if (n == 2 && std::string(a) == "U") needs[room].insert(b);
        }
        ASSERT_EQ(pclose(nm), 0) << command;
    }
    for (const auto &[room, symbols] : needs)
        for (const std::string &s : symbols)
            if (const auto d = definedIn.find(s); d != definedIn.end() && d->second != room)
                edges[room].emplace(
                    d->second,
                    "calls " + demangled(s).substr(0, demangled(s).find_first_of("([")) + "()");
}

std::vector<std::string> kitObjects() {
    std::ifstream in(MANDEX_KIT_OBJECTS);
    std::vector<std::string> objects;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find("/src/display/") != std::string::npos)
            objects.push_back(line);
    return objects;
}

} // namespace

TEST(CallGraph, NoTwoFilesOfTheKitCallOrIncludeEachOtherRoundALoop) {
    const std::vector<std::string> objects = kitObjects();
    ASSERT_GT(objects.size(), 20u) << "the kit's objects, listed in " << MANDEX_KIT_OBJECTS;
    Edges edges;
    addIncludes(MANDEX_SOURCE_DIR, edges);
    ASSERT_NO_FATAL_FAILURE(addCalls(objects, MANDEX_BUILD_DIR, edges));
    const std::vector<std::string> loops = loopsIn(edges);
    EXPECT_TRUE(loops.empty()) << joinedLines(loops);
}

// Loops of each length found, each step with its reason; a graph without one gives none.
TEST(CallGraph, ALoopIsNamedStepByStep) {
    struct Case {
        const char *what;
        Edges edges;
        std::vector<std::string> loops;
    };
    const Case cases[] = {
        {"a chain and a diamond, no loop",
         {{"a", {{"b", "calls f()"}, {"c", "includes c.h"}}},
          {"b", {{"d", "calls g()"}}},
          {"c", {{"d", "includes d.h"}}}},
         {}},
        {"two files calling each other",
         {{"w", {{"x", "calls pump()"}}}, {"x", {{"w", "calls close()"}}}},
         {"a loop among 2 rooms (w, x), one way round:\n  w calls pump() of x\n  x calls close() "
          "of w"}},
        {"an include against the calls, round three rooms",
         {{"driver", {{"pointer", "calls note()"}}},
          {"pointer", {{"keys", "calls source()"}}},
          {"keys", {{"driver", "includes driver.h"}}},
          {"other", {{"keys", "includes keys.h"}}}},
         {"a loop among 3 rooms (driver, keys, pointer), one way round:\n  driver calls note() of "
          "pointer\n  pointer calls source() of keys\n  keys includes driver.h of driver"}},
    };
    for (const Case &c : cases) EXPECT_EQ(loopsIn(c.edges), c.loops) << c.what;
}

// docs/ARCHITECTURE.md against the tree: every path and every name it writes in backticks must be
// there, so that a renamed file, folder or function fails here instead of leaving the page wrong,
// and every rule it gives is one line naming the test that holds it. A failure names the line of
// the page and what it names.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "helpers.h"

namespace fs = std::filesystem;

namespace {

// The tree's files that a name may be found in: sources, scripts, build files, the page; not the
// build directories, the installed node modules, nor the pages of prose (docs/, README.md), which
// would find every name in themselves.
struct Tree {
    std::vector<std::string> paths; // relative to the root, with '/'
    std::vector<std::string> texts; // their contents, in the same order
};

bool skipped(const std::string &relative) {
    const std::string top = relative.substr(0, relative.find('/'));
    return top.rfind("build", 0) == 0 || top == ".git" || top == "docs" || top == "README.md" ||
           relative.find("node_modules") != std::string::npos;
}

Tree readTree(const fs::path &root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (skipped(relative)) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        tree.paths.push_back(relative);
        tree.texts.push_back(text.str());
    }
    return tree;
}

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `text` holds `name`, not as part of a longer word.
bool holdsName(const std::string &text, const std::string &name) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const bool before = at > 0 && wordChar(name.front()) && wordChar(text[at - 1]);
        const size_t end = at + name.size();
        const bool after = end < text.size() && wordChar(name.back()) && wordChar(text[end]);
        if (!before && !after) return true;
    }
    return false;
}

bool anyHolds(const Tree &tree, const std::string &name) {
    return std::any_of(tree.texts.begin(), tree.texts.end(),
                       [&](const std::string &t) { return holdsName(t, name); });
}

// A path: one word with a slash in it, or ending in a file's extension.
bool isPath(const std::string &span) {
    static const std::regex extension(
        R"(.*\.(h|cpp|cmake|txt|json|md|js|mjs|html|css|sh|py|drv|png|xml|desktop|webmanifest|6)$)");
    return span.find_first_of(" \t") == std::string::npos &&
           (span.find('/') != std::string::npos || std::regex_match(span, extension));
}

// A path names something when it is a file or folder from the root or from src/, or the end of
// a file's path (`graph.h`, `window/window.h`), a '*' standing for any part of one name.
bool pathExists(const fs::path &root, const Tree &tree, std::string span) {
    while (span.size() > 1 && span.back() == '/') span.pop_back();
    if (span.find('*') == std::string::npos)
        if (fs::exists(root / span) || fs::exists(root / "src" / span)) return true;
    std::string pattern;
    for (char c : span) {
        if (c == '*') {
            pattern += "[^/]*";
            continue;
        }
        if (std::string(".^$|()[]{}+?\\").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    const std::regex ending("(.*/)?" + pattern + "(/.*)?");
    return std::any_of(tree.paths.begin(), tree.paths.end(),
                       [&](const std::string &p) { return std::regex_match(p, ending); });
}

// Every span in backticks of `doc` (outside fenced blocks) that names nothing in the tree at
// root, one line each: "<docName>:<line>: `<span>` ...".
std::vector<std::string> missingNames(const fs::path &root, const std::string &docName,
                                      const std::string &doc) {
    static const std::regex testName(R"(([A-Z]\w*)\.(\*|[A-Z]\w*))");
    static const std::regex member(R"((\w+)::(\w+))");
    const Tree tree = readTree(root);
    std::vector<std::string> missing;
    std::istringstream lines(doc);
    std::string line;
    bool fenced = false;
    for (int lineNo = 1; std::getline(lines, line); ++lineNo) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        for (size_t open = line.find('`'); open != std::string::npos;) {
            const size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            const std::string span = line.substr(open + 1, close - open - 1);
            open = line.find('`', close + 1);
            if (span.empty()) continue;
            const std::string at = docName + ":" + std::to_string(lineNo) + ": `" + span + "` ";
            if (std::smatch test; std::regex_match(span, test, testName)) {
                // A test or a suite of them, as GoogleTest's filters name them.
                const std::string defined =
                    test[1].str() + (test[2] == "*" ? "," : ", " + test[2].str() + ")");
                if (!anyHolds(tree, "TEST(" + defined) && !anyHolds(tree, "TEST_F(" + defined))
                    missing.push_back(at + "is no test of the tree");
            } else if (isPath(span)) {
                if (!pathExists(root, tree, span))
                    missing.push_back(at + "names no file or folder");
            } else if (std::smatch parts; std::regex_match(span, parts, member)) {
                // Type::member: both names are in the tree.
                if (!anyHolds(tree, parts[1]) || !anyHolds(tree, parts[2]))
                    missing.push_back(at + "is in no file of the tree");
            } else if (!anyHolds(tree, span)) {
                missing.push_back(at + "is in no file of the tree");
            }
        }
    }
    return missing;
}

// Every rule of `doc` that is not one line "**Invariant:** ..." naming, in backticks, the test
// that holds it: a GoogleTest test (`Suite.Name`, checked above to be in the tree) or a test of
// the page, its file (`web/tests/x.test.mjs`) and then its title in double quotes, which that file
// must hold. One line each: "<docName>:<line>: ...".
std::vector<std::string> unheldRules(const fs::path &root, const std::string &docName,
                                     const std::string &doc) {
    static const std::regex test(R"(`[A-Z]\w*\.[A-Z]\w*`)");
    static const std::regex pageTest(R"re(`(web/tests/[\w.-]+\.mjs)`[^"]*"([^"]+)")re");
    std::vector<std::string> found;
    std::istringstream lines(doc);
    std::string line;
    for (int lineNo = 1; std::getline(lines, line); ++lineNo) {
        const std::string at = docName + ":" + std::to_string(lineNo) + ": ";
        // A rule: a line that starts in bold and says it is an invariant.
        const bool rule = line.rfind("**", 0) == 0 && line.find("nvariant") != std::string::npos;
        if (!rule) continue;
        if (line.rfind("**Invariant:** ", 0) != 0) {
            found.push_back(at + "a rule is one line that starts \"**Invariant:** \"");
            continue;
        }
        bool held = std::regex_search(line, test);
        for (std::sregex_iterator m(line.begin(), line.end(), pageTest), end; m != end; ++m) {
            std::ifstream in(root / (*m)[1].str());
            std::ostringstream text;
            text << in.rdbuf();
            if (text.str().find("test('" + (*m)[2].str() + "'") != std::string::npos)
                held = true;
            else
                found.push_back(at + (*m)[1].str() + " has no test \"" + (*m)[2].str() + "\"");
        }
        if (!held) found.push_back(at + "an invariant that names no test holding it");
    }
    return found;
}

} // namespace

TEST(ArchitectureDoc, EveryPathAndNameInBackticksIsInTheTree) {
    const fs::path root = MANDEX_SOURCE_DIR;
    std::ifstream in(root / "docs/ARCHITECTURE.md");
    ASSERT_TRUE(in) << "docs/ARCHITECTURE.md is missing";
    std::ostringstream doc;
    doc << in.rdbuf();
    const std::vector<std::string> missing = missingNames(root, "docs/ARCHITECTURE.md", doc.str());
    EXPECT_TRUE(missing.empty()) << joinedLines(missing);
}

TEST(ArchitectureDoc, EveryInvariantIsOneLineNamingTheTestThatHoldsIt) {
    const fs::path root = MANDEX_SOURCE_DIR;
    std::ifstream in(root / "docs/ARCHITECTURE.md");
    std::ostringstream doc;
    doc << in.rdbuf();
    const std::vector<std::string> found = unheldRules(root, "docs/ARCHITECTURE.md", doc.str());
    EXPECT_TRUE(found.empty()) << joinedLines(found);
}

// Rules held by a test of each kind, and rules that are not: named with their line.
TEST(ArchitectureDoc, ARuleThatNamesNoTestIsReportedWithItsLine) {
    const fs::path root = fs::temp_directory_path() / ("mandex-rules-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "web/tests");
    std::ofstream(root / "web/tests/a.test.mjs") << "test('it draws', async () => {});\n";
    const std::string doc =
        "# A page\n"
        "**Invariant:** held (`Layout.Rules`).\n"
        "**Invariant:** held by the page (`web/tests/a.test.mjs`, \"it draws\").\n"
        "**Invariant:** held by nothing.\n"
        "**Architecture invariant:** a rule of the old form (`Layout.Rules`).\n"
        "**Invariant:** a page test gone (`web/tests/a.test.mjs`, \"it flies\").\n"
        "Prose is no rule.\n";
    const std::vector<std::string> found = unheldRules(root, "page.md", doc);
    fs::remove_all(root);
    const std::vector<std::string> expected = {
        "page.md:4: an invariant that names no test holding it",
        "page.md:5: a rule is one line that starts \"**Invariant:** \"",
        "page.md:6: web/tests/a.test.mjs has no test \"it flies\"",
        "page.md:6: an invariant that names no test holding it",
    };
    EXPECT_EQ(found, expected) << joinedLines(found);
}

// A small tree and a page about it: what the page names is found as a path from the root or from
// src/, as the end of a path, through a '*', as a test, or as a whole word of a file; a renamed
// file, a test that is gone, a part of a word, a word found only in the prose pages or the build
// are reported, and nothing in a fenced block is looked at.
TEST(ArchitectureDoc, ANameNotInTheTreeIsReportedWithItsLine) {
    const fs::path root =
        fs::temp_directory_path() / ("mandex-architecture-" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::pair<const char *, const char *> files[] = {
        {"src/display/graph.h", "extern GraphDrv *graphSys;\n"},
        {"src/display/window/window.cpp", "static void presentNow() {}\n"},
        {"tests/test_layout.cpp", "TEST(Layout, Rules) {}\n"},
        {"docs/ARCHITECTURE.md", "onlyInProse\n"},
        {"build/stale.h", "onlyInBuild\n"},
    };
    for (const auto &[path, text] : files) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    const std::string doc =
        "# A page\n"
        "`src/display/` and `display/window/` and `graph.h`, `window/window.cpp`\n"
        "`graphSys`, `GraphDrv`, `presentNow` and `tests/test_*.cpp`\n"
        "`Layout.Rules`, `Layout.*`, `GraphDrv::graphSys`, `Layout.Gone`\n"
        "`src/display/window/windows.cpp` was renamed\n"
        "`graph` is part of a word, `onlyInProse` and `onlyInBuild`\n"
        "```\n`notInTheTree`\n```\n"
        "`src/display/canvas/`\n";
    const std::vector<std::string> found = missingNames(root, "page.md", doc);
    fs::remove_all(root);
    const std::vector<std::string> expected = {
        "page.md:4: `Layout.Gone` is no test of the tree",
        "page.md:5: `src/display/window/windows.cpp` names no file or folder",
        "page.md:6: `graph` is in no file of the tree",
        "page.md:6: `onlyInProse` is in no file of the tree",
        "page.md:6: `onlyInBuild` is in no file of the tree",
        "page.md:10: `src/display/canvas/` names no file or folder",
    };
    EXPECT_EQ(found, expected) << joinedLines(found);
}

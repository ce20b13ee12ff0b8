// How large the program's files and functions may grow, so that each stays one job a reader can
// hold: no file in src/ or web/ (the page's tests aside) over 400 lines, no function over 100 but
// the renderer's two whose length is argued at their tops. A function is measured from the line
// of its opening brace to the line of its closing one, found by matching braces outside comments,
// strings and (in JavaScript) template literals and regular expressions.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"

namespace fs = std::filesystem;

namespace {

constexpr int longestFile = 400;
constexpr int longestFunction = 100;

// The functions allowed to be longer, each with the words its leading comment must hold to say
// why: the renderer's block loop and its refill, whose steps share registers a call would spill.
struct Excepted {
    const char *file;
    const char *function;
};
const Excepted excepted[] = {
    {"src/render/column_blocks-inl.h", "runBlocks"},
    {"src/render/lane_refill-inl.h", "runRefilled"},
};
const char *const argument = "longer than 100 lines"; // what an excepted function's top says

// One function found: where its body opens, how many lines it spans, its name ("" for a lambda
// or an arrow function), and the comment lines right above its head.
struct Function {
    int line = 0, lines = 0;
    std::string name, comment;
};

bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// A token as the scanner keeps it: its text (one character for punctuation) and its line.
struct Token {
    std::string text;
    int line;
};

// The code's tokens with comments, strings, template literals, regular expressions and
// preprocessor lines taken out (a string becomes the token "\"").
std::vector<Token> tokens(const std::string &code, bool js) {
    std::vector<Token> out;
    std::vector<int> templateDepth; // JavaScript: brace depth at which each open ${ returns
    int depth = 0, line = 1;
    bool lineStart = true;
    auto regexMayStart = [&] {
        if (out.empty()) return true;
        const std::string &t = out.back().text;
        static const char *const words[] = {"return", "typeof", "case",  "in",    "of",   "new",
                                            "delete", "void",   "throw", "yield", "await"};
        if (identChar(t[0]))
            return std::find_if(std::begin(words), std::end(words),
                                [&](auto w) { return t == w; }) != std::end(words);
        return t != ")" && t != "]" && t != "}" && t != "\"";
    };
    for (size_t i = 0; i < code.size();) {
        const char c = code[i];
        if (c == '\n') {
            ++line, ++i, lineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (!js && lineStart && c == '#') { // a preprocessor line, with its continuations
            while (i < code.size() && code[i] != '\n') {
                if (code[i] == '\\' && i + 1 < code.size() && code[i + 1] == '\n') ++line, ++i;
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (code.compare(i, 2, "//") == 0) {
            while (i < code.size() && code[i] != '\n') ++i;
            continue;
        }
        if (code.compare(i, 2, "/*") == 0) {
            const size_t end = code.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? code.size() : end + 2;
            line += int(std::count(code.begin() + long(i), code.begin() + long(stop), '\n'));
            i = stop;
            continue;
        }
        const bool raw = !js && c == 'R' && i + 1 < code.size() && code[i + 1] == '"' &&
                         (i == 0 || !identChar(code[i - 1]));
        if (raw) { // R"delim( ... )delim"
            const size_t open = code.find('(', i);
            std::string close(1, ')');
            close.append(code, i + 2, open - i - 2).push_back('"');
            const size_t end = code.find(close, open);
            const size_t stop = end == std::string::npos ? code.size() : end + close.size();
            line += int(std::count(code.begin() + long(i), code.begin() + long(stop), '\n'));
            i = stop;
            out.push_back({"\"", line});
            continue;
        }
        const bool regex = js && c == '/' && regexMayStart();
        if (c == '"' || c == '\'' || (js && c == '`') || regex ||
            (js && c == '}' && !templateDepth.empty() && templateDepth.back() == depth)) {
            // A string, a character, a regular expression or (the rest of) a template literal.
            const char quote = c == '}' ? '`' : c;
            if (c == '}') templateDepth.pop_back();
            bool inClass = false;
            for (++i; i < code.size(); ++i) {
                const char d = code[i];
                if (d == '\\') {
                    if (i + 1 < code.size() && code[i + 1] == '\n') ++line;
                    ++i;
                    continue;
                }
                if (d == '\n') ++line;
                if (quote == '/' && d == '[') inClass = true;
                if (quote == '/' && d == ']') inClass = false;
                if (quote == '`' && d == '$' && i + 1 < code.size() && code[i + 1] == '{') {
                    templateDepth.push_back(depth);
                    i += 2;
                    break; // code again, until its closing brace
                }
                if (d == quote && !inClass) {
                    ++i;
                    break;
                }
            }
            out.push_back({"\"", line});
            continue;
        }
        if (identChar(c)) {
            size_t e = i;
            while (e < code.size() && identChar(code[e])) ++e;
            out.push_back({code.substr(i, e - i), line});
            i = e;
            continue;
        }
        if (code.compare(i, 2, "=>") == 0 || code.compare(i, 2, "->") == 0 ||
            code.compare(i, 2, "::") == 0) {
            out.push_back({code.substr(i, 2), line});
            i += 2;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        out.push_back({std::string(1, c), line});
        ++i;
    }
    return out;
}

// Whether the brace at tokens[at] opens a function's body, and the function's name if it has one.
bool opensFunction(const std::vector<Token> &t, size_t at, std::string &name) {
    static const char *const notFunctions[] = {"if",      "for",      "while",  "switch",
                                               "catch",   "with",     "return", "sizeof",
                                               "alignas", "decltype", "typeof", "static_assert"};
    static const char *const qualifiers[] = {"const", "override", "final", "mutable", "noexcept"};
    auto is = [](const std::string &s, const auto &list) {
        return std::find_if(std::begin(list), std::end(list), [&](auto w) { return s == w; }) !=
               std::end(list);
    };
    if (at == 0) return false;
    size_t p = at - 1;
    name.clear();
    if (t[p].text == "=>" || t[p].text == "]") return true; // an arrow function, a lambda
    while (p > 0 && is(t[p].text, qualifiers)) --p;
    if (t[p].text != ")") { // a trailing return type: ") -> type {"
        size_t q = p;
        while (q > 0 && (identChar(t[q].text[0]) || t[q].text == "::" || t[q].text == "<" ||
                         t[q].text == ">" || t[q].text == "*" || t[q].text == "&"))
            --q;
        if (t[q].text != "->" || q == 0) return false;
        p = q - 1;
        if (t[p].text != ")") return false;
    }
    int parens = 0;
    for (size_t q = p;; --q) {
        if (t[q].text == ")") ++parens;
        if (t[q].text == "(" && --parens == 0) {
            if (q == 0) return false;
            const std::string &before = t[q - 1].text;
            if (before == "]" || before == "function") return true;
            if (!identChar(before[0]) || is(before, notFunctions)) return false;
            // A constructor's initializer list, "S(int a) : x(a), y(a) {": its head is before the
            // colon.
            if (q >= 3 && (t[q - 2].text == "," || t[q - 2].text == ":") && t[q - 3].text == ")") {
                p = q - 3;
                parens = 0;
                q = p + 1;
                continue;
            }
            name = before;
            return true;
        }
        if (q == 0) return false;
    }
}

// The comment lines right above the head of the function whose body opens on line `line`
// (1-based): the head's own lines are those above that end no statement, block or comment.
std::string commentAbove(const std::vector<std::string> &lines, int line) {
    auto trimmed = [&](int i) {
        const std::string &l = lines[size_t(i)];
        const size_t b = l.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : l.substr(b);
    };
    auto isComment = [](const std::string &s) {
        return s.rfind("//", 0) == 0 || s.rfind("/*", 0) == 0 || s.rfind("*", 0) == 0;
    };
    int at = line - 2; // the line above the brace's, 0-based
    for (; at >= 0; --at) {
        const std::string s = trimmed(at);
        if (s.empty() || isComment(s) || s.back() == ';' || s.back() == '}' || s.back() == '{')
            break;
    }
    std::string comment;
    for (; at >= 0 && isComment(trimmed(at)); --at) comment = trimmed(at) + "\n" + comment;
    return comment;
}

// Every function of a file's text, with its length.
std::vector<Function> functionsOf(const std::string &code, bool js) {
    const std::vector<Token> t = tokens(code, js);
    std::vector<std::string> lines;
    std::istringstream in(code);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::vector<Function> found;
    std::vector<std::pair<size_t, bool>> open; // each open brace, and whether a function's
    std::vector<size_t> functionAt;            // into found, for each open function brace
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].text == "{") {
            std::string name;
            const bool function = opensFunction(t, i, name);
            open.push_back({i, function});
            if (function) {
                functionAt.push_back(found.size());
                found.push_back({t[i].line, 0, name, commentAbove(lines, t[i].line)});
            }
        } else if (t[i].text == "}" && !open.empty()) {
            if (open.back().second) {
                Function &f = found[functionAt.back()];
                f.lines = t[i].line - f.line + 1;
                functionAt.pop_back();
            }
            open.pop_back();
        }
    }
    return found;
}

std::string slurpFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files held to the sizes: src/ and web/, the page's tests and packages aside.
std::vector<fs::path> heldFiles(const fs::path &root) {
    std::vector<fs::path> files;
    for (const char *top : {"src", "web"}) {
        if (!fs::exists(root / top)) continue;
        for (auto it = fs::recursive_directory_iterator(root / top);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && (name == "tests" || name == "node_modules")) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool isCode(const fs::path &p, bool &js) {
    const std::string ext = p.extension().string();
    js = ext == ".js" || ext == ".mjs";
    return js || ext == ".cpp" || ext == ".h";
}

// Every file over the longest, and every function over the longest that is not excepted (or is,
// without its argument at its top): one line each.
std::vector<std::string> sizeViolations(const fs::path &root) {
    std::vector<std::string> found;
    for (const fs::path &file : heldFiles(root)) {
        const std::string name = file.lexically_relative(root).generic_string();
        const std::string text = slurpFile(file);
        const long lines = std::count(text.begin(), text.end(), '\n');
        if (lines > longestFile)
            found.push_back(name + ": " + std::to_string(lines) + " lines, over " +
                            std::to_string(longestFile));
        bool js;
        if (!isCode(file, js)) continue;
        for (const Function &f : functionsOf(text, js)) {
            if (f.lines <= longestFunction) continue;
            const std::string what = f.name.empty() ? "a function" : f.name;
            const bool isExcepted =
                std::any_of(std::begin(excepted), std::end(excepted), [&](const Excepted &e) {
                    return name == e.file && f.name == e.function;
                });
            if (!isExcepted)
                found.push_back(name + ":" + std::to_string(f.line) + ": " + what + " is " +
                                std::to_string(f.lines) + " lines, over " +
                                std::to_string(longestFunction));
            else if (f.comment.find(argument) == std::string::npos)
                found.push_back(name + ":" + std::to_string(f.line) + ": " + what +
                                " is excepted, but its top does not argue why it is " + argument);
        }
    }
    return found;
}

} // namespace

TEST(CodeSize, NoFileInSrcOrWebIsOver400LinesNorAFunctionOver100) {
    const std::vector<std::string> found = sizeViolations(MANDEX_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << joinedLines(found);
}

// Functions of each kind the scanner must measure, and braces it must not take for one.
TEST(CodeSize, FunctionsAreMeasuredBraceToBraceWhateverSurroundsThem) {
    struct Case {
        const char *what;
        bool js;
        std::string code;
        std::vector<std::pair<std::string, int>> functions; // name and lines, in order
    };
    const Case cases[] = {
        {"a C++ function whose head wraps, with a brace in a string and a comment",
         false,
         "static int f(int a,\n             int b) {\n    if (a) {\n        return '}';\n    }\n"
         "    // }\n    return b; /* { */\n}\n",
         {{"f", 7}}},
        {"a method, a constructor's initializer list and a lambda inside",
         false,
         "struct S {\n    S(int a) : x_(a) {\n    }\n    int get() const {\n"
         "        auto l = [&] {\n            return x_;\n        };\n        return l();\n    }\n"
         "    int x_;\n};\n",
         {{"S", 2}, {"get", 6}, {"", 3}}},
        {"a raw string, a trailing return type, a preprocessor line",
         false,
         "#define OPEN {\nauto f() -> int {\n    const char *s = R\"x({{)x\";\n    return 1;\n}\n",
         {{"f", 4}}},
        {"no function: control blocks, initializers, namespaces",
         false,
         "namespace {\nint a[] = {1, 2};\nstruct T {\n    int b;\n};\n}\n",
         {}},
        {"JavaScript: a function, an arrow, a method, a template literal and a regular expression",
         true,
         "function f(a) {\n  const re = /[}{]/g;\n  const s = `${a.map((x) => {\n    return x;\n"
         "  })}}`;\n  return s;\n}\nclass C {\n  m() {\n    if (x) {\n    }\n  }\n}\n",
         {{"f", 7}, {"", 3}, {"m", 4}}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<std::string, int>> got;
        for (const Function &f : functionsOf(c.code, c.js)) got.push_back({f.name, f.lines});
        EXPECT_EQ(got, c.functions) << c.what;
    }
}

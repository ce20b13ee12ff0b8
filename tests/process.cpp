// Running the mandex executable as a process: its environment, its standard streams (files, a
// pipe or a pseudo-terminal of its own), its end, and its GRAPHDUMP read back.
#include "process.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

Png readPng(const std::string &path) {
    Png result;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> data;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Png{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
    result.colourType = png_get_color_type(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    png_colorp pal;
    int n;
    if (png_get_PLTE(png, info, &pal, &n))
        for (int i = 0; i < n; ++i)
            result.palette.insert(result.palette.end(), {pal[i].red, pal[i].green, pal[i].blue});
    size_t rowBytes = png_get_rowbytes(png, info);
    data.resize(rowBytes * size_t(h));
    for (int y = 0; y < h; ++y) rows.push_back(data.data() + rowBytes * size_t(y));
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    result.picture.width = w;
    result.picture.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const png_byte *r = rows[size_t(y)];
            result.picture.pixels.push_back(
                result.bitDepth == 16 ? uint16_t(r[2 * x] << 8 | r[2 * x + 1]) : r[x]);
        }
    result.ok = true;
    return result;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mandex-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
}

TempDir::~TempDir() { std::filesystem::remove_all(path); }

void TempDir::write(const std::string &name, const std::string &text) const {
    std::ofstream(file(name), std::ios::binary) << text;
}

std::string driverText(const std::string &surface, int width, int height, int colours) {
    return "surface " + surface + "\nwidth " + std::to_string(width) + "\nheight " +
           std::to_string(height) + "\ncolours " + std::to_string(colours) + "\n";
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

MandexProcess::MandexProcess(const RunOptions &options) {
    dir.write("keys", options.keys);
    // The child's environment: ours without any display or kit settings, then the run's own,
    // a later setting of a name replacing an earlier one.
    std::vector<std::string> env;
    auto unset = [&env](const std::string &name) {
        std::erase_if(env, [&](const std::string &e) { return e.rfind(name + "=", 0) == 0; });
    };
    auto set = [&](const std::string &setting) {
        unset(setting.substr(0, setting.find('=')));
        env.push_back(setting);
    };
    for (char **e = environ; *e; ++e) env.push_back(*e);
    for (const char *name : {"GRAPHDRIVERS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "TMUX",
                             "STY", "COLORTERM"})
        unset(name);
    // With no display, SDL must not find one by other means (a console framebuffer, say).
    set("SDL_VIDEODRIVER=x11,wayland");
    if (!options.driver.empty()) {
        std::filesystem::create_directory(dir.file("drivers"));
        dir.write("drivers/1024x768.drv", options.driver);
        set("GRAPHDRIVERS=" + dir.file("drivers"));
    }
    set("GRAPHDUMP=" + dir.file("dump.png"));
    for (const std::string &e : options.extraEnv) {
        if (e.back() == '=')
            unset(e.substr(0, e.size() - 1)); // "NAME=": not set at all
        else
            set(e);
    }
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string exe = options.exe.empty() ? MANDEX_EXE : options.exe;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Started as a shell starts it: no signal blocked, SIGPIPE's default action (whoever runs
    // the tests may ignore it, and an ignored signal stays ignored across exec).
    sigset_t none, pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.terminal) {
        // A session of its own whose controlling terminal is the pty: opening it does that.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
        const std::string slavePath = ptsname(master);
        slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tcgetattr(slave, &settingsAtStart) != 0) std::abort();
        fcntl(master, F_SETFL, O_NONBLOCK);
        flags |= POSIX_SPAWN_SETSID;
        posix_spawn_file_actions_addopen(&actions, 0, slavePath.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
    } else {
        if (options.input == "pipe") {
            int fds[2];
            if (pipe(fds) != 0) std::abort();
            if (write(fds[1], options.keys.data(), options.keys.size()) !=
                ssize_t(options.keys.size()))
                std::abort();
            close(fds[1]);
            posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
            inputPipe = fds[0];
        } else {
            const std::string in = options.input.empty() ? dir.file("keys") : options.input;
            posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        }
    }
    int closedReader = -1, outputPipeWriter = -1;
    if (options.output == "pipe" || options.output == "closed pipe") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        outputPipeWriter = fds[1];
        (options.output == "pipe" ? outputPipe : closedReader) = fds[0];
    } else if (options.output == "append") {
        dir.write("out", options.before);
        posix_spawn_file_actions_addopen(&actions, 1, dir.file("out").c_str(), O_WRONLY | O_APPEND,
                                         0);
    } else if (!options.terminal) {
        posix_spawn_file_actions_addopen(&actions, 1, dir.file("out").c_str(), O_WRONLY | O_CREAT,
                                         0600);
    }
    if (closedReader >= 0) close(closedReader);
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawn_file_actions_addopen(&actions, 2, dir.file("err").c_str(), O_WRONLY | O_CREAT,
                                     0600);
    for (int fd : options.closed) posix_spawn_file_actions_addclose(&actions, fd);
    // Run where no driver file lies, so only $GRAPHDRIVERS and the executable's places count.
    posix_spawn_file_actions_addchdir_np(&actions, dir.path.c_str());
    // Under emulation (a cross build), the emulator runs it.
    std::vector<std::string> words = options.launcher;
    std::istringstream emulator(MANDEX_EMULATOR);
    if (words.empty())
        for (std::string w; emulator >> w;) words.push_back(w);
    if (options.otherUser && geteuid() == 0) {
        chmod(dir.path.c_str(), 0755); // its drivers readable to that user
        words.insert(words.begin(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    words.push_back(exe);
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    startedAt = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (inputPipe >= 0) close(inputPipe);
    if (outputPipeWriter >= 0) close(outputPipeWriter);
    posix_spawnattr_destroy(&attributes);
}

void MandexProcess::type(const std::string &bytes) {
    if (write(master, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
}

bool MandexProcess::terminalSettings(struct termios &t) { return tcgetattr(slave, &t) == 0; }

int MandexProcess::programPid() const {
    int program = pid;
    for (int child; program > 0; program = child) {
        const std::string p =
            "/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/children";
        if (!(std::ifstream(p) >> child)) break;
    }
    return program;
}

bool MandexProcess::waitsForKeys(double seconds) {
    auto waiting = [&] {
        struct termios t;
        int unread = 0;
        if (slave >= 0 && (!terminalSettings(t) || (t.c_lflag & ICANON) ||
                           ioctl(slave, FIONREAD, &unread) != 0 || unread > 0))
            return false;
        return !running() || waitsForInput(programPid());
    };
    return eventually(waiting, seconds) && running();
}

bool sameSettings(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// What the program wrote to its terminal so far.
static std::string drain(int master) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while (master >= 0 && (n = read(master, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
}

MandexProcess::~MandexProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    if (outputPipe >= 0) close(outputPipe);
}

void MandexProcess::ended(int status) {
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    pid = 0;
}

bool MandexProcess::running() {
    if (pid <= 0) return false;
    int status;
    if (waitpid(pid, &status, WNOHANG) != pid) return true;
    ended(status);
    return false;
}

bool MandexProcess::collect(RunResult &run) {
    if (pid < 0) return false;
    run.status = exitStatus;
    run.signal = signal;
    run.out = master >= 0 ? drain(master) : slurp(dir.file("out"));
    if (outputPipe >= 0) {
        run.out.clear();
        char buf[4096];
        for (ssize_t n; (n = read(outputPipe, buf, sizeof buf)) > 0;)
            run.out.append(buf, size_t(n));
    }
    run.err = slurp(dir.file("err"));
    run.dumped = std::filesystem::exists(dir.file("dump.png"));
    if (run.dumped) run.dump = readPng(dir.file("dump.png"));
    return true;
}

bool MandexProcess::wait(double seconds, RunResult &run) {
    return eventually([&] { return !running(); }, seconds) && collect(run);
}

bool MandexProcess::finish(RunResult &run) {
    int status;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) ended(status);
    return collect(run);
}

RunResult runMandex(const RunOptions &options) {
    MandexProcess process(options);
    RunResult run;
    process.finish(run);
    return run;
}

bool eventually(const std::function<bool()> &condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The value of a "Name:" line of /proc/PID/status ("" where there is none).
static std::string statusField(int pid, const std::string &name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":"))
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return "";
}

bool waitsForInput(int pid) {
    for (const char *pending : {"ShdPnd", "SigPnd"})
        if (statusField(pid, pending).find_first_not_of('0') != std::string::npos) return false;
    // Where the kernel sleeps it (the wait's function, say do_sys_poll or wait_woken); a kernel
    // that does not tell says 0 for every process: asleep is then the most that is known.
    const std::string wchan = slurp("/proc/" + std::to_string(pid) + "/wchan");
    if (wchan.empty() || wchan == "0") return statusField(pid, "State").starts_with("S");
    for (const char *wait : {"poll", "select", "epoll", "wait_woken", "tty_read", "pipe_read"})
        if (wchan.find(wait) != std::string::npos) return true;
    return false;
}

// Another process's CPU time so far (user and system), from /proc.
double processCpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    std::getline(stat, field, ')'); // past the command's name, which may hold spaces
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && stat >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

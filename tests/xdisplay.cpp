// The tests' X server and X client.
#include "xdisplay.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <chrono>
#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Starts a program that dies with the test, its output discarded; `ready`, if not -1, stays open
// in it. Returns its pid, or -1.
static int spawnTied(const std::vector<std::string> &args, const std::string &display, int ready) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL); // a crashed or killed test takes it along
    if (getppid() != parent) _exit(1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready) close(fd);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

static void stop(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        sleepFor(0.01);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

XServer::XServer(int width, int height, int dpi) {
    int ready[2];
    if (pipe(ready) != 0) {
        why = "pipe failed";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: the server picks a free display number and writes it there once it listens.
    pid = spawnTied({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen, "-dpi",
                     std::to_string(dpi), "-nolisten", "tcp", "-noreset"},
                    "", ready[1]);
    close(ready[1]);
    std::string number;
    pollfd p = {ready[0], POLLIN, 0};
    const double end = now() + 20;
    while (now() < end && poll(&p, 1, 100) >= 0) {
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c;
        if (read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        why = "Xvfb did not start (is the xvfb package installed?)";
        return;
    }
    name = ":" + number;
}

XServer::~XServer() { stop(pid); }

WindowManager::WindowManager(const std::string &display) {
    pid = spawnTied({"openbox", "--sm-disable"}, display, -1);
    XClient x(display);
    bool running = false;
    for (int i = 0; i < 2000 && x.ok() && !running; ++i) {
        running = x.windowManagerRunning();
        if (!running) sleepFor(0.01);
    }
    if (!running) return;
    // It names itself before it has finished starting, and a window mapped meanwhile can be lost
    // (never mapped at all). Ready is when it has taken in a window of our own.
    Window probe = XCreateSimpleWindow(x.dpy, DefaultRootWindow(x.dpy), 0, 0, 10, 10, 0, 0, 0);
    for (int i = 0; i < 2000 && !ok; ++i) {
        if (i % 50 == 0) { // asked again every half second, until one is not lost
            XUnmapWindow(x.dpy, probe);
            XMapWindow(x.dpy, probe);
            x.sync();
        }
        ok = x.managed(probe);
        if (!ok) sleepFor(0.01);
    }
    XDestroyWindow(x.dpy, probe);
    x.sync();
}

WindowManager::~WindowManager() { stop(pid); }

// Windows come and go while the tests look at them (a program ending, a window manager's frame):
// a request about one that is gone fails, and the test sees the failure in what it gets back.
static int ignoreXErrors(Display *, XErrorEvent *) { return 0; }

XClient::XClient(const std::string &display) {
    XSetErrorHandler(ignoreXErrors);
    for (int i = 0; i < 100 && !dpy; ++i) {
        dpy = XOpenDisplay(display.c_str());
        if (!dpy) sleepFor(0.05);
    }
}

XClient::~XClient() {
    if (dpy) XCloseDisplay(dpy);
}

// Whether WM_NAME begins with `title`, in any encoding: an ASCII title has the same bytes in all
// of them (SDL's message window sets it as compound text, which XFetchName does not return). The
// picture's window names the view after its own name, so its name alone is a prefix.
static bool titleIs(Display *d, Window w, const std::string &title) {
    XTextProperty name;
    if (!XGetTextProperty(d, w, &name, XA_WM_NAME) || !name.value) return false;
    const bool same = name.format == 8 && std::string(reinterpret_cast<char *>(name.value),
                                                      name.nitems).starts_with(title);
    XFree(name.value);
    return same;
}

// Top-level windows are children of the root, or of a window manager's frame one level down.
static Window findTitled(Display *d, Window under, const std::string &title, bool viewable,
                         int depth) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (titleIs(d, children[i], title) && XGetWindowAttributes(d, children[i], &a) &&
            (!viewable || a.map_state == IsViewable))
            found = children[i];
        else if (depth > 0)
            found = findTitled(d, children[i], title, viewable, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

static Window findTitled(Display *d, const std::string &title, bool viewable) {
    return findTitled(d, DefaultRootWindow(d), title, viewable, 2);
}

unsigned long XClient::findWindow(const std::string &title, double seconds) {
    const double end = now() + seconds;
    do {
        if (Window w = findTitled(dpy, title, true)) {
            sync();
            return w;
        }
        sleepFor(0.02);
    } while (now() < end);
    return 0;
}

bool XClient::windowExists(const std::string &title) { return findTitled(dpy, title, false) != 0; }

std::string XClient::title(unsigned long window) {
    const Atom name = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n = 0, left;
    unsigned char *value = nullptr;
    std::string text;
    if (XGetWindowProperty(dpy, window, name, 0, 1 << 16, False, utf8, &type, &format, &n, &left,
                           &value) == Success &&
        value && format == 8)
        text.assign(reinterpret_cast<char *>(value), n);
    if (value) XFree(value);
    return text;
}

Capture XClient::capture(unsigned long window) {
    Capture c;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window, &a)) return c;
    XImage *image =
        XGetImage(dpy, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return c;
    c.width = a.width;
    c.height = a.height;
    c.rgb.resize(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) // a 24-bit TrueColor screen: the pixel is 0xRRGGBB
            c.rgb[size_t(y) * size_t(c.width) + size_t(x)] =
                uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return c;
}

void XClient::windowSize(unsigned long window, int &width, int &height) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, window, &a);
    width = a.width;
    height = a.height;
}

void XClient::focus(unsigned long window) {
    XRaiseWindow(dpy, window);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    sync();
}

void XClient::unfocus() {
    XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
    sync();
}

void XClient::pointerTo(unsigned long window, int x, int y) {
    int rootX, rootY;
    Window child;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rootX, rootY, CurrentTime);
    sync();
}

void XClient::leftButton(bool down) {
    XTestFakeButtonEvent(dpy, 1, down ? True : False, CurrentTime);
    sync();
}

// A client message about `window`, sent to `to` as window managers send and expect them.
static void sendClientMessage(Display *d, Window to, Window window, const char *type,
                              std::initializer_list<long> data, long mask) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    int i = 0;
    for (long l : data) e.xclient.data.l[i++] = l;
    XSendEvent(d, to, False, mask, &e);
    XSync(d, False);
}

void XClient::requestClose(unsigned long window) {
    sendClientMessage(dpy, window, window, "WM_PROTOCOLS",
                      {long(XInternAtom(dpy, "WM_DELETE_WINDOW", False)), CurrentTime},
                      NoEventMask);
}

bool XClient::windowManagerRunning() {
    Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False), type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW,
                                    &type, &format, &n, &after, &data) == Success &&
                 n == 1;
    if (data) XFree(data);
    return found;
}

bool XClient::managed(unsigned long window) {
    Window root, parent = 0, *children = nullptr;
    unsigned n;
    if (XQueryTree(dpy, window, &root, &parent, &children, &n) && children) XFree(children);
    return parent && parent != root;
}

void XClient::maximise(unsigned long window) {
    sendClientMessage(dpy, DefaultRootWindow(dpy), window, "_NET_WM_STATE",
                      {1 /* add */, long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                       long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
                       1 /* from an application */},
                      SubstructureRedirectMask | SubstructureNotifyMask);
}

void XClient::resize(unsigned long window, int width, int height) {
    XResizeWindow(dpy, window, unsigned(width), unsigned(height));
    sync();
}

static KeyCode codeOf(Display *d, const std::string &name, bool &needsShift) {
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    needsShift = code && XkbKeycodeToKeysym(d, code, 0, 0) != sym &&
                 XkbKeycodeToKeysym(d, code, 0, 1) == sym;
    return code;
}

static void press(Display *d, const std::string &name, bool down) {
    bool shift;
    KeyCode code = codeOf(d, name, shift);
    if (code) XTestFakeKeyEvent(d, code, down, CurrentTime);
}

void XClient::key(const std::string &keysym, const std::vector<std::string> &modifiers) {
    bool shift;
    KeyCode code = codeOf(dpy, keysym, shift);
    if (!code) std::abort(); // a keysym the test's keymap lacks: a mistake in the test
    for (const std::string &m : modifiers) press(dpy, m, true);
    if (shift) press(dpy, "Shift_L", true);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shift) press(dpy, "Shift_L", false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) press(dpy, *m, false);
    sync();
}

void XClient::hold(const std::string &keysym, double seconds) {
    press(dpy, keysym, true);
    sync();
    sleepFor(seconds);
    press(dpy, keysym, false);
    sync();
}

void XClient::sync() { XSync(dpy, False); }

Capture captureWhen(XClient &x, unsigned long &window,
                    const std::function<bool(const Capture &)> &done, double seconds,
                    const std::string &title) {
    const double end = now() + seconds;
    Capture c = x.capture(window);
    // A capture of no pixels (the window gone) shows nothing that `done` could judge.
    while ((c.width == 0 || !done(c)) && now() < end) {
        sleepFor(0.01);
        if (c.width == 0) window = x.findWindow(title, 0);
        c = x.capture(window);
    }
    return c;
}

// A real X display for the window tests: an X server of the test's own (Xvfb), and a client of
// it that finds windows, reads back what they show, and types into them through XTest, the way a
// user's keyboard does (not XSendEvent, which programs may ignore).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An Xvfb on a free display number, stopped with the object, or with the test if that dies first.
struct XServer {
    explicit XServer(int width = 1280, int height = 1024, int dpi = 96);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    bool ok() const { return pid > 0 && !name.empty(); }
    std::string name; // ":N", for DISPLAY
    int pid = -1;
    std::string why; // what went wrong, when not ok
};

// A window manager (openbox) on a display, stopped with the object or with the test.
struct WindowManager {
    explicit WindowManager(const std::string &display);
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;
    bool ok = false; // running and managing the screen
    int pid = -1;
};

// What a window shows: 0xRRGGBB per pixel, row after row.
struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

struct _XDisplay;

// One connection to the server.
struct XClient {
    explicit XClient(const std::string &display);
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;
    bool ok() const { return dpy != nullptr; }

    // The viewable top-level window whose title begins with `title`, waiting up to `seconds` for
    // it; 0 if none.
    unsigned long findWindow(const std::string &title, double seconds = 30);
    // Whether a window whose title begins so exists at all.
    bool windowExists(const std::string &title);
    // The window's title in UTF-8 (_NET_WM_NAME, as window managers show it); "" if it has none.
    std::string title(unsigned long window);
    Capture capture(unsigned long window);
    void windowSize(unsigned long window, int &width, int &height);
    // Gives the window the keyboard focus, as a window manager would on a click.
    void focus(unsigned long window);
    // Takes the keyboard focus from every window, as a click on the desktop does.
    void unfocus();
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void requestClose(unsigned long window);
    void resize(unsigned long window, int width, int height);
    // Asks the window manager to maximise the window, as its title bar's button does.
    void maximise(unsigned long window);
    // Whether the window manager has taken the window in (put it in a frame of its own).
    bool managed(unsigned long window);
    // Whether a window manager has taken the screen (it names itself on the root window).
    bool windowManagerRunning();

    // A key pressed and released by its keysym name ("Return", "KP_Multiply", "F11"), with
    // modifiers held ("Shift_L", "Control_L", "Alt_L") and Shift added where the keysym needs it.
    void key(const std::string &keysym, const std::vector<std::string> &modifiers = {});
    // The mouse moved to (x, y) of `window` and its left button pressed or released, through
    // XTest as a user's mouse does.
    void pointerTo(unsigned long window, int x, int y);
    void leftButton(bool down);
    // A key held down for `seconds`, then released: the server repeats it meanwhile.
    void hold(const std::string &keysym, double seconds);
    void sync();

    _XDisplay *dpy = nullptr;
};

// Captures `window` every few milliseconds until `done` holds for what it shows; returns that
// capture, or the last one after `seconds`. A window that is gone is looked for again by its
// title's beginning (SDL may replace its first window with another as it picks a renderer).
Capture captureWhen(XClient &x, unsigned long &window,
                    const std::function<bool(const Capture &)> &done, double seconds = 30,
                    const std::string &title = "mandex");

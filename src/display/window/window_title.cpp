// The window's title: the view's numbers, or the selection's while its second corner is chosen
// (never in the picture), and the words of Print Screen, of a poster and of a refused zoom over
// them. A message (a picture saved, or not; a poster's progress) shows for a while over whatever
// stands; what stands is the refusal once it is said, for the rest of the run, else the numbers,
// which keep changing underneath and show again when the message ends.
#include <cstring>
#include <string>

#include "../pointer.h"
#include "../view_numbers.h"
#include "sdl_api.h"
#include "window_state.h"

namespace {
struct Title {
    std::string standing = "mandex"; // shown when no message is: the numbers, or the refusal
    bool refused = false;            // the standing title is the refusal
    bool held = false;               // a message shows until the next one (a poster's progress)
    std::string shown;               // what the window's title is now
    SDL_Window *window = nullptr;    // the window that shows it
    PlaneEdges edges{};              // the edges last written, and whether a selection's
    int selection = -1;
} title; // the title's state, beside the window's (window_state.h)

void show(const std::string &text) {
    if (text == title.shown && win.window == title.window) return;
    sdl.SDL_SetWindowTitle(win.window, text.c_str());
    title.shown = text;
    title.window = win.window;
}

bool messageShown() { return win.titleResetMs != 0 || title.held; }

// A title in the numbers' place to the end, shown at once over any message.
void standInTitle(const std::string &text) {
    title.standing = text;
    title.refused = true;
    win.titleResetMs = 0;
    title.held = false;
    show(text);
}

std::string refusal; // what the title said of a refused zoom, once it has

// A zoom the program refuses, its history full, said where the window's user looks: in the title
// while the program waits for the key that ends it, and again in the message box that follows
// (refusalNote).
void sayRefusalInTitle() {
    if (!win.window || !refusal.empty() || !zoomRefusedNow()) return;
    refusal = "The history is full (" + std::to_string(viewsStoredNow()) +
              " views), so this zoom ends mandex: any key ends it. Before a zoom, - goes back a "
              "view and * to the start view.";
    standInTitle("mandex: " + refusal); // in the numbers' place to the end, over any message
}
} // namespace

std::string refusalNote() { return refusal.empty() ? "" : "\n" + refusal; }

void sayViewInTitle() {
    if (!win.window) return;
    sayRefusalInTitle();
    if (title.refused || !kitViewEdges || !kitSelectionEdges) return;
    int ax, ay, x, y;
    const bool selecting = selectionAnchor(ax, ay) && cursorShown(x, y);
    const PlaneEdges e = selecting ? kitSelectionEdges(ax, ay, x, y) : kitViewEdges();
    if (int(selecting) == title.selection && std::memcmp(&e, &title.edges, sizeof e) == 0) return;
    title.edges = e;
    title.selection = selecting;
    title.standing = "mandex \u00b7 " + viewNumbers(selecting ? "Selection" : "View", e);
    if (!messageShown()) show(title.standing);
}

void messageInTitle(const std::string &text, Uint64 forMs) {
    win.titleResetMs = forMs ? sdl.SDL_GetTicks64() + forMs : 0;
    title.held = forMs == 0;
    show(text);
}

void resetTitleWhenDue() {
    if (win.titleResetMs && sdl.SDL_GetTicks64() >= win.titleResetMs) {
        win.titleResetMs = 0;
        show(title.standing);
    }
}

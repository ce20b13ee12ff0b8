// A zoom the program refuses, its history full, said where the window's user looks: in the title
// while the program waits for the key that ends it, and again in the message box that follows.
#include <string>

#include "../pointer.h"
#include "window_state.h"

static std::string refusal; // what the title said of the refusal, once it has

void sayRefusalInTitle() {
    if (!win.window || !refusal.empty() || !zoomRefusedNow()) return;
    refusal = "The history is full (" + std::to_string(viewsStoredNow()) +
              " views), so this zoom ends mandex: any key ends it. Before a zoom, - goes back a "
              "view and * to the start view.";
    standInTitle("mandex: " + refusal); // in the numbers' place to the end, over any message
}

std::string refusalNote() { return refusal.empty() ? "" : "\n" + refusal; }

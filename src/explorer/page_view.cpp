// The view for the page (the web build's programs alone compile this): its plane rectangle and a
// selection's, which the page shows in numbers beside the picture, never in the framebuffer, and
// the view with its colours, which it hands to a poster drawn apart from the program
// (web/poster.js).
#include "globals.h"
#include "view_edges.h"

extern "C" {

// pmin, qmin, pmax, qmax of the view shown (0 to 3), as the program holds them. The build exports
// it by name (cmake/web.cmake); kept through the link as emscripten's own exports are.
__attribute__((used)) double mandex_view(int which) {
    const float edges[] = {pmin, qmin, pmax, qmax};
    return which >= 0 && which < 4 ? edges[which] : 0.0;
}

// The same edge (0 to 3) of the view that a selection of the corners (x0, y0) and (x1, y1) makes:
// the zoom's own arithmetic, so that the numbers shown are the next view's to the last digit.
__attribute__((used)) double mandex_selection(int which, int x0, int y0, int x1, int y1) {
    const PlaneEdges e = selectionEdges(x0, y0, x1, y1);
    const float edges[] = {e.pmin, e.qmin, e.pmax, e.qmax};
    return which >= 0 && which < 4 ? edges[which] : 0.0;
}

// The colours of the screen, mc + 1, which a poster of the view has too.
__attribute__((used)) int mandex_view_colours() { return mc + 1; }
}

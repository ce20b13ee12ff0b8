// The view for the page (the web build's programs alone compile this): its plane rectangle, which
// the page shows in numbers beside the picture, never in the framebuffer.
#include "globals.h"

extern "C" {

// pmin, qmin, pmax, qmax of the view shown (0 to 3), as the program holds them. The build exports
// it by name (cmake/web.cmake); kept through the link as emscripten's own exports are.
__attribute__((used)) double mandex_view(int which) {
    const float edges[] = {pmin, qmin, pmax, qmax};
    return which >= 0 && which < 4 ? edges[which] : 0.0;
}
}

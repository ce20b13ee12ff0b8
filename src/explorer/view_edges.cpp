// The view as the program tells it to the kit, which shows its numbers beside the picture (the
// window's title): the view shown, and the view a selection makes, by newCoor's own arithmetic.
#include <algorithm>

#include "globals.h"
#include "view_edges.h"
#include "../render/render.h"

PlaneEdges viewEdges() { return {pmin, qmin, pmax, qmax}; }

// The corners sorted and each edge the plane value of its column or row, as newCoor sets them.
PlaneEdges selectionEdges(int x0, int y0, int x1, int y1) {
    return {planeCoord(int16_t(std::min(x0, x1)), dp, pmin),
            planeCoord(int16_t(std::min(y0, y1)), dq, qmin),
            planeCoord(int16_t(std::max(x0, x1)), dp, pmin),
            planeCoord(int16_t(std::max(y0, y1)), dq, qmin)};
}

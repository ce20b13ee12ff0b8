// The program's answers to the kit's questions about the view (kitViewEdges, kitSelectionEdges).
#pragma once

#include "../display/view_numbers.h"

// The view shown: pmin, qmin, pmax, qmax.
PlaneEdges viewEdges();
// The view that the selection of the corners (x0, y0) and (x1, y1) of the screen makes.
PlaneEdges selectionEdges(int x0, int y0, int x1, int y1);

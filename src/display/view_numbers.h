// The view's numbers, which a surface shows beside the picture and never in it: the plane
// rectangle shown and its magnification, and those of the selection while it is chosen, written
// as the page writes them beside its canvas (web/numbers.js), digit for digit.
#pragma once

#include <string>

// A plane rectangle, as the program holds its view.
struct PlaneEdges {
    float pmin, qmin, pmax, qmax;
};

// What the program tells the kit of its view, set at its start (null: it tells nothing): the view
// shown, and the view that a selection of the corners (x0, y0) and (x1, y1) makes, by the zoom's
// own arithmetic.
extern PlaneEdges (*kitViewEdges)();
extern PlaneEdges (*kitSelectionEdges)(int x0, int y0, int x1, int y1);

// "View ×12.3 · p −0.75 to −0.5 · q 0.1 to 0.3": `what`, the magnification against the start
// view's width, and the edges with as many digits as tell them apart at that magnification.
std::string viewNumbers(const char *what, const PlaneEdges &edges);

// x as JavaScript writes x.toPrecision(digits) read back as a number: rounded half away from zero
// to that many significant digits, in the shortest form ("0.125", "1.5e-7", "12300").
std::string jsPrecision(double x, int digits);

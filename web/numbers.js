// The view's numbers beside the picture: the plane rectangle shown and its magnification, and
// those of the selection while it is chosen (never in the program's screen, Save or links).
import { el, run } from './state.js';

const startWidth = 1 + 2.3333333; // the start view's width in p (-2.3333333 .. 1.0)

// The view's edges as the program holds them: [pmin, qmin, pmax, qmax].
function viewEdges() {
    return [0, 1, 2, 3].map(i => run.program._mandex_view(i));
}
// A number with as many digits as tell the view's edges apart at this magnification.
function shown(value, magnification) {
    const digits = Math.min(9, 4 + Math.max(0, Math.ceil(Math.log10(magnification))));
    return Number(value.toPrecision(digits)).toString().replace('-', '\u2212');
}
function say(what, [p0, q0, p1, q1]) {
    const magnification = startWidth / Math.abs(p1 - p0);
    const m = magnification < 10 ? magnification.toFixed(2) : magnification.toPrecision(3);
    // Three lines where the layout keeps them apart (style.css), one where it has no room.
    el.view.textContent = `${what} \u00d7${Number(m).toLocaleString('en')}\n` +
                          `p ${shown(p0, magnification)} to ${shown(p1, magnification)}\n` +
                          `q ${shown(q0, magnification)} to ${shown(q1, magnification)}`;
}

// The view now shown, at its picture.
export function sayView() {
    say('View', viewEdges());
}
// The selection from the anchor to (x, y) on the screen: the plane rectangle its zoom shows.
export function saySelection(x, y, anchorX, anchorY) {
    if (anchorX < 0) return sayView();
    // The zoom's own arithmetic, as the program will make the next view.
    say('Selection', [0, 1, 2, 3].map(i => run.program._mandex_selection(i, anchorX, anchorY, x, y)));
}

// The gestures that zoom, as the program's own keys: a wheel turned away and two fingers spread
// zoom in around the pointer (a selection centred there, typed as two taps of its corners); a
// wheel turned towards the visitor and two fingers pinched in go back a view ('-'); a named Back.
import { el, onScreen, press, run, screenPoint, sendPointer } from './state.js';
import { atPicture } from './status.js';
import { clearPreview, showPreview } from './overlay.js';

// '-' where the program waits at its picture with a view to go back to (with none, '-' would
// start a selection).
export function goBack() {
    if (atPicture() && run.program._mandex_views_stored() > 0) press('-');
}

// The selection `factor` times smaller than the screen, centred on screen pixel (x, y) as far as
// the screen's edges allow: its two corners.
function zoomCorners(x, y, factor) {
    const { width, height } = el.canvas;
    const w = Math.max(2, Math.round(width / factor)), h = Math.max(2, Math.round(height / factor));
    const x0 = Math.min(width - w, Math.max(0, x - Math.floor(w / 2)));
    const y0 = Math.min(height - h, Math.max(0, y - Math.floor(h / 2)));
    return [{ x: x0, y: y0, slop: 1 }, { x: x0 + w - 1, y: y0 + h - 1, slop: 1 }];
}
// Zooms in by `factor` around (x, y): two taps, one a corner, typed as the cursor's walk.
function zoomIn(x, y, factor) {
    if (!atPicture()) return;
    for (const corner of zoomCorners(x, y, factor)) {
        sendPointer(0, corner);
        sendPointer(2, corner);
    }
}

// Two fingers: drawn together to a half of their spread, back a view at once; spread apart to
// at least 1.25 times it, a zoom in by as much around where they began, shown while they move
// and typed when they lift. A second finger cancels the first one's touch (pointer.js); until
// all fingers are up, none counts.
const fingers = new Map(); // touches down on the picture: where each is now (client pixels)
let pinch = null;          // two fingers down: {spread (at first), centre (screen pixel), factor, done}
let cancelled = false;     // a second finger came: no finger counts until all are up
function fingerSpread() {
    const [a, b] = fingers.values();
    return Math.hypot(a[0] - b[0], a[1] - b[1]);
}
const spreadMax = 16; // the largest zoom a spread makes
// Whether this press is a second finger's (or comes while one is down): no selection then.
export function gestureDown(event) {
    if (event.pointerType !== 'touch') return false;
    fingers.set(event.pointerId, [event.clientX, event.clientY]);
    if (fingers.size === 2) {
        const [a, b] = fingers.values();
        const centre = screenPoint({ clientX: (a[0] + b[0]) / 2, clientY: (a[1] + b[1]) / 2, pointerType: 'touch' });
        pinch = { spread: fingerSpread(), centre, factor: 1, done: false };
    }
    if (fingers.size > 1) cancelled = true;
    return cancelled;
}
export function gestureMove(event) {
    if (!fingers.has(event.pointerId)) return;
    fingers.set(event.pointerId, [event.clientX, event.clientY]);
    if (!pinch || pinch.done || fingers.size !== 2) return;
    const ratio = fingerSpread() / Math.max(1, pinch.spread);
    if (ratio < 0.5) {
        pinch.done = true;
        clearPreview();
        goBack();
        return;
    }
    pinch.factor = Math.min(spreadMax, ratio);
    if (pinch.factor >= 1.25 && atPicture()) {
        const [a, b] = zoomCorners(pinch.centre.x, pinch.centre.y, pinch.factor);
        showPreview(b.x, b.y, a.x, a.y);
    } else {
        clearPreview();
    }
}
export function gestureUp(event) {
    if (!fingers.delete(event.pointerId)) return;
    if (pinch && fingers.size < 2) {
        if (!pinch.done && pinch.factor >= 1.25) {
            clearPreview();
            zoomIn(pinch.centre.x, pinch.centre.y, pinch.factor);
        }
        pinch = null;
    }
    if (fingers.size === 0) cancelled = false;
}
export function fingersDown() { return fingers.size > 0; }

// The wheel: a gesture ends when it has been still a moment; each makes one step, either way.
const wheelGestureMs = 300;  // a wheel's gesture ends when it has been still this long
let wheelTurned = 0;         // how far it has turned in this gesture (null: acted on already)
let wheelTimer = 0;          // ends the wheel's gesture
function wheel(event) {
    if (!onScreen()) return;
    event.preventDefault();
    clearTimeout(wheelTimer);
    wheelTimer = setTimeout(() => { wheelTurned = 0; }, wheelGestureMs);
    if (wheelTurned === null) return;
    wheelTurned += event.deltaY;
    if (wheelTurned > 40) {
        wheelTurned = null;
        goBack();
    } else if (wheelTurned < -40) {
        wheelTurned = null;
        const at = screenPoint(event);
        zoomIn(at.x, at.y, 2);
    }
}

export function listenToGestures() {
    el.canvas.addEventListener('wheel', wheel, { passive: false });
    el.back.addEventListener('click', goBack);
}

// The pointer: a finger, a mouse or a pen on the picture chooses the corners; a touch is shown
// while it lasts and typed when it ends; between two clicks the outline follows the mouse; a tap
// on the program's text screen is a key. The gestures that zoom (wheel, pinch, spread): gestures.js.
import { el, onScreen, page, press, run, screenPoint, sendPointer } from './state.js';
import { clearPreview, showPreview } from './overlay.js';
import { tellFor } from './status.js';
import { gestureDown, gestureMove, gestureUp, fingersDown } from './gestures.js';

let pointerId = null; // the press being followed

// A touch is the program's only once it ends: a second finger at any moment (a pinch, a spread,
// a two-finger scroll) cancels it with nothing typed. Meanwhile the overlay shows it: the ring
// where the finger is, and once it is a drag, the selection it would make.
let touch = null; // the touch followed: {at (pressed), last, dragging}
function anchorOf(t) {
    // The first corner: the program's, fixed already, or where a drag was pressed.
    const ax = run.program._mandex_anchor_x();
    if (ax >= 0) return [ax, run.program._mandex_anchor_y()];
    return t.dragging ? [t.at.x, t.at.y] : [-1, -1];
}
function showTouch() {
    const [ax, ay] = anchorOf(touch);
    showPreview(touch.last.x, touch.last.y, ax, ay);
    tellFor(ax >= 0 ? 'corner2' : 'corner1');
}
function cancelPress() {
    if (touch) {
        touch = null;
        clearPreview();
    } else if (pointerId !== null && onScreen()) {
        run.program._mandex_pointer(3, 0, 0, 0);
    }
    pointerId = null;
}

function pointerDown(event) {
    if (!onScreen()) return;
    if (gestureDown(event)) { // a second finger: no selection
        cancelPress();
        return;
    }
    if (pointerId !== null || !event.isPrimary || event.button !== 0) return;
    event.preventDefault();
    clearPreview();
    pointerId = event.pointerId;
    el.canvas.setPointerCapture(pointerId); // the moves and the release off the picture too
    const at = screenPoint(event);
    if (event.pointerType === 'touch') {
        touch = { at, last: at, dragging: false };
        showTouch();
    } else {
        sendPointer(0, at);
    }
}
function pointerMove(event) {
    gestureMove(event);
    if (!onScreen()) return;
    if (pointerId === null) return hover(event);
    if (event.pointerId !== pointerId) return;
    const at = screenPoint(event);
    if (!touch) return sendPointer(1, at);
    touch.last = at;
    touch.dragging ||= Math.max(Math.abs(at.x - touch.at.x), Math.abs(at.y - touch.at.y)) > at.slop;
    showTouch();
}
function pointerUp(event) {
    const wasTouch = touch;
    gestureUp(event);
    if (event.pointerId !== pointerId) return;
    pointerId = null;
    touch = null;
    if (!onScreen()) return;
    const at = screenPoint(event);
    if (wasTouch) {
        clearPreview();
        sendPointer(0, wasTouch.at);
        if (wasTouch.dragging) sendPointer(1, at);
    }
    sendPointer(2, at);
}

// Between two clicks, the second corner follows the mouse: shown (outline, ring, loupe) where
// it is, and typed as the cursor's walk when the click comes.
function hover(event) {
    if (event.pointerType !== 'mouse' || run.state !== 'corner2' || fingersDown()) return;
    const at = screenPoint(event);
    showPreview(at.x, at.y, run.program._mandex_anchor_x(), run.program._mandex_anchor_y());
}

export function listenToPointer() {
    const canvas = el.canvas;
    canvas.addEventListener('pointerdown', pointerDown);
    canvas.addEventListener('pointermove', pointerMove);
    canvas.addEventListener('pointerup', pointerUp);
    canvas.addEventListener('pointerleave', event => { if (pointerId === null && event.pointerType === 'mouse') clearPreview(); });
    // A press the browser takes back fixes nothing; the cursor stays where it was walked to.
    canvas.addEventListener('pointercancel', event => {
        gestureUp(event);
        if (event.pointerId === pointerId) cancelPress();
    });
    // Where the program waits for a key with its text up (a zoom refused, a driver not loaded), a
    // tap or a click there is that key.
    el.textScreen.addEventListener('pointerdown', event => {
        if (!run.program || page.exitStatus !== null || event.button !== 0) return;
        event.preventDefault();
        press('Enter');
    });
}

// The pointer and its gestures: a finger, a mouse or a pen on the picture chooses the corners; a
// pinch or the wheel goes back a view; a tap on the program's text screen is a key.
import { el, onScreen, page, press, run } from './state.js';

// The kit walks the program's cursor to the pointer by the program's own keys (src/display/
// pointer.h); the page gives it screen pixels, from where the canvas stands on the page.
let pointerId = null;                            // the press being followed
const slopCss = { mouse: 3, pen: 5, touch: 10 }; // how far a tap may wander, in CSS pixels
function screenPoint(event) {
    const canvas = el.canvas, box = canvas.getBoundingClientRect();
    return { x: Math.floor((event.clientX - box.left) * canvas.width / box.width),
             y: Math.floor((event.clientY - box.top) * canvas.height / box.height),
             slop: Math.max(1, Math.round((slopCss[event.pointerType] ?? 3) * canvas.width / box.width)) };
}
function sendPointer(kind, at) { run.program._mandex_pointer(kind, at.x, at.y, at.slop); }

// A pinch or a two-finger scroll is no selection: a finger's press waits a moment before it
// reaches the program, and a second finger meanwhile cancels it with nothing typed; one that
// comes later cancels what the first had not yet typed. Until all fingers are up, none counts.
const secondFingerMs = 150;
const fingers = new Map();  // touches down on the picture: where each is now
let pinch = null;           // two fingers down: {spread (CSS pixels apart at first), done}
let fingerWait = null;      // a touch's press not yet handed on: {at, moved, timer}
let cancelled = false;      // a second finger cancelled the press
function handOn() {
    if (!fingerWait) return;
    clearTimeout(fingerWait.timer);
    sendPointer(0, fingerWait.at);
    if (fingerWait.moved) sendPointer(1, fingerWait.moved);
    fingerWait = null;
}
function cancelPress() {
    if (fingerWait) {
        clearTimeout(fingerWait.timer);
        fingerWait = null;
    } else if (pointerId !== null && onScreen()) {
        run.program._mandex_pointer(3, 0, 0, 0);
    }
    pointerId = null;
}
function fingerUp(event) {
    fingers.delete(event.pointerId);
    if (fingers.size < 2) pinch = null;
    if (fingers.size === 0) cancelled = false;
}
function fingerSpread() {
    const [a, b] = fingers.values();
    return Math.hypot(a[0] - b[0], a[1] - b[1]);
}

function pointerDown(event) {
    if (event.pointerType === 'touch') fingers.set(event.pointerId, [event.clientX, event.clientY]);
    if (!onScreen()) return;
    if (fingers.size > 1) {
        cancelPress();
        cancelled = true;
        if (fingers.size === 2) pinch = { spread: fingerSpread(), done: false };
        return;
    }
    if (cancelled || pointerId !== null || !event.isPrimary || event.button !== 0) return;
    event.preventDefault();
    pointerId = event.pointerId;
    el.canvas.setPointerCapture(pointerId); // the moves and the release off the picture too
    if (event.pointerType === 'touch')
        fingerWait = { at: screenPoint(event), moved: null, timer: setTimeout(handOn, secondFingerMs) };
    else
        sendPointer(0, screenPoint(event));
}
function pointerMove(event) {
    if (fingers.has(event.pointerId)) {
        fingers.set(event.pointerId, [event.clientX, event.clientY]);
        // Two fingers drawn together to a half of their spread: back a view, once.
        if (pinch && !pinch.done && fingers.size === 2 && fingerSpread() < pinch.spread / 2) {
            pinch.done = true;
            goBack();
        }
    }
    if (event.pointerId !== pointerId || !onScreen()) return;
    if (fingerWait) fingerWait.moved = screenPoint(event);
    else sendPointer(1, screenPoint(event));
}
function pointerUp(event) {
    fingerUp(event);
    if (event.pointerId !== pointerId) return;
    pointerId = null;
    if (!onScreen()) return;
    handOn();
    sendPointer(2, screenPoint(event));
}

// Whether the program waits at its picture for a key (not at a cursor, not refusing a zoom).
export function atPicture() {
    return /^(ready|readyFull|near\d)$/.test(run.state);
}

// The familiar ways to zoom out, as the program's own key: a wheel turned towards the visitor
// (or a touchpad's pinch, which the browser sends as a wheel) and two fingers pinched in type
// '-', once a gesture, where the program waits at its picture with a view to go back to (with
// none, '-' would start a selection).
function goBack() {
    if (atPicture() && run.program._mandex_views_stored() > 0) press('-');
}
const wheelGestureMs = 300;  // a wheel's gesture ends when it has been still this long
let wheelTurned = 0;         // how far it has turned in this gesture (null: gone back already)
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
    }
}

export function listenToPointer() {
    const canvas = el.canvas;
    canvas.addEventListener('pointerdown', pointerDown);
    canvas.addEventListener('pointermove', pointerMove);
    canvas.addEventListener('wheel', wheel, { passive: false });
    canvas.addEventListener('pointerup', pointerUp);
    // A press the browser takes back fixes nothing; the cursor stays where it was walked to.
    canvas.addEventListener('pointercancel', event => {
        fingerUp(event);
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

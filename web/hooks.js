// The program's hooks in `mandexPage` (called from the kit's canvas surface and the page's
// platform, src/display/canvas/ and src/display/platform/web/): its turns, its waits for a key,
// its screen; and the tests' and the benchmark's hooks beside them.
import { el, inBuffer, page, run, typedBytes } from './state.js';
import { readyWith, tell } from './status.js';
import { clearAll, clearOverlay, previewShown, showCursor } from './overlay.js';
import { keepSite } from './lifecycle.js';
import { pictureShown } from './history.js';
import { sayView } from './numbers.js';
import { viewNow } from './poster.js';

let keyArrived = null;     // resolves the program's wait for a key
let blinking = false;      // that wait is the blinking cursor's, which a pointer also ends
let idleWaiters = [];      // the tests' waits for the program to wait for a key
let waiting = false;       // the program waits for a key, and none is queued
let lastKey = 0;           // when the last key was typed (performance.now())
let shownSinceKey = false; // the screen was uploaded since the last key was typed
const rectImages = new Map(); // width -> an image of the columns uploaded, once memory is shared
let context = null;        // the canvas's 2D context

// The browser's turn, and straight back: a message to ourselves, without setTimeout's delay.
const turns = [];
const channel = new MessageChannel();
channel.port1.onmessage = () => turns.shift()();

function nextTurn() {
    // Once a frame while a picture is drawn (and now and then while a cursor blinks).
    if (run.program && run.program._mandex_cursor_x() < 0) {
        tell(page.timings.firstPicture === null ? 'drawingFirst' : 'drawing');
        clearOverlay();
    }
    return new Promise(resolve => {
        turns.push(resolve);
        channel.port2.postMessage(0);
    });
}

function keyArrival() {
    const now = performance.now(), program = run.program;
    if (page.timings.firstPicture === null) {
        page.timings.firstPicture = now;
        keepSite();
    }
    page.pictureMs = now - lastKey;
    waiting = true;
    blinking = false;
    clearAll();
    // A key read with nothing drawn since, away from a cursor, is the refusal of a 33rd
    // zoom: the program reads its key with the picture still up.
    if (!el.textScreen.hidden) {
        tell(/Too many zooms!/.test(el.textScreen.textContent) ? 'full' : 'text');
    } else if (shownSinceKey) {
        run.readyTyped = program._mandex_typed_length();
        tell(readyWith(program._mandex_views_stored()));
        el.back.disabled = program._mandex_views_stored() === 0;
        pictureShown();
        sayView();
    } else {
        tell('refusing');
    }
    for (const resolve of idleWaiters.splice(0)) resolve();
    return new Promise(resolve => { keyArrived = resolve; });
}

function keyOrTime(ms) {
    // The blinking cursor's wait: a key, a pointer's move, or the time for its next colour.
    const program = run.program;
    const x = program._mandex_cursor_x(), y = program._mandex_cursor_y();
    if (x >= 0) {
        tell(program._mandex_cursor_corner() === 1 ? 'corner1' : 'corner2');
        const p = previewShown(); // the pointer's, not yet typed, shown instead
        if (p) showCursor(p.x, p.y, p.anchorX, p.anchorY);
        else showCursor(x, y, program._mandex_anchor_x(), program._mandex_anchor_y());
    }
    blinking = true;
    el.back.disabled = true;
    return new Promise(resolve => {
        const timer = setTimeout(() => {
            keyArrived = null;
            blinking = false;
            resolve();
        }, ms);
        keyArrived = () => {
            clearTimeout(timer);
            blinking = false;
            resolve();
        };
    });
}

function keyQueued() {
    lastKey = performance.now();
    waiting = false;
    shownSinceKey = false;
    if (keyArrived) {
        const resolve = keyArrived;
        keyArrived = null;
        resolve();
    }
}

function openScreen(width, height) {
    const canvas = el.canvas;
    canvas.width = width;
    canvas.height = height;
    context = canvas.getContext('2d', { alpha: false });
    el.textScreen.hidden = true;
    canvas.hidden = false;
    el.saveButton.hidden = el.magnifier.hidden = false;
}

function showRect(rectRgba, x, y, w, h) {
    // The rectangle's RGBA, row after row: the canvas takes it from the program's memory itself,
    // or, where that memory is shared with its threads (which ImageData refuses), from one copy
    // into an image of the rectangle's size, kept for the next of that width.
    const bytes = new Uint8ClampedArray(run.program.HEAPU8.buffer, rectRgba, w * h * 4);
    let rect;
    if (!(bytes.buffer instanceof ArrayBuffer)) {
        rect = rectImages.get(w);
        if (!rect || rect.height !== h) {
            if (rectImages.size >= 16) rectImages.clear();
            rect = new ImageData(w, h);
            rectImages.set(w, rect);
        }
        rect.data.set(bytes);
    } else {
        rect = new ImageData(bytes, w, h);
    }
    context.putImageData(rect, x, y);
    shownSinceKey = true;
}

function closeScreen() {
    // Called while the screen is still there: its picture is kept for Save, and what was
    // typed for Resume and Copy link, should the program end now. Then a text screen.
    const path = '/tmp/closed.png', program = run.program;
    run.closed = { typed: typedBytes(), waiting: program._mandex_keys_waiting(), state: run.state,
                   picture: program._mandex_save_screen(inBuffer(path)) ? program.FS.readFile(path) : null,
                   view: viewNow() };
    clearOverlay();
    el.canvas.hidden = true;
    el.textScreen.hidden = false;
    el.saveButton.hidden = el.magnifier.hidden = true;
}

// For the tests and the benchmark.
const forTests = {
    idle() {
        return waiting ? Promise.resolve() : new Promise(resolve => idleWaiters.push(resolve));
    },
    type(bytes) {
        // As a visitor types them: the rest of a link still waiting is dropped first.
        for (const ch of bytes) run.program._mandex_type(ch.charCodeAt(0) & 0xff, 0);
    },
    screen() {
        const program = run.program, at = program._mandex_screen();
        if (!at) return null;
        const width = program._mandex_screen_width(), height = program._mandex_screen_height();
        const stride = program._mandex_screen_stride(), pixels = [];
        for (let y = 0; y < height; ++y)
            pixels.push(...new Uint16Array(program.HEAPU8.buffer, at + 2 * y * stride, width));
        return { width, height, pixels };
    },
    writeCost(part) {
        return run.program._mandex_write_cost(part);
    },
    text() { return el.textScreen.textContent; },
    typed() { return typedBytes(); },
    cursor() {
        const x = run.program._mandex_cursor_x();
        return x < 0 ? null : [x, run.program._mandex_cursor_y()];
    },
    pointed() {
        // Where the overlay shows the cursor: the pointer's not yet typed, or the program's.
        const p = previewShown();
        return p ? [p.x, p.y] : forTests.cursor();
    },
};

// Fills in `mandexPage`, the hooks the program is given (the tests find it once it has started).
export function offerHooks() {
    Object.assign(page, {
        nextTurn, keyArrival, keyOrTime, keyQueued, openScreen, showRect, closeScreen,
        pointerArrived() {
            if (blinking && keyArrived) keyQueued();
        },
        ...forTests,
    });
}

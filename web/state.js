// The page's shared state: its elements, the hooks object the program calls (`mandexPage`), the
// running program and what it waits for, and the few calls into the program every part makes.
export const isolated = self.crossOriginIsolated === true;
export const historySize = @MANDEX_HISTORY_SIZE@; // the program's, written in by the build

const byId = id => document.getElementById(id);
export const el = {
    main: document.querySelector('main'),
    canvas: byId('screen'),
    textScreen: byId('text'),
    status: byId('status'),
    note: byId('note'),
    view: byId('view'),
    overlay: byId('overlay'),
    loupe: byId('loupe'),
    keyPad: byId('pad'),
    magnifier: byId('magnifier'),
    help: byId('help'),
    bar: byId('bar'),
    saveButton: byId('save'),
    back: byId('back'),
    copyButton: byId('copy-link'),
    resume: byId('resume'),
    restart: byId('restart'),
    replay: byId('replay'),
};

// The program's hooks and the tests' (filled in by hooks.js); what the page knows of the program.
export const page = {
    started: null,
    exitStatus: null,
    threads: isolated ? navigator.hardwareConcurrency : 1,
    timings: { opened: performance.now(), firstPicture: null },
    pictureMs: null,
};

export const run = {
    program: null,   // the running program (emscripten's module)
    state: '',       // what it waits for: the key of the sentence shown in #status
    readyTyped: 0,   // how many bytes were typed when the program last waited at a picture
    closed: null,    // at the screen's close: {typed, waiting, state, picture (PNG bytes)}
};

// A string handed to the program in its buffer (the exports are called directly: emscripten's
// ccall, while the program waits for the page, gives a promise of the program's end instead).
export function inBuffer(text) {
    const at = run.program._mandex_string_buffer();
    run.program.stringToUTF8(text, at, 64);
    return at;
}

// Whether the program runs and shows its screen (not ended, not in text mode).
export function onScreen() {
    return run.program !== null && page.exitStatus === null && !el.canvas.hidden;
}

// Every byte typed so far, one char a byte: read from the program's memory as bytes (an
// extended key's 0 and bytes of 128 and more included), not as a C or UTF-8 string.
export function typedBytes() {
    const program = run.program;
    const bytes = new Uint8Array(program.HEAPU8.buffer, program._mandex_typed(), program._mandex_typed_length());
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b);
    return s;
}

// A key press, from the keyboard or an on-screen key; whether the program took it.
export function press(key, shift = false, ctrl = false, alt = false) {
    if (!run.program || page.exitStatus !== null) return false;
    return run.program._mandex_press(inBuffer(key), shift, ctrl, alt) !== 0;
}

// The kit walks the program's cursor to the pointer by the program's own keys (src/display/
// pointer.h); the page gives it screen pixels, from where the canvas stands on the page.
const slopCss = { mouse: 3, pen: 5, touch: 10 }; // how far a tap may wander, in CSS pixels
export function screenPoint(event) {
    const canvas = el.canvas, box = canvas.getBoundingClientRect();
    const clamp = (v, max) => Math.min(max, Math.max(0, v));
    return { x: clamp(Math.floor((event.clientX - box.left) * canvas.width / box.width), canvas.width - 1),
             y: clamp(Math.floor((event.clientY - box.top) * canvas.height / box.height), canvas.height - 1),
             slop: Math.max(1, Math.round((slopCss[event.pointerType] ?? 3) * canvas.width / box.width)) };
}
// A pointer's press (kind 0), move (1) or release (2) at a screen point, or the press cancelled (3).
export function sendPointer(kind, at) { run.program._mandex_pointer(kind, at.x, at.y, at.slop); }

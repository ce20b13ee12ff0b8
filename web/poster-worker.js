// The page's posters, drawn in a Worker of their own (web/poster.js starts it): the poster program
// (mandex-poster.js, the program's own poster code on threads of its own, each band deflated by
// the thread that drew it) writes the view it is given as a PNG in its memory, which goes back to
// the page as a Blob. Messages in: {width, height, view}, {cancel}; out: {progress}, {poster},
// {cancelled}, {failed}.
'use strict';
importScripts('mandex-poster.js');

// The program, its render threads started before the first poster.
const programReady = createMandexPoster({ mainScriptUrlOrBlob: 'mandex-poster.js' }).then(program => {
    program._mandex_poster_threads();
    return program;
});

// The words shared with the drawing thread (src/explorer/poster_worker.cpp), by index.
const done = 0, written = 1, cancel = 2;
let shared = null;       // () => those words, viewed anew each time (the memory may have grown)
let cancelAsked = false; // the page gave up the poster asked for last
const path = '/poster.png';

// Tells the drawing thread to give the poster up after the band it draws.
function giveUp() {
    Atomics.store(shared(), cancel, 1);
}

// Draws one poster: resolves to the PNG as a Blob, or to null once given up.
async function drawPoster(program, { width, height, view }) {
    const at = program._malloc(path.length + 1);
    program.stringToUTF8(path, at, path.length + 1);
    const started = program._mandex_poster_start(at, width, height, ...view);
    program._free(at);
    if (!started) throw new Error('a poster is still being drawn');
    shared = () => new Int32Array(program.wasmMemory.buffer, program._mandex_poster_shared(), 3);
    if (cancelAsked) giveUp();
    for (let rows; (rows = Atomics.load(shared(), done)) >= 0;) {
        postMessage({ progress: rows / height });
        const wait = Atomics.waitAsync(shared(), done, rows);
        if (wait.async) await wait.value;
    }
    if (!Atomics.load(shared(), written)) {
        if (Atomics.load(shared(), cancel)) return null;
        throw new Error(program.UTF8ToString(program._mandex_poster_failure()));
    }
    const poster = new Blob([program.FS.readFile(path)], { type: 'image/png' });
    program.FS.unlink(path);
    return poster;
}

onmessage = async ({ data }) => {
    if (data.cancel) {
        cancelAsked = true;
        if (shared) giveUp();
        return;
    }
    cancelAsked = false;
    shared = null;
    try {
        const poster = await drawPoster(await programReady, data);
        postMessage(poster ? { poster } : { cancelled: true });
    } catch (error) {
        postMessage({ failed: String(error && error.message || error) });
    }
};

// What the program waits for, in plain words beside its own screen (#status).
import { el, historySize, isolated, run } from './state.js';
import { fitLayout } from './layout.js';

const drawingOn = isolated ? `on ${navigator.hardwareConcurrency} threads`
                           : 'on one thread (the page is not cross-origin isolated)';
export const said = {
    drawing: `Drawing ${drawingOn}\u2026`,
    // The threaded page's first picture is drawn before its threads start (they take the
    // browser a while to start, and would slow it down).
    drawingFirst: isolated ? 'Drawing on one thread while the others start\u2026' : `Drawing ${drawingOn}\u2026`,
    ready: 'Waiting for a key: tap the picture or press a key to zoom; \u2212 goes back a view, ' +
           '* to the start view, Esc (End) ends mandex.',
    near1: 'Waiting for a key: tap the picture or press a key to zoom. One more zoom fills the ' +
           `history (${historySize} views); after it a zoom ends mandex unless \u2212 goes back a view.`,
    near2: 'Waiting for a key: tap the picture or press a key to zoom. Two more zooms fill the ' +
           `history (${historySize} views); after them a zoom ends mandex unless \u2212 goes back a view.`,
    readyFull: `Waiting for a key. The history is full (${historySize} views): the next zoom ` +
               'ends mandex, unless \u2212 goes back a view first (or * to the start view).',
    corner1: 'Choosing the first corner: tap it, or move the blinking cursor (arrows, ' +
             '8 2 4 6) and press Space.',
    corner2: 'Choosing the second corner: tap it, or move the cursor and press Space; then ' +
             'the zoom is drawn.',
    refusing: `The history is full (${historySize} views), so this zoom ends mandex: tap the ` +
              'picture or press a key to go on (Esc ends it at once). Resume where I was ' +
              'brings this picture back.',
    full: `Waiting for a key: the history is full (${historySize} views), so a tap or any key ` +
          'ends mandex.',
    text: 'Waiting for a key: tap or press one.',
};

// What the program waits at its picture for, with `views` stored: the warning two zooms before
// the history is full, and once it is.
export function readyWith(views) {
    if (views >= historySize) return 'readyFull';
    if (views >= historySize - 2) return `near${historySize - views}`;
    return 'ready';
}

// Whether the program waits at its picture for a key (not at a cursor, not refusing a zoom).
export function atPicture() {
    return /^(ready|readyFull|near\d)$/.test(run.state);
}

// The words for what a touch chooses while it lasts (the program's own state is kept), and
// back to the program's once it has ended.
export function tellFor(what) { el.status.textContent = said[what]; }
export function tellAgain() { if (said[run.state]) el.status.textContent = said[run.state]; }


// Shows the sentence `said[what]`, once for each change.
export function tell(what) {
    if (what === run.state) return;
    run.state = what;
    el.status.textContent = said[what];
    if (document.documentElement.scrollHeight > innerHeight) fitLayout();
}

// Shows a sentence of its own (the end, a failed start), under the name `what`.
export function tellPlainly(what, text) {
    run.state = what;
    el.status.textContent = text;
}

// The program's download as it arrives, until the program runs.
export function tellProgress(got, total) {
    if (run.state !== '') return;
    const kb = n => Math.round(n / 1024);
    el.status.textContent = total >= got ? `Starting: ${kb(got)} of ${kb(total)} KB of the program fetched\u2026`
                                         : `Starting: ${kb(got)} KB of the program fetched\u2026`;
}

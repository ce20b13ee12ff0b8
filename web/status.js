// What the program waits for, in plain words beside its own screen (#status).
import { el, historySize, isolated, run } from './state.js';
import { fitLayout } from './layout.js';

const drawingOn = isolated ? `on ${navigator.hardwareConcurrency} threads`
                           : 'on one thread (the page is not cross-origin isolated)';
export const said = {
    drawing: `Drawing ${drawingOn}\u2026`,
    ready: 'Waiting for a key: tap the picture or press a key to zoom; \u2212 goes back a view, ' +
           '* to the start view, Esc ends.',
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

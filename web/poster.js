// Save a poster: the view as mandex would draw it on a screen 4, 8 or 16 times wider and taller,
// drawn in a Worker of its own (poster-worker.js) on threads of its own while the screen goes on
// answering its keys, its progress in a bar, cancellable, and downloaded as
// mandex-YYYYMMDD-HHMMSS-WxH.png (after the end, of the last picture). Only where the page is
// cross-origin isolated: the poster's threads share memory.
import { onScreen, page, run } from './state.js';

// The browser's own Worker: the one that lifecycle.js puts in its place once the modules have
// run counts the program's threads, which the poster's worker is not.
const PosterWorker = self.Worker;
const byId = id => document.getElementById(id);

// The view as the program holds it: the float bits of pmin, qmin, pmax, qmax and its colours.
export function viewNow() {
    const program = run.program;
    const edges = new Float32Array([0, 1, 2, 3].map(i => program._mandex_view(i)));
    return [...new Uint32Array(edges.buffer), program._mandex_view_colours()];
}

// The view a poster is drawn of: the picture's, or after the end the last one's; null before.
function posterView() {
    if (onScreen()) return viewNow();
    return page.exitStatus !== null && run.closed ? run.closed.view : null;
}

// A name for a download, by the time the poster was asked for.
function posterName(width, height) {
    const t = new Date(), two = n => String(n).padStart(2, '0');
    return `mandex-${t.getFullYear()}${two(t.getMonth() + 1)}${two(t.getDate())}-` +
           `${two(t.getHours())}${two(t.getMinutes())}${two(t.getSeconds())}-${width}x${height}.png`;
}

export function listenToPoster() {
    const controls = byId('poster-controls'), button = byId('poster'), menu = byId('poster-menu');
    const cancel = byId('poster-cancel'), bar = byId('poster-progress');
    if (!self.crossOriginIsolated || !PosterWorker) return;
    page.started.then(() => { controls.hidden = false; }, () => {});
    let worker = null;  // started with the first poster, kept for the next
    let drawing = null; // the poster under way: {name, started, cancelled}

    const showMenu = shown => {
        menu.hidden = !shown;
        button.setAttribute('aria-expanded', String(shown));
    };
    const showProgress = fraction => {
        bar.value = fraction;
        cancel.setAttribute('aria-label', `Cancel the poster (${Math.floor(100 * fraction)} % drawn)`);
    };
    const show = poster => {
        drawing = poster;
        showMenu(false);
        button.hidden = poster !== null;
        cancel.hidden = poster === null;
        showProgress(0);
    };
    // The poster's end: `outcome` for the tests and the benchmark (page.poster), the file saved.
    const ended = (outcome, blob = null) => {
        const { name, started } = drawing;
        page.posterMs = performance.now() - started;
        page.poster = outcome;
        show(null);
        if (!blob) return;
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    };
    const heard = ({ data }) => {
        if (!drawing) return;
        if ('progress' in data) {
            showProgress(data.progress);
        } else if (data.poster) {
            // Given up too late to stop it: still not downloaded.
            ended(drawing.cancelled ? 'cancelled' : 'saved', drawing.cancelled ? null : data.poster);
        } else if (data.cancelled) {
            ended('cancelled');
        } else {
            console.warn('mandex: the poster was not drawn:', data.failed);
            ended('failed');
        }
    };
    const draw = width => {
        const view = posterView();
        if (!view || drawing) return;
        const height = width * 3 / 4;
        show({ name: posterName(width, height), started: performance.now() });
        page.poster = 'drawing';
        if (!worker) {
            worker = new PosterWorker('poster-worker.js');
            worker.onmessage = heard;
            worker.onerror = () => { if (drawing) ended('failed'); };
        }
        worker.postMessage({ width, height, view });
    };

    button.addEventListener('click', () => showMenu(menu.hidden));
    for (const size of menu.querySelectorAll('button'))
        size.addEventListener('click', () => draw(Number(size.dataset.width)));
    // The menu closes as the focus or a press goes anywhere else.
    controls.addEventListener('focusout', event => {
        if (!controls.contains(event.relatedTarget)) showMenu(false);
    });
    addEventListener('pointerdown', event => {
        if (!controls.contains(event.target)) showMenu(false);
    });
    cancel.addEventListener('click', () => {
        if (!drawing) return;
        drawing.cancelled = true;
        worker.postMessage({ cancel: true });
    });
}

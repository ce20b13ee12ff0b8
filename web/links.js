// Links: the link of a view carries what rebuilds it, the program's views as their zooms' corners
// (#views=x0.y0.x1.y1~...), and a selection under way, typed back as the program's keys when
// opened; links of the key bytes typed (#keys=..., as made before) still open as they did. And
// Copy link, and the keys that bring back where the program was when it ended.
import { el, historySize, page, run, typedBytes } from './state.js';

// #keys=...: the key bytes, each %XX or itself (a letter, a digit or one of -._~*).
function bytesOfKeysLink(s) {
    let bytes = '';
    for (let i = 0; i < s.length; ++i) {
        if (s[i] === '%' && /^[0-9a-fA-F]{2}$/.test(s.slice(i + 1, i + 3))) {
            bytes += String.fromCharCode(parseInt(s.slice(i + 1, i + 3), 16));
            i += 2;
        } else {
            bytes += String.fromCharCode(s.charCodeAt(i) & 0xff);
        }
    }
    return bytes;
}

// What the program makes of key bytes, as it reads them (src/explorer/main.cpp, zoom.cpp): its
// views as the corners of the zooms that made them, oldest first, and the selection under way:
// {zooms: [[x0, y0, x1, y1]...], choosing: null | {first: [x, y] | null, cursor: [x, y]}, ended}.
export function viewsOfKeys(bytes) {
    const mx = el.canvas.width - 1, my = el.canvas.height - 1;
    const zooms = [];
    let choosing = null, at = 0;
    const next = () => (at < bytes.length ? bytes.charCodeAt(at++) : -1);
    while (at < bytes.length) {
        const key = next();
        if (choosing === null) {
            if (key === 0) next();
            if (key === 27) return { zooms, choosing, ended: true };
            if (key === 45 && zooms.length > 0) zooms.pop();
            else if (key === 42) zooms.length = 0;
            else if (zooms.length >= historySize) return { zooms, choosing, ended: true };
            else choosing = { first: null, cursor: [(mx + 1) >> 1, (my + 1) >> 1] };
            continue;
        }
        const c = choosing.cursor;
        if (key === 27) return { zooms, choosing, ended: true };
        if (key === 32) {
            if (!choosing.first) {
                choosing.first = [...c];
            } else {
                const [a, b] = [choosing.first, c];
                zooms.push([Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])]);
                choosing = null;
            }
        } else if (key === 0) {
            const scan = next();
            if (scan === 72 && c[1] > 0) --c[1];
            else if (scan === 80 && c[1] < my) ++c[1];
            else if (scan === 75 && c[0] > 0) --c[0];
            else if (scan === 77 && c[0] < mx) ++c[0];
        } else if (key === 56 && c[1] >= 10) c[1] -= 10;
        else if (key === 50 && c[1] <= my - 10) c[1] += 10;
        else if (key === 52 && c[0] >= 10) c[0] -= 10;
        else if (key === 54 && c[0] <= mx - 10) c[0] += 10;
    }
    return { zooms, choosing, ended: false };
}

// The keys that walk the cursor from one pixel to another: ten-pixel keys, then arrows (each
// ten-pixel key lands inside the screen, so the program carries it out).
function walk([x0, y0], [x1, y1]) {
    const axis = (d, back, on, arrowBack, arrowOn) =>
        (d < 0 ? back : on).repeat(Math.floor(Math.abs(d) / 10)) + (d < 0 ? arrowBack : arrowOn).repeat(Math.abs(d) % 10);
    return axis(x1 - x0, '4', '6', '\0K', '\0M') + axis(y1 - y0, '8', '2', '\0H', '\0P');
}
// The program's keys that rebuild these views (and the selection under way) from the start view.
export function keysOfViews({ zooms, choosing }) {
    const centre = [el.canvas.width >> 1, el.canvas.height >> 1];
    let keys = '';
    for (const [x0, y0, x1, y1] of zooms) keys += '\r' + walk(centre, [x0, y0]) + ' ' + walk([x0, y0], [x1, y1]) + ' ';
    if (choosing) {
        keys += '\r';
        if (choosing.first) keys += walk(centre, choosing.first) + ' ' + walk(choosing.first, choosing.cursor);
        else keys += walk(centre, choosing.cursor);
    }
    return keys;
}

// #views=: each zoom as x0.y0.x1.y1, then a selection under way as s and its first corner and
// cursor (or its cursor alone), all joined by ~; at most 18 characters a zoom.
export function linkOfViews({ zooms, choosing }) {
    const parts = zooms.map(z => z.join('.'));
    if (choosing) parts.push('s' + [...(choosing.first ?? []), ...choosing.cursor].join('.'));
    const base = location.href.split('#')[0];
    return parts.length ? `${base}#views=${parts.join('~')}` : base; // the start view: the site's own address
}
function viewsOfLink(s) {
    const zooms = [];
    let choosing = null;
    for (const part of s.split('~').filter(Boolean)) {
        const numbers = part.replace(/^s/, '').split('.').map(Number);
        if (!numbers.every(n => Number.isInteger(n) && n >= 0)) return null;
        const clamp = ([x, y]) => [Math.min(x, el.canvas.width - 1), Math.min(y, el.canvas.height - 1)];
        if (part.startsWith('s') && (numbers.length === 2 || numbers.length === 4)) {
            choosing = numbers.length === 2 ? { first: null, cursor: clamp(numbers) }
                                            : { first: clamp(numbers), cursor: clamp(numbers.slice(2)) };
        } else if (numbers.length === 4 && !choosing) {
            const [x0, y0] = clamp(numbers), [x1, y1] = clamp(numbers.slice(2));
            zooms.push([Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)]);
        } else {
            return null;
        }
    }
    return { zooms: zooms.slice(0, historySize), choosing };
}

// The key bytes a link stands for: #views= as the program's keys, #keys= byte for byte.
export function keysOfLink(hash) {
    if (hash.startsWith('#keys=')) return bytesOfKeysLink(hash.slice(6));
    if (!hash.startsWith('#views=')) return '';
    const views = viewsOfLink(hash.slice(7));
    return views ? keysOfViews(views) : '';
}
// The short link of where these key bytes leave the program.
export function linkOfKeys(bytes) {
    return linkOfViews(viewsOfKeys(bytes));
}

export const linkKeys = keysOfLink(location.hash); // the keys of the link opened, if any

// Whether the program ended at a refused zoom (a full history), with or without its message.
export function refusedAtEnd() {
    return page.exitStatus === 1 || (run.closed !== null && run.closed.state === 'refusing');
}
// Where the program was before it ended, typed again: the bytes it read, less the Esc that
// ended it; after a refused zoom, those it had read when it last waited at its picture.
export function resumeKeys() {
    const closed = run.closed;
    if (!closed) return linkKeys;
    if (refusedAtEnd()) return closed.typed.slice(0, run.readyTyped);
    const read = closed.typed.slice(0, closed.typed.length - closed.waiting);
    return read.endsWith('\x1b') ? read.slice(0, -1) : read;
}

let noteTimer = 0; // hides the note
export function showNote(text) {
    el.note.textContent = text;
    clearTimeout(noteTimer);
    noteTimer = setTimeout(() => { el.note.textContent = ''; }, 5000);
}

export function listenToCopyLink() {
    el.copyButton.addEventListener('click', async () => {
        if (!run.program) return;
        const link = linkOfKeys(page.exitStatus === null ? typedBytes() : resumeKeys());
        history.replaceState(history.state, '', link);
        try {
            await navigator.clipboard.writeText(link);
            showNote('The link to this view is copied.');
        } catch {
            showNote('The link to this view is in the address bar.');
        }
    });
}

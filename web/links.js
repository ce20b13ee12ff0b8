// Links and history: the #keys= link of a view (the key bytes that rebuild it), the link the page
// was opened with, Copy link, and the keys that bring back where the program was when it ended.
import { el, page, run, typedBytes } from './state.js';

// #keys=…: the key bytes, each %XX or itself (a letter, a digit or one of -._~*).
export function keysOfLink(hash) {
    if (!hash.startsWith('#keys=')) return '';
    const s = hash.slice(6);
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
export function linkOfKeys(bytes) {
    let hash = '#keys=';
    for (const ch of bytes)
        hash += /[A-Za-z0-9\-._~*]/.test(ch) ? ch
                                              : '%' + ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');
    return location.href.split('#')[0] + hash;
}

export const linkKeys = keysOfLink(location.hash); // the keys of the #keys= link opened, if any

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
        history.replaceState(null, '', link);
        try {
            await navigator.clipboard.writeText(link);
            showNote('The link to this view is copied.');
        } catch {
            showNote('The link to this view is in the address bar.');
        }
    });
}

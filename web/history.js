// The browser's history as the program's: each zoom is an entry (its short link), Back types '-'
// where there is a view to go back to and Forward the zoom again, exactly; neither leaves or
// reloads the page while mandex runs. The entry's address is always the view's link.
import { page, run, typedBytes } from './state.js';
import { keysOfViews, linkOfViews, viewsOfKeys } from './links.js';

const same = (a, b) => a.join() === b.join();
let wanted = null; // the zooms of an entry Back or Forward went to, while they are typed

// The zooms the program's views stand for now (it waits at its picture, every key read).
function zoomsNow() {
    return viewsOfKeys(typedBytes()).zooms;
}
function entryOf(zooms) {
    return [{ mandexZooms: zooms.map(z => [...z]) }, '', linkOfViews({ zooms, choosing: null })];
}

// At each picture: a zoom made here is a new entry after the one it zoomed from; any other
// change ('-', '*' typed, a link opened) is the entry itself changed.
export function pictureShown() {
    if (page.exitStatus !== null) return;
    const zooms = zoomsNow(), before = history.state?.mandexZooms;
    if (wanted) {
        if (same(zooms, wanted)) wanted = null;
        else return typeTowards(wanted, zooms);
    }
    if (before && zooms.length === before.length + 1 && same(zooms.slice(0, -1), before))
        history.pushState(...entryOf(zooms));
    else if (!before || !same(zooms, before) || location.href !== entryOf(zooms)[2])
        history.replaceState(...entryOf(zooms));
}

// From the zooms shown to those wanted: '-' back to what both share, then the zooms again.
function typeTowards(target, zooms) {
    let shared = 0;
    while (shared < Math.min(target.length, zooms.length) && same(target[shared], zooms[shared])) ++shared;
    const keys = '-'.repeat(zooms.length - shared) + keysOfViews({ zooms: target.slice(shared), choosing: null });
    for (const ch of keys) run.program._mandex_type(ch.charCodeAt(0), 0);
}

export function followHistory(atPicture) {
    addEventListener('popstate', event => {
        const target = event.state?.mandexZooms;
        if (!target || !run.program || page.exitStatus !== null) return;
        wanted = target.map(z => [...z]);
        if (atPicture()) typeTowards(wanted, zoomsNow()); // else once the program is back at its picture
    });
}

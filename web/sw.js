// The site's service worker: it keeps the site for offline use, and gives every response the
// two headers of cross-origin isolation (where the host does not send them), so that a page it
// serves may start threads and draws on all cores.
//
// A version is whole or not used. The build writes below the SHA-256 of each of the site's files
// and the version, a hash of that list. A new version installs all its files, fetched past the
// HTTP cache and each checked against its hash, or none (a host part-way through changing its
// files is asked again, then the install fails and the next visit tries again). A page is one
// version from its navigation on: the version that served its index.html serves its scripts, its
// program and its threads' scripts too, even when a newer one takes over meanwhile, which only
// new navigations see. Every file is checked again as it is served, and one that does not match
// (a cache entry damaged or dropped) is fetched anew and checked, or refused with a 503.
'use strict';

const version = '@MANDEX_SITE_VERSION@';         // a hash of the list below
const listing = '@MANDEX_SITE_LISTING@';         // "file sha256\n" for every file but this one
const prefix = 'mandex-';                        // a version's cache is prefix + its version
const book = 'mandex-pages';                     // which version each page (or thread) runs
const kept = prefix + version;
const listingEntry = 'sw-listing';               // where a version's cache holds its listing

function hashesOf(text) {
    const hashes = new Map();
    for (const line of text.split('\n'))
        if (line) hashes.set(...line.split(' '));
    return hashes;
}
const hashes = hashesOf(listing);

async function sha256(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return Array.from(digest, b => b.toString(16).padStart(2, '0')).join('');
}

function fileUrl(file) {
    return new URL(file, self.registration.scope).href;
}

// A file of this version from the host, checked; a host that answers with another version's
// file (it is changing its files) is asked again, twice, after a pause.
async function fetchChecked(file, want) {
    for (let attempt = 0; ; ++attempt) {
        const response = await fetch(new Request(fileUrl(file), { cache: 'reload' }));
        if (response.ok) {
            const body = await response.arrayBuffer();
            if (await sha256(body) === want)
                return new Response(body, { status: 200, headers: response.headers });
        }
        if (attempt === 2) throw new Error(`${file}: the host has no file of version ${version}`);
        await new Promise(resolve => setTimeout(resolve, 250 * (attempt + 1)));
    }
}

self.addEventListener('install', event => {
    event.waitUntil((async () => {
        const files = Array.from(hashes.keys());
        const responses = await Promise.all(files.map(file => fetchChecked(file, hashes.get(file))));
        const cache = await caches.open(kept);
        await Promise.all(files.map((file, i) => cache.put(fileUrl(file), responses[i])));
        await cache.put(fileUrl(listingEntry), new Response(listing));
        // Pages already open keep their version (below), so the new one may take over at once.
        await self.skipWaiting();
    })().catch(async error => {
        await caches.delete(kept);
        throw error;
    }));
});

// ---- Which version a page runs.

const pins = new Map(); // client id -> its version's cache name (the book keeps them across restarts)

function pinUrl(clientId) {
    return fileUrl(`sw-page/${encodeURIComponent(clientId)}`);
}

async function pin(clientId, name) {
    if (!clientId) return;
    pins.set(clientId, name);
    await (await caches.open(book)).put(pinUrl(clientId), new Response(JSON.stringify({ name, at: Date.now() })));
}

async function pinned(clientId) {
    if (!clientId) return null;
    if (!pins.has(clientId)) {
        const entry = await (await caches.open(book)).match(pinUrl(clientId));
        pins.set(clientId, entry ? (await entry.json()).name : null);
    }
    return pins.get(clientId);
}

// The hashes of a version's files: this worker's, or those an older version's cache holds,
// which count only when they hash to that version.
async function hashesOfCache(name) {
    if (name === kept) return hashes;
    const cache = await caches.open(name);
    const entry = await cache.match(fileUrl(listingEntry));
    if (!entry) return null;
    const text = await entry.text();
    const digest = await sha256(new TextEncoder().encode(text));
    return prefix + digest.slice(0, 16) === name ? hashesOf(text) : null;
}

// Drops the pins of pages that are gone, and the caches of versions that took over before this
// one and that no page runs. A newer version's cache is never this worker's to drop (it may be
// installing, or have taken over while this worker finishes a navigation). A pin younger than
// 5 s stays: its page may still be loading, not yet a client.
async function prune({ unlisted = false } = {}) {
    const alive = new Set((await self.clients.matchAll({ includeUncontrolled: true, type: 'all' }))
                              .map(client => client.id));
    const pages = await caches.open(book);
    const used = new Set([kept]), tookOver = new Map();
    for (const request of await pages.keys()) {
        const id = decodeURIComponent(request.url.slice(request.url.lastIndexOf('/') + 1));
        const entry = await pages.match(request);
        if (!entry) continue; // dropped meanwhile, by another navigation's prune
        const { name, at } = await entry.json();
        if (request.url.startsWith(fileUrl('sw-version/'))) {
            tookOver.set(name, at);
        } else if (alive.has(id) || Date.now() - at < 5000) {
            used.add(name);
        } else {
            pins.delete(id);
            await pages.delete(request);
        }
    }
    const since = tookOver.get(kept) ?? -Infinity;
    for (const name of await caches.keys()) {
        if (!name.startsWith(prefix) || name === book || used.has(name)) continue;
        // A version's cache from before the versions were recorded, or one left part-way.
        const older = tookOver.has(name) ? tookOver.get(name) < since
                                         : unlisted && !(await (await caches.open(name)).match(fileUrl(listingEntry)));
        if (!older) continue;
        await caches.delete(name);
        await pages.delete(fileUrl(`sw-version/${name}`));
    }
}

self.addEventListener('activate', event => event.waitUntil((async () => {
    await (await caches.open(book)).put(fileUrl(`sw-version/${kept}`),
                                        new Response(JSON.stringify({ name: kept, at: Date.now() })));
    await prune({ unlisted: true });
})()));

// ---- Serving.

// The response with the isolation headers added where they are missing.
function isolated(response) {
    if (response.type !== 'basic' && response.type !== 'default') return response; // opaque, an error
    const headers = new Headers(response.headers);
    if (!headers.has('Cross-Origin-Opener-Policy')) headers.set('Cross-Origin-Opener-Policy', 'same-origin');
    if (!headers.has('Cross-Origin-Embedder-Policy')) headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
    return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

// A file of the version `name`, as its hash says it is: from its cache, or else fetched anew.
async function served(name, file) {
    let versionHashes = await hashesOfCache(name);
    if (!versionHashes || !versionHashes.has(file)) {
        name = kept; // an older version without its listing: this one is whole at least
        versionHashes = hashes;
    }
    const want = versionHashes.get(file);
    const cache = await caches.open(name);
    const entry = await cache.match(fileUrl(file));
    if (entry) {
        // The cache's own response, not a copy of its bytes: that one the browser may keep its
        // compiled program for, so that a later visit starts the program compiled already.
        if (await sha256(await entry.clone().arrayBuffer()) === want) return entry;
        await cache.delete(fileUrl(file));
    }
    try {
        const response = await fetchChecked(file, want);
        await cache.put(fileUrl(file), response.clone());
        return response;
    } catch {
        return new Response(`${file} of this version is damaged and cannot be fetched again; reload.`,
                            { status: 503, headers: { 'Content-Type': 'text/plain' } });
    }
}

async function respond(event, file) {
    const request = event.request;
    let name = kept;
    if (request.mode === 'navigate') {
        await pin(event.resultingClientId, kept);
        event.waitUntil(prune());
    } else {
        const owner = await pinned(event.clientId);
        if (owner && (await caches.has(owner))) name = owner;
        // A thread's script: the thread runs its page's version.
        if (request.destination === 'worker' || request.destination === 'sharedworker')
            await pin(event.resultingClientId, name);
    }
    const response = file === null ? await fetch(request) : await served(name, file);
    // Isolation is a page's and its threads' (their scripts' headers); any other file is served
    // as it is.
    const isolating = request.mode === 'navigate' || request.destination === 'worker' ||
                      request.destination === 'sharedworker';
    return isolating ? isolated(response) : response;
}

self.addEventListener('fetch', event => {
    const request = event.request;
    const url = new URL(request.url);
    if (request.method !== 'GET' || url.origin !== self.location.origin) return;
    // The site's own address is its index.html; a #keys= link's fragment never reaches here.
    const scope = new URL(self.registration.scope);
    let file = url.pathname.startsWith(scope.pathname) ? url.pathname.slice(scope.pathname.length) : null;
    if (file === '' && request.mode === 'navigate') file = 'index.html';
    event.respondWith(respond(event, hashes.has(file) ? file : null));
});

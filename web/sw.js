// The site's service worker: it keeps the site for offline use, and gives every response the
// two headers of cross-origin isolation (where the host does not send them), so that a page it
// serves may start threads and draws on all cores. The build writes the site's version and its
// files below; a new version is a new sw.js, which the browser finds at the next visit: it keeps
// the new site whole, then drops the old one (web/page.js then loads the new page).
'use strict';

const version = '@MANDEX_SITE_VERSION@';   // a hash of the site's files
const files = '@MANDEX_SITE_FILES@'.split(' '); // what the site is, beside this worker
const kept = 'mandex-' + version;                // the cache of this version

self.addEventListener('install', event => {
    // Revalidated, not from the HTTP cache: a host's cache may still hold the old version's files.
    event.waitUntil(caches.open(kept)
        .then(cache => cache.addAll(files.map(file => new Request(file, { cache: 'no-cache' }))))
        .then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
    event.waitUntil(caches.keys()
        .then(names => Promise.all(names.filter(name => name.startsWith('mandex-') && name !== kept)
                                        .map(name => caches.delete(name))))
        .then(() => self.clients.claim()));
});

// The response with the isolation headers added where they are missing.
function isolated(response) {
    if (response.type !== 'basic' && response.type !== 'default') return response; // opaque, an error
    const headers = new Headers(response.headers);
    if (!headers.has('Cross-Origin-Opener-Policy')) headers.set('Cross-Origin-Opener-Policy', 'same-origin');
    if (!headers.has('Cross-Origin-Embedder-Policy')) headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
    return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('fetch', event => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
    // The site's own address is its index.html; a #keys= link's fragment never reaches here.
    const url = new URL(request.url);
    const key = request.mode === 'navigate' && url.pathname.endsWith('/') ? new URL('index.html', url) : request;
    event.respondWith(caches.open(kept)
        .then(cache => cache.match(key, { ignoreSearch: true }))
        .then(response => response || fetch(request))
        .then(isolated));
});

// The site and its service worker, as hosts serve it. On a host without the isolation headers a
// first visit draws one picture, isolated, on all threads; the site can be installed and opens
// offline. A version is whole or not used: a page runs one version even when a new one takes over
// while it loads, hosts that change versions mid-load never leave a mixed page or cache, a damaged
// cache entry is fetched anew, and a program that cannot start says so, with a Reload.
// Two versions A and B of the built site, each file marked with its version's letter and each
// with its service worker written by the build's own script.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {
  decodePng, idle, launchChromium, nativePicture, pictureDifference, root, screen, site,
  startServer,
} from './harness.mjs';

let browser, tmp, startView;
const versions = {};
const errors = []; // from the visits that must go well

async function makeVersion(name) {
  const dir = path.join(tmp, name);
  await cp(site, dir, { recursive: true });
  const edit = async (file, change) => {
    await writeFile(path.join(dir, file), change(await readFile(path.join(dir, file), 'utf8')));
  };
  await edit('index.html', (t) => t.replace('<title>', `<meta name="mandex-test" content="${name}">\n<title>`));
  await edit('page.js', (t) => `${t}\nwindow.mandexTestPage = '${name}';\n`);
  for (const file of ['mandex.js', 'mandex-plain.js']) {
    await edit(file, (t) => `${t}\nself.mandexTestProgram = '${name}';\n`);
  }
  const built = await readFile(path.join(site, 'sw.js'), 'utf8');
  const files = built.match(/const listing = '([^']*)'/)[1].split('\\n').filter(Boolean)
    .map((line) => line.split(' ')[0]);
  execFileSync('cmake', [`-DSITE=${dir}`, `-DFILES=${files.join(' ')}`,
                         `-DTEMPLATE=${path.join(root, 'web/sw.js')}`, `-DOUT=${path.join(dir, 'sw.js')}`,
                         '-P', path.join(root, 'cmake/service_worker.cmake')]);
  const worker = await readFile(path.join(dir, 'sw.js'), 'utf8');
  const hashes = {};
  for (const file of files) {
    hashes[file] = createHash('sha256').update(await readFile(path.join(dir, file))).digest('hex');
  }
  return { dir, cache: `mandex-${worker.match(/const version = '([0-9a-f]+)'/)[1]}`, hashes };
}

// A host of the versions: `pick(file)` gives the version that answers a request for it, or
// 'gone' (the connection dropped, as by a server killed) or 'garbage' (bytes of no version).
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
async function startHost({ isolated = false } = {}) {
  const host = { pick: () => versions.A };
  const server = http.createServer(async (request, response) => {
    const pathname = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    const file = pathname.endsWith('/') ? `${pathname}index.html` : pathname;
    const from = host.pick(file);
    if (from === 'gone') return request.socket.destroy();
    let body;
    try {
      body = from === 'garbage' ? Buffer.from('no file of the site') : await readFile(path.join(from.dir, file));
    } catch {
      response.writeHead(404);
      return response.end();
    }
    const headers = { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream',
                      'Cache-Control': 'no-cache' };
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    response.writeHead(200, headers);
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  host.url = `http://127.0.0.1:${server.address().port}/`;
  host.close = () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); });
  return host;
}

before(async () => {
  startView = await nativePicture('');
  tmp = await mkdtemp(path.join(os.tmpdir(), 'mandex-site-'));
  versions.A = await makeVersion('A');
  versions.B = await makeVersion('B');
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  if (tmp) await rm(tmp, { recursive: true, force: true });
});

// Opens the address in a new page and waits until its program waits for a key (the page may load
// itself again first); resolves to the page and what it runs.
async function visit(context, url, { collect = errors, ready = () => true } = {}) {
  const page = await context.newPage();
  page.on('pageerror', (error) => collect.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') collect.push(`console: ${message.text()}`);
  });
  await page.goto(url);
  return { page, ...(await settle(page, ready)) };
}
async function settle(page, ready) {
  for (let loads = 0; ; ++loads) {
    try {
      await page.waitForFunction(ready, null, { polling: 20, timeout: 20000 });
      await page.waitForFunction(() => window.mandexPage, null, { polling: 20, timeout: 20000 });
      await page.evaluate(() => window.mandexPage.started);
      await idle(page);
      return await page.evaluate(() => ({
        isolated: window.crossOriginIsolated, threads: window.mandexPage.threads,
        cores: navigator.hardwareConcurrency, controlled: navigator.serviceWorker.controller !== null,
        versions: [document.querySelector('meta[name="mandex-test"]')?.content,
                   window.mandexTestPage, window.mandexTestProgram],
      }));
    } catch (error) {
      // The page loaded itself again meanwhile: once on a first visit, never more than twice.
      if (loads === 2 || !/context was destroyed|navigat/i.test(error.message)) throw error;
    }
  }
}
// Resolves once `predicate` (which may be async) holds in the page; fails after 20 s.
async function until(page, predicate, arg, what) {
  for (const end = Date.now() + 20000; !(await page.evaluate(predicate, arg));) {
    if (Date.now() > end) throw new Error(`${what}: not within 20 s`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
const isolatedOnAllThreads = () => window.crossOriginIsolated &&
                                   window.mandexPage?.threads === navigator.hardwareConcurrency;

async function assertStartView(page, what) {
  assert.equal(pictureDifference(await screen(page), startView), null,
               `${what}: the page's picture is not the native start view`);
}

// The site's caches as the page sees them: for each, which of its files hash as a version's do.
function cachesOf(page) {
  return page.evaluate(async (all) => {
    const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
    const found = {};
    for (const name of await caches.keys()) {
      if (name === 'mandex-pages') continue;
      const version = Object.keys(all).find((v) => all[v].cache === name);
      const cache = await caches.open(name), wrong = [];
      for (const [file, hash] of Object.entries(version ? all[version].hashes : {})) {
        const entry = await cache.match(new URL(file, location.href));
        if (!entry || hex(await crypto.subtle.digest('SHA-256', await entry.arrayBuffer())) !== hash) wrong.push(file);
      }
      found[version ?? name] = wrong;
    }
    return found;
  }, versions);
}

// ---- On a host without the isolation headers (scripts/serve-web.py --no-isolation).

describe('a static host without the isolation headers', () => {
  let server, context;
  before(async () => {
    server = await startServer({ isolated: false, directory: versions.A.dir });
    context = await browser.newContext();
  });
  after(async () => {
    await context?.close();
    await server?.stop();
  });

  test('a first visit draws one picture: once drawn the canvas never goes black, isolated, on all threads',
       { timeout: 60000 }, async () => {
    const served = await fetch(server.url);
    assert.equal(served.headers.get('Cross-Origin-Opener-Policy'), null, 'the server isolates');
    const page = await context.newPage();
    // Whether the canvas shows anything but black, at every frame of every document, in order.
    const seen = [];
    await page.exposeFunction('mandexTestCanvas', (document, drawn, at) => seen.push({ document, drawn, at }));
    await page.addInitScript(() => {
      const document_ = performance.timeOrigin, small = new OffscreenCanvas(64, 48);
      const context2d = small.getContext('2d', { willReadFrequently: true });
      let last = null;
      const look = () => {
        const canvas = document.getElementById('screen');
        if (canvas && !canvas.hidden) {
          context2d.clearRect(0, 0, 64, 48);
          context2d.drawImage(canvas, 0, 0, 64, 48);
          const pixels = context2d.getImageData(0, 0, 64, 48).data;
          let drawn = false;
          for (let i = 0; i < pixels.length && !drawn; i += 4) drawn = (pixels[i] | pixels[i + 1] | pixels[i + 2]) > 0;
          if (drawn !== last) window.mandexTestCanvas(document_, drawn, performance.timeOrigin + performance.now());
          last = drawn;
        }
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
    const opened = Date.now();
    await page.goto(server.url);
    const settled = await settle(page, isolatedOnAllThreads);
    if (settled.cores > 1) assert.ok(settled.threads > 1, `${settled.threads} threads`);
    await assertStartView(page, 'the first visit');
    const firstDrawn = seen.findIndex((s) => s.drawn);
    assert.ok(firstDrawn >= 0, 'nothing was drawn');
    assert.deepEqual(seen.slice(firstDrawn).filter((s) => !s.drawn), [],
                     `the canvas went black after it was drawn: ${JSON.stringify(seen)}`);
    assert.equal(new Set(seen.map((s) => s.document)).size <= 2, true, 'loaded more than twice');
    console.log(`# first visit: first drawn at ${Math.round(seen[firstDrawn].at - opened)} ms, ` +
                `${new Set(seen.map((s) => s.document)).size} documents`);
    await page.close();

    // The next visit is isolated from the start, with no load again.
    const next = await visit(context, server.url, { ready: isolatedOnAllThreads });
    assert.equal(await next.page.evaluate(() => performance.getEntriesByType('navigation')[0].type), 'navigate');
    await assertStartView(next.page, 'the next visit');
    await next.page.close();
  });

  test('it can be installed: a manifest with its name, the start view as its icon, a window of its own',
       { timeout: 30000 }, async () => {
    const { page } = await visit(context, server.url);
    const cdp = await context.newCDPSession(page);
    const { data, errors: manifestErrors } = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifestErrors, []);
    const manifest = JSON.parse(data);
    assert.equal(manifest.name, 'mandex');
    assert.equal(manifest.display, 'standalone');
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
    const [icon] = manifest.icons;
    const shown = decodePng(await readFile(path.join(site, icon.src)));
    const desktop = decodePng(await readFile(path.join(root, 'build/mandex.png')));
    assert.equal(icon.sizes, `${shown.width}x${shown.height}`);
    assert.equal(pictureDifference(shown, desktop), null, 'the icon is not the desktop icon');
    await page.close();
  });

  test('with the server stopped, it opens and draws the start view on all threads',
       { timeout: 30000 }, async () => {
    await server.stop();
    const { page, threads, cores } = await visit(context, server.url, { ready: isolatedOnAllThreads });
    if (cores > 1) assert.ok(threads > 1);
    await assertStartView(page, 'offline');
    await page.close();
  });
});

// ---- Versions.

test('a page loading while a new version takes over runs its own version to the end; the next visit runs the new one',
     { timeout: 90000 }, async () => {
  const host = await startHost();
  const context = await browser.newContext();
  try {
    await (await visit(context, host.url, { ready: isolatedOnAllThreads })).page.close();
    // A page of A held just before it loads its program, while B is found and takes over.
    const page = await context.newPage();
    page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
    await page.addInitScript(() => {
      const append = Node.prototype.appendChild;
      Node.prototype.appendChild = function (child) {
        if (!(child instanceof HTMLScriptElement && /mandex(-plain)?\.js$/.test(child.src))) return append.call(this, child);
        window.mandexTestGo = () => append.call(this, child);
        return child;
      };
    });
    await page.goto(host.url);
    await page.waitForFunction(() => window.mandexTestGo, null, { polling: 20 });
    host.pick = () => versions.B;
    await page.evaluate(() => new Promise((resolve) => {
      navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true });
      navigator.serviceWorker.getRegistration().then((registration) => registration.update());
    }));
    assert.deepEqual(await cachesOf(page), { A: [], B: [] });
    await page.evaluate(() => window.mandexTestGo());
    const held = await settle(page, () => true);
    assert.deepEqual(held.versions, ['A', 'A', 'A'], 'the page held while B took over');
    assert.equal(held.isolated, true);
    await assertStartView(page, 'the page held while B took over');

    const next = await visit(context, host.url, { ready: isolatedOnAllThreads });
    assert.deepEqual(next.versions, ['B', 'B', 'B'], 'the next visit');
    await assertStartView(next.page, 'the next visit');
    // Once no page runs A (and its last page's hold, 5 s long, has gone), a navigation drops it:
    // visited again until one has.
    await page.close();
    await next.page.close();
    let last = null;
    for (const end = Date.now() + 30000;
         !last || !(await last.page.evaluate(async () => (await caches.keys()).length === 2));) {
      if (Date.now() > end) throw new Error('A dropped: not within 30 s');
      await last?.page.close();
      last = await visit(context, host.url);
    }
    assert.deepEqual(await cachesOf(last.page), { B: [] });
  } finally {
    await context.close();
    await host.close();
  }
});

test('a rollback on scripts/serve-web.py is picked up: A, then B, then A again with its older times',
     { timeout: 90000 }, async () => {
  const served = path.join(tmp, 'served');
  const put = (version) => cp(version.dir, served, { recursive: true, force: true, preserveTimestamps: true });
  await put(versions.A);
  const server = await startServer({ isolated: false, directory: served });
  const context = await browser.newContext();
  try {
    for (const [step, version] of [['first', 'A'], ['new', 'B'], ['rolled back', 'A']]) {
      await put(versions[version]);
      // The visit that finds the version, then the one it serves.
      const finding = await visit(context, server.url, { ready: isolatedOnAllThreads });
      // The version that took over last, as the worker records it.
      await until(finding.page, async (cache) => {
        const registration = await navigator.serviceWorker.getRegistration();
        if (!registration || registration.installing || registration.waiting) return false;
        const book = await caches.open('mandex-pages');
        let last = { at: -1 };
        for (const request of await book.keys()) {
          const entry = await (await book.match(request))?.json();
          if (request.url.includes('/sw-version/') && entry?.at > last.at) last = entry;
        }
        return last.name === cache;
      }, versions[version].cache, `the ${step} version taking over`);
      await finding.page.close();
      const { page, versions: ran } = await visit(context, server.url, { ready: isolatedOnAllThreads });
      assert.deepEqual(ran, [version, version, version], `the ${step} version`);
      await assertStartView(page, `the ${step} version`);
      assert.deepEqual((await cachesOf(page))[version], [], `the ${step} version's cache`);
      await page.close();
    }
  } finally {
    await context.close();
    await server.stop();
  }
});

describe('a host that changes versions while a visitor loads: every page the worker serves, and every cache, is one version', () => {
  let count = 0;
  const hosts = [
    ['it alternates at every request', () => (count++ % 2 ? versions.B : versions.A), false],
    ['it changes after its first answer', () => (count++ < 1 ? versions.A : versions.B), true],
    ['it changes after its fourth answer', () => (count++ < 4 ? versions.A : versions.B), true],
    ['it changes after its twelfth answer', () => (count++ < 12 ? versions.A : versions.B), true],
  ];
  for (const [name, pick, settlesOnB] of hosts) {
    test(name, { timeout: 90000 }, async () => {
      count = 0;
      const host = await startHost();
      host.pick = pick;
      const context = await browser.newContext();
      const visits = [];
      try {
        for (let i = 0; i < 4; ++i) {
          const { page, ...seen } = await visit(context, host.url, { collect: [] });
          visits.push(seen);
          if (seen.controlled) {
            assert.equal(new Set(seen.versions).size, 1, `visit ${i} ran ${seen.versions}`);
            await assertStartView(page, `visit ${i}`);
          }
          for (const [version, wrong] of Object.entries(await cachesOf(page))) {
            assert.deepEqual(wrong, [], `the cache of ${version} holds files of another version`);
          }
          await page.close();
        }
        if (settlesOnB) {
          const last = visits.at(-1);
          assert.ok(last.controlled && last.isolated, `the last visit: ${JSON.stringify(last)}`);
          assert.deepEqual(last.versions, ['B', 'B', 'B']);
        }
      } finally {
        await context.close();
        await host.close();
      }
    });
  }
});

describe('a damaged cache entry is fetched anew', () => {
  const damages = [
    ['the threaded WebAssembly replaced by garbage', 'mandex.wasm', 'garbage'],
    ['the threaded program cut short', 'mandex.js', 'cut'],
    ['the page dropped', 'index.html', 'drop'],
  ];
  for (const [name, file, how] of damages) {
    test(name, { timeout: 60000 }, async () => {
      const host = await startHost();
      const context = await browser.newContext();
      try {
        await (await visit(context, host.url, { ready: isolatedOnAllThreads })).page.close();
        const { page } = await visit(context, host.url);
        await page.evaluate(async ({ cache, file, how }) => {
          const entries = await caches.open(cache), url = new URL(file, location.href);
          const entry = await entries.match(url), bytes = new Uint8Array(await entry.arrayBuffer());
          if (how === 'drop') await entries.delete(url);
          else await entries.put(url, new Response(how === 'garbage' ? 'garbage' : bytes.slice(0, bytes.length >> 1),
                                                   { headers: entry.headers }));
        }, { cache: versions.A.cache, file, how });
        await page.close();
        const healed = await visit(context, host.url, { ready: isolatedOnAllThreads });
        assert.deepEqual(healed.versions, ['A', 'A', 'A']);
        await assertStartView(healed.page, 'after the damage');
        assert.deepEqual(await cachesOf(healed.page), { A: [] });
      } finally {
        await context.close();
        await host.close();
      }
    });
  }
});

// ---- A program that cannot start.

describe('a program that cannot start says so, with a Reload that starts it once the host is well', () => {
  const cases = [
    ['its WebAssembly is no program (a CompileError)', false, (f) => (f === '/mandex-plain.wasm' ? 'garbage' : versions.A)],
    ['the host gone before the program', false, (f) => (f.startsWith('/mandex') ? 'gone' : versions.A)],
    ['the host gone before the WebAssembly', false, (f) => (f.endsWith('.wasm') ? 'gone' : versions.A)],
    ['the host gone before the threads', true, (f) => (f === '/mandex.worker.js' ? 'gone' : versions.A)],
    ['a damaged cache entry, and the host gone', 'worker', (f) => 'gone'],
  ];
  for (const [name, isolated, pick] of cases) {
    test(name, { timeout: 60000 }, async () => {
      const host = await startHost({ isolated: isolated === true });
      const context = await browser.newContext({ serviceWorkers: isolated === 'worker' ? 'allow' : 'block' });
      try {
        if (isolated === 'worker') {
          const { page } = await visit(context, host.url, { ready: isolatedOnAllThreads });
          await page.evaluate(async (cache) => {
            await (await caches.open(cache)).put(new URL('mandex.wasm', location.href), new Response('garbage'));
          }, versions.A.cache);
          await page.close();
        }
        host.pick = pick;
        const page = await context.newPage();
        await page.goto(host.url).catch(() => {});
        await page.waitForFunction(() => /could not start/.test(document.getElementById('status').textContent),
                                   null, { polling: 50, timeout: 20000 });
        const reload = page.getByRole('button', { name: 'Reload' });
        assert.equal(await reload.isVisible(), true);
        host.pick = () => versions.A;
        await reload.click();
        await settle(page, () => true);
        await assertStartView(page, 'after Reload');
        await page.close();
      } finally {
        await context.close();
        await host.close();
      }
    });
  }
});

test('the console shows no error', () => {
  assert.deepEqual(errors, []);
});

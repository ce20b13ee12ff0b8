// The site as a static host without the isolation headers serves it, with its service worker: after
// the first load the page is cross-origin isolated and draws on all threads; it can be installed;
// with the server stopped it opens and draws offline; a changed site is picked up at the next visit.
// On a copy of the site, which the last test changes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import {
  decodePng, idle, launchChromium, nativePicture, openPage, pictureDifference, root, screen, site,
  startServer,
} from './harness.mjs';

let browser, context, server, copy, startView;
const errors = [];

before(async () => {
  startView = await nativePicture('');
  copy = await mkdtemp(path.join(os.tmpdir(), 'mandex-site-'));
  await cp(site, copy, { recursive: true });
  server = await startServer({ isolated: false, directory: copy });
  browser = await launchChromium();
  context = await browser.newContext();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await server?.stop();
  if (copy) await rm(copy, { recursive: true, force: true });
});

// What the page shows once it is what `ready` asks for (it may load itself again first), its
// program started and waiting for a key.
async function settle(page, ready) {
  await page.waitForFunction(ready, null, { polling: 20, timeout: 20000 });
  await page.evaluate(() => window.mandexPage.started);
  await idle(page);
  return page.evaluate(() => ({
    isolated: window.crossOriginIsolated, threads: window.mandexPage.threads,
    cores: navigator.hardwareConcurrency, load: performance.getEntriesByType('navigation')[0].type,
  }));
}
const isolatedOnAllThreads = () => window.crossOriginIsolated &&
                                   window.mandexPage?.threads === navigator.hardwareConcurrency;

async function assertStartView(page, what) {
  assert.equal(pictureDifference(await screen(page), startView), null,
               `${what}: the page's picture is not the native start view`);
}

test('after the first load the page is cross-origin isolated and draws on all threads',
     { timeout: 60000 }, async () => {
  const served = await fetch(server.url);
  assert.equal(served.headers.get('Cross-Origin-Opener-Policy'), null, 'the server isolates');
  assert.equal(served.headers.get('Cross-Origin-Embedder-Policy'), null, 'the server isolates');
  const first = await openPage(context, server.url, { errors });
  const loads = [];
  first.on('load', () => loads.push(Date.now()));
  const settled = await settle(first, isolatedOnAllThreads);
  if (settled.cores > 1) assert.ok(settled.threads > 1, `${settled.threads} threads`);
  assert.equal(settled.load, 'reload', 'the page should load itself again once');
  await assertStartView(first, 'the reloaded page');
  assert.equal(loads.length, 1, `the page loaded ${loads.length} times after the first`);
  await first.close();

  // The next visit is isolated from the start, with no load again.
  const next = await openPage(context, server.url, { errors });
  assert.equal(await next.evaluate(() => window.crossOriginIsolated), true);
  const visit = await settle(next, isolatedOnAllThreads);
  assert.equal(visit.load, 'navigate');
  await assertStartView(next, 'the next visit');
  await next.close();
});

test('it can be installed: a manifest with its name, the start view as its icon, a window of its own',
     { timeout: 30000 }, async () => {
  const page = await openPage(context, server.url, { errors });
  await idle(page);
  const cdp = await context.newCDPSession(page);
  const { data, errors: manifestErrors } = await cdp.send('Page.getAppManifest');
  assert.deepEqual(manifestErrors, []);
  const manifest = JSON.parse(data);
  assert.equal(manifest.name, 'mandex');
  assert.equal(manifest.display, 'standalone');
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
  const [icon] = manifest.icons;
  const shown = decodePng(await readFile(path.join(copy, icon.src)));
  const desktop = decodePng(await readFile(path.join(root, 'build/mandex.png')));
  assert.equal(icon.sizes, `${shown.width}x${shown.height}`);
  assert.equal(pictureDifference(shown, desktop), null, 'the icon is not the desktop icon');
  await page.close();
});

test('with the server stopped, it opens and draws the start view on all threads',
     { timeout: 30000 }, async () => {
  await server.stop();
  const page = await openPage(context, server.url, { errors });
  const settled = await settle(page, isolatedOnAllThreads);
  if (settled.cores > 1) assert.ok(settled.threads > 1);
  await assertStartView(page, 'offline');
  await page.close();
});

test('a changed site is picked up at the next visit, and the old one is dropped',
     { timeout: 60000 }, async () => {
  // A new build: a changed page, and so a new version in its service worker.
  const index = path.join(copy, 'index.html');
  await writeFile(index, (await readFile(index, 'utf8'))
    .replace('<title>', '<meta name="mandex-test" content="changed">\n<title>'));
  const worker = path.join(copy, 'sw.js');
  const text = await readFile(worker, 'utf8');
  const newVersion = 'changed0000000000';
  assert.match(text, /const version = '[0-9a-f]+';/);
  await writeFile(worker, text.replace(/const version = '[0-9a-f]+';/, `const version = '${newVersion}';`));
  server = await startServer({ isolated: false, directory: copy, port: server.port });

  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  await page.goto(server.url);
  await settle(page, () => document.querySelector('meta[name="mandex-test"]') !== null &&
                           window.crossOriginIsolated &&
                           window.mandexPage?.threads === navigator.hardwareConcurrency);
  await assertStartView(page, 'the changed site');
  assert.deepEqual(await page.evaluate(() => caches.keys()), [`mandex-${newVersion}`]);
  await page.close();
});

test('the console shows no error', () => {
  assert.deepEqual(errors, []);
});

// The page's "Save a poster": the download decoded, its palette and every row against the native
// program's poster of the same keys (mandex --poster), and a poster given up: nothing downloaded,
// while the screen went on answering keys.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import {
  decodePng, idle, launchChromium, nativeMandex, openPage, pictureDifference, startServer, typeKeys,
} from './harness.mjs';

const zoom = '\r4444888 66666666222222 '; // the README's zoom
let browser, server, context, page, dir;
const downloads = []; // every download the page made

before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), 'mandex-poster-'));
  [browser, server] = await Promise.all([launchChromium(), startServer({ isolated: true })]);
  context = await browser.newContext({ serviceWorkers: 'block', acceptDownloads: true });
  page = await openPage(context, server.url);
  page.on('download', (download) => downloads.push(download));
  await idle(page);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) await rm(dir, { recursive: true, force: true });
});

// The native program's poster of the view these keys end at.
async function nativePoster(keys, size) {
  const keyFile = path.join(dir, 'keys'), out = path.join(dir, 'native.png');
  await writeFile(keyFile, Buffer.from(keys, 'latin1'));
  const run = spawnSync(nativeMandex, ['--poster', size, '--keys', keyFile, out],
                        { encoding: 'utf8' });
  assert.equal(run.status, 0, `mandex --poster: ${run.stderr}`);
  return decodePng(await readFile(out));
}

// Starts a poster of this size on the page, as a visitor does: the button, then the size.
async function startPoster(width) {
  await page.click('#poster');
  await page.click(`#poster-menu button[data-width="${width}"]`);
}

test('a poster downloaded has the native poster\'s palette and rows', async () => {
  await typeKeys(page, zoom);
  const want = nativePoster(zoom, '4096x3072');
  const downloaded = page.waitForEvent('download', { timeout: 120000 });
  await startPoster(4096);
  const download = await downloaded;
  assert.match(download.suggestedFilename(), /^mandex-\d{8}-\d{6}-4096x3072\.png$/);
  const got = decodePng(await readFile(await download.path()));
  const native = await want;
  assert.deepEqual(got.palette, native.palette);
  assert.equal(pictureDifference(got, native), null);
});

test('a poster given up downloads nothing, and the screen answers keys meanwhile', async () => {
  const before = downloads.length;
  await typeKeys(page, '*');
  await startPoster(16384);
  await page.waitForFunction(() => document.getElementById('poster-progress').value > 0, null,
                             { polling: 20, timeout: 60000 });
  // A zoom begun while the poster is drawn: its cursor blinks.
  await page.evaluate(() => window.mandexPage.type('\r'));
  await page.waitForFunction(() => window.mandexPage.cursor() !== null, null,
                             { polling: 20, timeout: 30000 });
  assert.equal(await page.evaluate(() => window.mandexPage.poster), 'drawing');
  await page.click('#poster-cancel');
  await page.waitForFunction(() => window.mandexPage.poster === 'cancelled', null,
                             { polling: 20, timeout: 60000 });
  assert.equal(downloads.length, before);
  assert.equal(await page.isVisible('#poster'), true);
  // The zoom goes on to its end.
  await typeKeys(page, ' 66666 ');
  assert.notEqual(await page.evaluate(() => window.mandexPage.screen()), null);
});

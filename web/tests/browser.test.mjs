// The web page in headless chromium, threaded (cross-origin isolated) and on one thread: its
// pictures against the native program's off-screen dumps, its exits, Save, the on-screen keys,
// the #keys= link, and a console without errors.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import {
  clickKeys, decodePng, exitStatus, idle, key, keysLink, launchChromium, nativePicture, nativeRun,
  openPage, pictureDifference, screen, startServer, typeKeys,
} from './harness.mjs';

// A selection from the centre: the first corner moved by (dx, dy), the second by (w, h) from
// it, in ten-pixel steps.
function move(dx, dy) {
  return (dx > 0 ? '6' : '4').repeat(Math.abs(dx) / 10) + (dy > 0 ? '2' : '8').repeat(Math.abs(dy) / 10);
}
const zoom = (dx, dy, w = 100, h = 70) => `\r${move(dx, dy)} ${move(w, h)} `;

const aZoom = '\r4444888 66666666222222 ';
const anotherZoom = '\r44 6622 ';
// Five nested zooms, each onto the part of the picture with the most colours.
const deepZoom = [[110, -270], [360, 40], [-330, -240], [-140, -290], [50, -10]]
  .map(([dx, dy]) => zoom(dx, dy)).join('');
const tooManyZooms = '\r  '.repeat(32) + '\rx';

// Pictures typed on one page, each from the start view ('*' first, which also forgets the
// history), against the native program given the same keys.
const typedViews = [
  ['the start view', ''],
  ['a zoom by keys', aZoom],
  ['a zoom, then - goes back to the start view', aZoom + '-'],
  ['a zoom, then * goes back to the start view', aZoom + '*'],
  ['two zooms, then - goes back to the first', aZoom + anotherZoom + '-'],
  ['two zooms, then * goes back to the start view', aZoom + anotherZoom + '*'],
  ['a zoom by arrows and ten-pixel keys', `\r448${key.up}${key.left} 662${key.down}${key.right} `],
];

// On-screen keys clicked, and the key bytes they stand for.
const buttonBytes = { enter: '\r', space: ' ', minus: '-', star: '*', esc: '\x1b', up: key.up,
                      down: key.down, left: key.left, right: key.right, 8: '8', 2: '2', 4: '4',
                      6: '6' };
const clicked = ['enter', '4', '4', '8', 'up', 'left', 'space', '6', '6', '2', 'down', 'right',
                 'space', 'enter', '6', '2', 'space', '2', 'right', 'space', 'minus'];
const clickedKeys = clicked.map((name) => buttonBytes[name]).join('');

// Keys pressed on the computer's keyboard (Playwright's names), and the bytes they stand for.
const pressed = ['Enter', '4', '8', 'ArrowUp', 'ArrowLeft', 'Space', '6', '2', 'ArrowDown',
                 'ArrowRight', 'Space'];
const pressedKeys = `\r48${key.up}${key.left} 62${key.down}${key.right} `;

// The one-thread page is the one a browser that refuses service workers shows on a host without
// the isolation headers (with the site's service worker, site.test.mjs, it becomes isolated).
const modes = [
  { name: 'threaded page (cross-origin isolated)', isolated: true },
  { name: 'one-thread page', isolated: false },
];

const native = new Map(); // keys -> the native picture
const shown = new Map();  // mode name -> (case -> the page's picture), for the two modes' bits
let browser;

before(async () => {
  const keys = [...typedViews.map(([, k]) => k), deepZoom, clickedKeys, clickedKeys + '*',
                pressedKeys];
  const pictures = await Promise.all(keys.map((k) => nativePicture(k)));
  keys.forEach((k, i) => native.set(k, pictures[i]));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

async function assertShows(page, keys, what) {
  const difference = pictureDifference(await screen(page), native.get(keys));
  assert.equal(difference, null, `${what}: the page's picture is not the native one`);
}

// The page's word for the end, in plain words; after a refused zoom, why.
async function statusLine(page, status) {
  await page.waitForFunction((s) => {
    const said = document.querySelector('#status')?.textContent ?? '';
    return said.startsWith('mandex has ended') && (s === 0) !== said.includes('history was full');
  }, status, { polling: 10, timeout: 5000 });
}

// Keys typed after which the program ends: no wait for it to be idle again.
async function typeLast(page, keys) {
  await page.evaluate((k) => window.mandexPage.type(k), keys);
}

for (const mode of modes) {
  describe(mode.name, () => {
    let server, context, page;
    const errors = [];
    const requests = [];
    const pictures = new Map();
    shown.set(mode.name, pictures);

    before(async () => {
      server = await startServer({ isolated: mode.isolated });
      context = await browser.newContext({ acceptDownloads: true,
                                           serviceWorkers: mode.isolated ? 'allow' : 'block' });
      // What the page and its threads load, not what its service worker fetches to cache (it
      // fetches the whole site, both builds of the program, once the first picture registers it).
      context.on('request', (request) => {
        if (!request.serviceWorker()) requests.push(new URL(request.url()).pathname);
      });
      page = await openPage(context, server.url, { errors });
    });

    after(async () => {
      await context?.close();
      await server?.stop();
    });

    test(mode.isolated ? 'draws on several threads, from mandex.wasm'
                       : 'draws on one thread, from mandex-plain.wasm', async () => {
      const { isolated, threads, cores } = await page.evaluate(() => ({
        isolated: window.crossOriginIsolated, threads: window.mandexPage.threads,
        cores: navigator.hardwareConcurrency,
      }));
      assert.equal(isolated, mode.isolated);
      if (mode.isolated) {
        if (cores > 1) assert.ok(threads > 1, `${threads} render threads on ${cores} cores`);
        assert.ok(requests.includes('/mandex.wasm'), `fetched: ${requests.join(' ')}`);
        assert.ok(!requests.includes('/mandex-plain.wasm'), `fetched: ${requests.join(' ')}`);
      } else {
        assert.equal(threads, 1);
        assert.ok(requests.includes('/mandex-plain.wasm'), `fetched: ${requests.join(' ')}`);
        assert.ok(!requests.includes('/mandex.wasm'), `fetched: ${requests.join(' ')}`);
      }
    });

    for (const [name, keys] of typedViews) {
      test(`shows the native picture for ${name}`, { timeout: 30000 }, async () => {
        await typeKeys(page, '*' + keys);
        const picture = await screen(page);
        pictures.set(name, picture);
        assert.equal(pictureDifference(picture, native.get(keys)), null,
                     `${name}: the page's picture is not the native one`);
      });
    }

    test('Save downloads a PNG of the picture on screen, with its colours', { timeout: 30000 },
         async () => {
      await typeKeys(page, '*' + aZoom);
      // Twice: the first makes the page's file, the second replaces it.
      for (const press of ['first', 'second']) {
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
        assert.match(download.suggestedFilename(), /^mandex-\d{8}-\d{6}\.png$/);
        const saved = decodePng(await readFile(await download.path()));
        const want = native.get(aZoom);
        assert.equal(pictureDifference(saved, want), null, press);
        assert.ok(saved.palette, 'the saved PNG has no palette');
        assert.deepEqual([...saved.palette.subarray(0, want.palette.length)], [...want.palette]);
      }
    });

    test('the on-screen keys do what the keys they show do', { timeout: 30000 }, async () => {
      await typeKeys(page, '*');
      await clickKeys(page, clicked);
      await idle(page);
      await assertShows(page, clickedKeys, 'two zooms and - clicked');
      await clickKeys(page, ['star']);
      await idle(page);
      await assertShows(page, clickedKeys + '*', 'then * clicked');
    });

    test('the keyboard types the keys', { timeout: 30000 }, async () => {
      await typeKeys(page, '*');
      for (const name of pressed) await page.keyboard.press(name);
      await idle(page);
      await assertShows(page, pressedKeys, 'a zoom pressed on the keyboard');
    });

    test('the on-screen Esc ends the program with exit status 0', { timeout: 10000 }, async () => {
      await clickKeys(page, ['esc']);
      assert.equal(await exitStatus(page), 0);
      await statusLine(page, 0);
    });

    test('a #keys= link opens on its deep zoom; Esc then ends with exit status 0',
         { timeout: 30000 }, async () => {
      const linked = await openPage(context, server.url, { keys: deepZoom, errors });
      await idle(linked);
      const picture = await screen(linked);
      pictures.set('deep zoom', picture);
      assert.equal(pictureDifference(picture, native.get(deepZoom)), null);
      await typeLast(linked, key.esc);
      assert.equal(await exitStatus(linked), 0);
      await statusLine(linked, 0);
      await linked.close();
    });

    // The render threads start once the first picture is drawn: an Esc at once ends the program
    // while they load, and each is ended once it has loaded (with no error on the console, which
    // the last test checks).
    test('an Esc at the first picture ends the program, and every thread once it has loaded',
         { timeout: 30000 }, async () => {
      const early = await openPage(context, server.url, { errors });
      await idle(early);
      await typeLast(early, key.esc);
      assert.equal(await exitStatus(early), 0);
      for (const until = Date.now() + 5000; early.workers().length > 0 && Date.now() < until;)
        await new Promise((resolve) => setTimeout(resolve, 20));
      assert.equal(early.workers().length, 0, 'threads still running 5 s after the end');
      await early.close();
    });

    test('Copy link gives a link that opens on the same view', { timeout: 30000 }, async () => {
      const keys = aZoom + anotherZoom + '-';
      const first = await openPage(context, server.url, { keys: aZoom, errors });
      await idle(first); // the link's keys read (a key typed before would drop the rest)
      await typeKeys(first, anotherZoom + '-');
      await first.click('#copy-link');
      await first.waitForFunction(() => /copied|address bar/.test(document.querySelector('#note').textContent),
                                  null, { polling: 10 });
      const link = await first.evaluate(() => location.href);
      // Short: the one view left, as its zoom's two corners.
      assert.match(new URL(link).hash, /^#views=\d+\.\d+\.\d+\.\d+$/);
      await first.close();
      const opened = await openPage(context, link, { errors });
      await idle(opened);
      await assertShows(opened, keys, 'the copied link');
      await opened.close();
    });

    test('a 33rd zoom is refused with "Too many zooms!", then exit status 1; Restart starts again', { timeout: 60000 },
         async () => {
      const refused = await nativeRun(tooManyZooms + 'y');
      assert.equal(refused.status, 1); // the native program's own behaviour, for reference
      const tried = await openPage(context, server.url, { errors });
      await typeKeys(tried, tooManyZooms);
      const { text, pre, status, picture } = await tried.evaluate(() => ({
        text: window.mandexPage.text(), pre: document.querySelector('pre#text')?.textContent,
        status: window.mandexPage.exitStatus, picture: window.mandexPage.screen(),
      }));
      assert.match(text, /Too many zooms!/);
      assert.match(pre ?? '', /Too many zooms!/);
      assert.equal(status, null, 'the program should wait for a key after the message');
      assert.equal(picture, null, 'the page should have left graphics mode');
      await typeLast(tried, 'y');
      assert.equal(await exitStatus(tried), 1);
      await statusLine(tried, 1);
      // Restart starts the program again, on the start view.
      await tried.click('#restart');
      await tried.waitForFunction(() => window.mandexPage?.exitStatus === null, null, { polling: 10 });
      await tried.evaluate(() => window.mandexPage.started);
      await idle(tried);
      await assertShows(tried, '', 'after Restart');
      await tried.close();
    });

    test('the console shows no error', () => {
      assert.deepEqual(errors, []);
    });
  });
}

test('the threaded and the one-thread page draw the same bits', () => {
  const [threaded, plain] = modes.map((m) => shown.get(m.name));
  for (const name of [...typedViews.map(([n]) => n), 'deep zoom']) {
    const a = threaded.get(name), b = plain.get(name);
    assert.ok(a && b, `${name}: not drawn by both pages`);
    assert.equal(pictureDifference(a, b), null, name);
  }
});

// What visitors do to undo, zoom and choose, on a phone and a laptop: each gesture types exactly
// the keys of the zoom it shows (the picture checked against the native program's for those keys),
// a cancelled one types nothing, and none of them reloads the page or loses a view.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  exitStatus, idle, keyNames, launchChromium, nativePicture, openPage, pictureDifference, screen,
  startServer, typedBytes, walkKeys,
} from './harness.mjs';

const phone = { viewport: { width: 390, height: 664 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const laptop = { viewport: { width: 1366, height: 657 } };
const centre = [512, 384]; // where a selection's cursor starts
const zoomKeys = (a, b) => '\r' + walkKeys(centre, a) + ' ' + walkKeys(a, b) + ' ';
const aZoom = '\r4444888 66666666222222 ';
const anotherZoom = '\r44 6622 ';

let browser, server;
const errors = [];

before(async () => {
  browser = await launchChromium();
  server = await startServer({ isolated: true });
});

after(async () => {
  await browser?.close();
  await server?.stop();
  assert.deepEqual(errors, []);
});

// A page waiting at its picture after these zooms' keys pressed on the keyboard, one picture at
// a time (as a visitor's, whose zooms the browser's history keeps an entry each for: an entry
// made with no key or click since the last is skipped by Back), marked so that a reload shows.
async function open(options, zooms) {
  const context = await browser.newContext(options);
  const page = await openPage(context, server.url, { errors });
  await idle(page);
  let typed = '';
  for (const zoom of zooms) {
    for (const name of keyNames(zoom)) await page.keyboard.press(name);
    await typedThen(page, typed += zoom);
  }
  await page.evaluate(() => { window.notReloaded = true; });
  return page;
}

// Where screen pixel (x, y) is shown, in CSS pixels, and the screen pixel that point stands on.
async function pointOf(page, [x, y]) {
  const box = await page.locator('#screen').boundingBox();
  const css = [Math.round(box.x + (x + 0.5) * box.width / 1024), Math.round(box.y + (y + 0.5) * box.height / 768)];
  return { css, pixel: [Math.floor((css[0] - box.x) * 1024 / box.width), Math.floor((css[1] - box.y) * 768 / box.height)] };
}

// Fingers by the DevTools protocol: each point is a finger of its own.
async function fingers(page) {
  const cdp = await page.context().newCDPSession(page);
  return (type, points) => cdp.send('Input.dispatchTouchEvent',
                                    { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
}

// Waits for the program to wait at its picture with these keys typed.
async function typedThen(page, keys) {
  await page.waitForFunction((k) => window.mandexPage.typed() === k, keys, { polling: 10, timeout: 10000 })
    .catch(async () => assert.equal(await typedBytes(page), keys));
  await idle(page);
}

// A zoom centred on a pixel, `factor` times smaller than the screen, as the page makes it.
function centredZoom([x, y], factor) {
  const w = Math.round(1024 / factor), h = Math.round(768 / factor);
  const x0 = Math.min(1024 - w, Math.max(0, x - Math.floor(w / 2)));
  const y0 = Math.min(768 - h, Math.max(0, y - Math.floor(h / 2)));
  return zoomKeys([x0, y0], [x0 + w - 1, y0 + h - 1]);
}

// [name, context, keys typed first, the gesture: resolves to {typed: the bytes it must have typed
// (when they are known to the byte), zoom: keys of the picture it must show (after the first)}]
const cases = [
  ['a tap on End, its click landing on Start again', phone, [], async (page) => {
    const esc = await page.locator('button[data-key="esc"]').boundingBox();
    await page.touchscreen.tap(esc.x + esc.width / 2, esc.y + esc.height / 2);
    assert.equal(await exitStatus(page), 0);
    // The tap's click, as a browser sends it once Start again has taken End's place.
    await page.evaluate(() => document.querySelector('#restart')
      .dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 })));
    assert.ok(await page.locator('#resume').isVisible(), 'Resume is gone');
    return { typed: '\x1b' };
  }],
  ['Back, then Forward', laptop, [aZoom, anotherZoom], async (page) => {
    await page.goBack();
    await typedThen(page, aZoom + anotherZoom + '-');
    assert.equal(pictureDifference(await screen(page), await nativePicture(aZoom)), null, 'Back');
    assert.equal(await page.evaluate(() => location.hash), '#views=472.354.552.414');
    await page.goForward();
    return { typed: aZoom + anotherZoom + '-' + anotherZoom, zoom: '-' + anotherZoom };
  }],
  ['Back twice, then Forward', phone, [aZoom, anotherZoom], async (page) => {
    await page.goBack();
    await typedThen(page, aZoom + anotherZoom + '-');
    await page.goBack();
    await typedThen(page, aZoom + anotherZoom + '--');
    assert.equal(pictureDifference(await screen(page), await nativePicture('')), null, 'Back twice');
    await page.goForward();
    return { typed: aZoom + anotherZoom + '--' + aZoom, zoom: '--' + aZoom };
  }],
  ['a second finger 300 ms after the first', phone, [], async (page) => {
    const send = await fingers(page), at = (await pointOf(page, [300, 250])).css;
    await send('touchStart', [at]);
    await page.waitForTimeout(300); // the gesture itself: a late second finger
    await send('touchStart', [at, [at[0] + 60, at[1] + 40]]);
    await send('touchMove', [[at[0] - 5, at[1]], [at[0] + 65, at[1] + 40]]);
    await send('touchEnd', []);
    await page.waitForTimeout(300); // the release handled, nothing typed for it
    return { typed: '', zoom: '' };
  }],
  ['the wheel turned away', laptop, [], async (page) => {
    const at = await pointOf(page, [300, 250]);
    await page.mouse.move(...at.css);
    await page.mouse.wheel(0, -120);
    return { zoom: centredZoom(at.pixel, 2) };
  }],
  ['two fingers spread', phone, [], async (page) => {
    const send = await fingers(page), mid = await pointOf(page, [600, 400]);
    const [x, y] = mid.css;
    await send('touchStart', [[x - 40, y]]);
    await send('touchStart', [[x - 40, y], [x + 40, y]]);
    for (let i = 1; i <= 8; ++i) await send('touchMove', [[x - 40 - 5 * i, y], [x + 40 + 5 * i, y]]);
    await send('touchEnd', []);
    return { zoom: centredZoom(mid.pixel, 160 / 80) };
  }],
  ['click, move, click', laptop, [], async (page) => {
    const a = await pointOf(page, [300, 200]), b = await pointOf(page, [640, 470]);
    await page.mouse.click(...a.css);
    await page.waitForFunction(() => document.querySelector('#status').textContent.includes('second corner'),
                               null, { polling: 10 });
    const typed = await typedBytes(page);
    await page.mouse.move(...b.css, { steps: 5 });
    // Shown where the mouse is, nothing typed for it yet.
    await page.waitForFunction((p) => window.mandexPage.pointed()?.join() === p.join(), b.pixel, { polling: 10 });
    assert.equal(await typedBytes(page), typed, 'the mouse\'s move between the clicks was typed');
    await page.mouse.click(...b.css);
    return { zoom: zoomKeys(a.pixel, b.pixel) };
  }],
  ['a thin drag, stretched five times', laptop, [], async (page) => {
    const a = await pointOf(page, [300, 400]), b = await pointOf(page, [700, 460]);
    await page.mouse.move(...a.css);
    await page.mouse.down();
    await page.mouse.move(...b.css, { steps: 6 });
    await page.mouse.up();
    return { zoom: zoomKeys(a.pixel, b.pixel) };
  }],
];

describe('gestures type exactly the keys of what they show', () => {
  for (const [name, options, first, gesture] of cases) {
    test(`${name} (${options.isMobile ? 'phone' : 'laptop'})`, { timeout: 60000 }, async () => {
      const page = await open(options, first);
      const { typed, zoom } = await gesture(page);
      if (typed?.endsWith('\x1b')) assert.equal(await typedBytes(page), typed);
      else if (typed !== undefined) await typedThen(page, typed);
      if (zoom !== undefined) {
        await idle(page);
        assert.equal(pictureDifference(await screen(page), await nativePicture(first.join('') + zoom)), null,
                     'not the picture of the zoom shown');
      }
      assert.ok(await page.evaluate(() => window.notReloaded), 'the page was loaded again');
      await page.context().close();
    });
  }
});

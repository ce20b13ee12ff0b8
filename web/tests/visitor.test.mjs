// The page as visitors use it, in headless chromium on the screens people have: a finger on a
// phone and a mouse on a laptop choosing corners, the loupe where the picture loses a pixel, the
// layout, the browser's own keys, exact links, and what the page says it waits for.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  exitStatus, idle, key, keyNames, keysLink, launchChromium, nativePicture, openPage,
  pictureDifference, screen, startServer, typedBytes, walkKeys,
} from './harness.mjs';

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true,
                hasTouch: true };
const laptop = { viewport: { width: 1366, height: 768 } };
const smallLaptop = { viewport: { width: 1280, height: 720 } };
const centre = [512, 384]; // where a selection's cursor starts

const aZoom = '\r4444888 66666666222222 ';

let browser, server;
const errors = [];

before(async () => {
  browser = await launchChromium();
  server = await startServer({ isolated: true });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// A new page in a context of these options, the program waiting for its first key.
async function open(options, keys = '') {
  const context = await browser.newContext(options);
  const page = await openPage(context, server.url, { keys, errors });
  await idle(page);
  return page;
}

async function close(page) {
  await page.context().close();
}

// Where screen pixel (x, y) is shown, in the page's CSS pixels, rounded to whole ones, and the
// screen pixel that the point rounded to stands on (what the page hands the program).
async function pointOf(page, [x, y]) {
  const box = await page.locator('#screen').boundingBox();
  const cssX = Math.round(box.x + (x + 0.5) * box.width / 1024);
  const cssY = Math.round(box.y + (y + 0.5) * box.height / 768);
  return { css: [cssX, cssY],
           pixel: [Math.floor((cssX - box.x) * 1024 / box.width),
                   Math.floor((cssY - box.y) * 768 / box.height)] };
}

// Presses a key on the keyboard by Playwright's name for it, or, for a character that is not on
// its US keyboard (é), as a keyboard with that key sends it.
async function pressKey(page, name) {
  if (name.length > 1 || name.charCodeAt(0) < 128) return page.keyboard.press(name);
  const cdp = await page.context().newCDPSession(page);
  for (const type of ['keyDown', 'keyUp']) {
    await cdp.send('Input.dispatchKeyEvent', { type, key: name, text: type === 'keyDown' ? name : undefined });
  }
  await cdp.detach();
}

// The keys a keyboard user types for a zoom with these corners.
function zoomKeys(first, second) {
  return '\r' + walkKeys(centre, first) + ' ' + walkKeys(first, second) + ' ';
}

async function copiedLink(page) {
  await page.click('#copy-link');
  await page.waitForFunction(() => location.hash.startsWith('#keys='), null, { polling: 10 });
  return page.evaluate(() => location.href);
}

// A zoom chosen with the pointer shows the picture that the keys of its corners show, and its
// copied link opens on that picture again.
async function assertZoomAndLink(page, keys, what) {
  const want = await nativePicture(keys);
  assert.equal(pictureDifference(await screen(page), want), null, `${what}: not the keys' picture`);
  const link = await copiedLink(page);
  const opened = await openPage(page.context(), link, { errors });
  await idle(opened);
  assert.equal(pictureDifference(await screen(opened), want), null, `${what}: the copied link`);
  await opened.close();
}

describe('a finger and a mouse choose the corners', () => {
  test('two taps on a phone make the zoom that the keys of their corners make',
       { timeout: 30000 }, async () => {
    const page = await open(phone);
    const first = await pointOf(page, [300, 200]), second = await pointOf(page, [700, 520]);
    await page.touchscreen.tap(...first.css);
    await page.touchscreen.tap(...second.css);
    await idle(page);
    await assertZoomAndLink(page, zoomKeys(first.pixel, second.pixel), 'two taps');
    await close(page);
  });

  test('a mouse drag on a laptop makes the zoom from where it was pressed to where released',
       { timeout: 30000 }, async () => {
    const page = await open(laptop);
    const from = await pointOf(page, [620, 450]), to = await pointOf(page, [412, 301]);
    await page.mouse.move(...from.css);
    await page.mouse.down();
    await page.mouse.move(...to.css, { steps: 12 });
    await page.mouse.up();
    await idle(page);
    await assertZoomAndLink(page, zoomKeys(from.pixel, to.pixel), 'a drag');
    await close(page);
  });
});

test('the loupe shows the blinking cursor where the picture at 1280 x 720 loses its pixel',
     { timeout: 60000 }, async () => {
  const page = await open(smallLaptop);
  const box = await page.locator('#screen').boundingBox();
  assert.ok(box.width < 1024, `the picture is shown ${box.width} wide: nothing is lost`);
  await page.keyboard.press('Enter');
  // Samples of the picture shown around the cursor, and of the loupe, a blink colour apart.
  const samples = async ([x, y]) => {
    const cx = Math.floor(box.x + (x + 0.5) * box.width / 1024);
    const cy = Math.floor(box.y + (y + 0.5) * box.height / 768);
    const shown = [], loupe = [];
    for (let i = 0; i < 6; ++i) {
      shown.push((await page.screenshot({ clip: { x: cx - 3, y: cy - 3, width: 7, height: 7 } }))
        .toString('base64'));
      loupe.push((await page.locator('#loupe').screenshot()).toString('base64'));
      await page.waitForTimeout(70);
    }
    return { shown: new Set(shown).size, loupe: new Set(loupe).size };
  };
  // The cursor walked down and right a pixel at a time until a position the picture drops.
  let at = centre, lost = null;
  for (let step = 0; step < 40 && !lost; ++step) {
    await page.waitForFunction(([x, y]) => document.querySelector('#status').textContent
                                             .includes('first corner') &&
                                           window.mandexPage.cursor()?.join() === `${x},${y}`,
                               at, { polling: 10 });
    const s = await samples(at);
    if (s.shown === 1) lost = { at, ...s };
    else {
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowDown');
      at = [at[0] + 1, at[1] + 1];
    }
  }
  assert.ok(lost, 'no cursor position within 40 pixels of the centre is lost in the picture');
  assert.ok(lost.loupe > 1, `at ${lost.at} the loupe does not blink either`);
  // Around the cursor the loupe shows the canvas's own pixels, one cell a pixel.
  const mismatch = await page.evaluate(([x, y]) => {
    const element = document.querySelector('#loupe');
    const n = Number(element.dataset.cells), cell = element.width / n, half = (n - 1) / 2;
    const loupe = element.getContext('2d').getImageData(0, 0, element.width, element.width).data;
    const shown = document.querySelector('#screen').getContext('2d')
      .getImageData(x - half, y - half, n, n).data;
    for (let j = 0; j < n; ++j) {
      for (let i = 0; i < n; ++i) {
        if (i === half && j === half) continue; // the cursor, which blinks meanwhile
        const l = ((j * cell + cell / 2) * element.width + i * cell + cell / 2) * 4;
        const s = (j * n + i) * 4;
        for (let c = 0; c < 3; ++c) if (loupe[l + c] !== shown[s + c]) return `cell ${i},${j}`;
      }
    }
    return null;
  }, lost.at);
  assert.equal(mismatch, null, 'the loupe is not the picture around the cursor');
  await close(page);
});

describe('the page fits a laptop without scrolling', () => {
  for (const [name, options] of [['1366 x 768', laptop], ['1280 x 720', smallLaptop]]) {
    test(name, { timeout: 30000 }, async () => {
      const page = await open(options);
      for (const moment of ['the start view', 'a selection']) {
        const size = await page.evaluate(() => ({
          width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight,
          innerWidth, innerHeight }));
        assert.ok(size.width <= size.innerWidth && size.height <= size.innerHeight,
                  `${moment}: the page is ${size.width} x ${size.height}`);
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.querySelector('#status').textContent
                                           .includes('first corner'), null, { polling: 10 });
      }
      await close(page);
    });
  }
});

describe('a phone shows the picture and a pad of keys', () => {
  const boxes = (page) => page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
    const keys = {};
    for (const b of document.querySelectorAll('#keys button')) keys[b.dataset.key] = box(`[data-key="${b.dataset.key}"]`);
    return { screen: box('#screen'), pad: box('#keys'), keys, innerWidth, innerHeight };
  });
  const centreX = (b) => b.x + b.width / 2, centreY = (b) => b.y + b.height / 2;
  // The arrows in a cross, the ten-pixel keys beyond them, a Space wider than three keys.
  function assertPad({ keys: k }) {
    const near = (a, b) => Math.abs(a - b) < 2;
    assert.ok(k['8'].bottom <= k.up.top && k.up.bottom <= k.down.top && k.down.bottom <= k['2'].top &&
              [k['8'], k.up, k.down, k['2']].every((b) => near(centreX(b), centreX(k.up))),
              'the keys up and down are not one column: 8, the up arrow, the down arrow, 2');
    assert.ok(k['4'].right <= k.left.left && k.left.right <= k.right.left && k.right.right <= k['6'].left &&
              [k['4'], k.left, k.right, k['6']].every((b) => near(centreY(b), centreY(k.left))),
              'the keys left and right are not one row: 4, the left arrow, the right arrow, 6');
    assert.ok(near(centreX(k.up), (centreX(k.left) + centreX(k.right)) / 2) &&
              centreY(k.up) < centreY(k.left) && centreY(k.left) < centreY(k.down),
              'the arrows do not make a cross');
    assert.ok(k.space.width > 3 * k.up.width, 'Space is not large');
  }
  const cases = [
    ['held upright: the picture the full width, the pad under it', phone, (b) => {
      assert.equal(b.screen.width, b.innerWidth);
      assert.ok(b.pad.top >= b.screen.bottom, 'the pad is not under the picture');
    }],
    ['held sideways: the picture the full height, the pad beside it',
     { ...phone, viewport: { width: 844, height: 390 } }, (b) => {
      assert.equal(b.screen.height, b.innerHeight);
      assert.ok(b.pad.left >= b.screen.right, 'the pad is not beside the picture');
      assert.ok(b.pad.bottom <= b.innerHeight, 'the pad does not fit beside the picture');
    }],
  ];
  for (const [name, options, check] of cases) {
    test(name, { timeout: 30000 }, async () => {
      const page = await open(options);
      const b = await boxes(page);
      check(b);
      assertPad(b);
      await close(page);
    });
  }
});

describe('Copy link gives back every key byte', () => {
  const cases = [
    ['arrows', `\r${key.left}${key.up} ${key.right}${key.down}${key.down} `],
    ['8 2 4 6', '\r82464 662 '],
    ['Space at once', '\r 62 '],
    ['a non-ASCII key', '\xe948 26 '],
  ];
  for (const [name, bytes] of cases) {
    test(name, { timeout: 30000 }, async () => {
      const page = await open(laptop);
      for (const k of keyNames(bytes)) await pressKey(page, k);
      await idle(page);
      assert.equal(await typedBytes(page), bytes);
      const link = await copiedLink(page);
      assert.equal(new URL(link).hash, keysLink(bytes));
      const opened = await openPage(page.context(), link, { errors });
      await idle(opened);
      assert.equal(await typedBytes(opened), bytes);
      assert.equal(pictureDifference(await screen(opened), await nativePicture(bytes)), null);
      await close(page);
    });
  }
});

test('Tab and Shift+Tab move the focus to the buttons; Enter there presses the button',
     { timeout: 30000 }, async () => {
  const page = await open(laptop);
  let focused = '';
  for (let i = 0; i < 20 && focused !== 'save'; ++i) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement?.id);
  }
  assert.equal(focused, 'save', 'Tab never reached Save');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'save');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.match(download.suggestedFilename(), /\.png$/);
  await page.keyboard.press('F1');
  assert.equal(await typedBytes(page), '', 'the browser\'s keys were typed into the program');
  // The program's keys still reach it with a button focused.
  await page.keyboard.press('4');
  await page.waitForFunction(() => document.querySelector('#status').textContent
                                     .includes('first corner'), null, { polling: 10 });
  assert.equal(await typedBytes(page), '4');
  await close(page);
});

test('Start again after a link opens the start view, without the link', { timeout: 30000 },
     async () => {
  const page = await open(laptop, aZoom);
  await page.keyboard.press('Escape');
  assert.equal(await exitStatus(page), 0);
  assert.ok(await page.locator('#keys').isHidden(), 'the ended page still shows its keys');
  assert.match(await page.locator('#status').textContent(), /Start again/);
  await page.click('#restart');
  await page.waitForFunction(() => window.mandexPage?.exitStatus === null, null, { polling: 10 });
  await page.evaluate(() => window.mandexPage.started);
  await idle(page);
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.equal(pictureDifference(await screen(page), await nativePicture('')), null);
  await close(page);
});

test('a key typed while a long link is still typed drops the rest of the link',
     { timeout: 30000 }, async () => {
  const stars = '*'.repeat(1000); // 1000 redrawn start views: half a minute
  const page = await openPage(await browser.newContext(laptop), server.url + keysLink(stars), { errors });
  await page.waitForFunction(() => window.mandexPage.typed().length > 0, null, { polling: 10 });
  for (const k of keyNames(aZoom)) await page.keyboard.press(k);
  await idle(page);
  const typed = await typedBytes(page);
  assert.ok(typed.endsWith(aZoom), 'the keys typed are not the last ones');
  const starsRead = typed.length - aZoom.length;
  assert.ok(starsRead < stars.length, `all ${stars.length} of the link's keys were read first`);
  assert.equal(typed.slice(0, starsRead), '*'.repeat(starsRead));
  assert.equal(pictureDifference(await screen(page), await nativePicture(aZoom)), null);
  await close(page);
});

test('an on-screen key held down by a finger repeats', { timeout: 30000 }, async () => {
  const page = await open(phone);
  await page.evaluate(() => window.mandexPage.type('\r')); // a selection begun
  await page.waitForFunction(() => document.querySelector('#status').textContent
                                     .includes('first corner'), null, { polling: 10 });
  const box = await page.locator('button[data-key="6"]').boundingBox();
  const touch = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [touch] });
  await page.waitForFunction(() => window.mandexPage.typed().length >= 4, null, { polling: 10 });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  assert.match(await typedBytes(page), /^\r6{3,}$/);
  await close(page);
});

test('the page says what the program waits for', { timeout: 60000 }, async () => {
  const page = await open(laptop);
  await page.evaluate(() => {
    window.said = [];
    const status = document.querySelector('#status');
    new MutationObserver(() => window.said.push(status.textContent))
      .observe(status, { childList: true, characterData: true, subtree: true });
  });
  const saysNow = async (keys, words) => {
    await page.evaluate((k) => window.mandexPage.type(k), keys);
    await page.waitForFunction((w) => document.querySelector('#status').textContent.includes(w),
                               words, { polling: 10, timeout: 10000 });
  };
  const steps = [
    ['', 'Waiting for a key'],
    ['\r', 'first corner'],
    ['6 ', 'second corner'],
    ['2 ', 'Waiting for a key: tap'],
    ['\r  '.repeat(31), 'Waiting for a key: tap'],
    ['\r', 'any key but Esc says so'],
    ['x', 'so any key ends mandex'],
    ['y', 'exit status 1'],
  ];
  for (const [keys, words] of steps) await saysNow(keys, words);
  const said = await page.evaluate(() => window.said);
  assert.ok(said.some((s) => /^Drawing on \d+ threads/.test(s)), `never said: drawing (${said})`);
  assert.match(await page.locator('pre#text').textContent(), /Too many zooms!/);
  for (const hidden of ['#keys', '#save', '#copy-link']) {
    assert.ok(await page.locator(hidden).isHidden(), `the ended page shows ${hidden}`);
  }
  assert.ok(await page.locator('#restart').isVisible());
  await close(page);
});

test('the console shows no error', () => {
  assert.deepEqual(errors, []);
});

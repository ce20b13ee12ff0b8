// The page as visitors use it, in headless chromium on the screens people have: a finger on a
// phone and a mouse on a laptop choosing corners, the loupe where the picture loses a pixel, the
// layout, the browser's own keys, exact links, and what the page says it waits for.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import {
  decodePng, exitStatus, idle, key, keyNames, keysLink, launchChromium, nativePicture, openPage,
  pictureDifference, screen, startServer, typedBytes, typeKeys, walkKeys,
} from './harness.mjs';

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true,
                hasTouch: true };
const laptop = { viewport: { width: 1366, height: 768 } };
const smallLaptop = { viewport: { width: 1280, height: 720 } };
// The windows that browsers leave a page, their bars taken off.
const laptopBrowser = { viewport: { width: 1366, height: 657 } };
const phoneBrowser = { ...phone, viewport: { width: 390, height: 664 } };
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
  await page.waitForFunction(() => /copied|address bar/.test(document.querySelector('#note').textContent),
                             null, { polling: 10 });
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

// Everything the page shows is inside the window at the start, during a selection and at the
// end, and nothing scrolls.
describe('the page fits the window a browser leaves it, with nothing below the fold', () => {
  const cases = [
    ['1366 x 657, a laptop\'s browser', laptopBrowser],
    ['1280 x 609, a smaller laptop\'s browser', { viewport: { width: 1280, height: 609 } }],
    ['1366 x 768', laptop],
    ['1280 x 720', smallLaptop],
    ['390 x 664, a phone\'s browser', phoneBrowser],
    ['360 x 740, a phone\'s browser', { ...phone, viewport: { width: 360, height: 740 } }],
    ['390 x 844', phone],
    ['844 x 390, a phone held sideways', { ...phone, viewport: { width: 844, height: 390 } }],
    ['683 x 328, a laptop\'s browser at 200 %', { viewport: { width: 683, height: 328 }, deviceScaleFactor: 2 }],
    ['911 x 438, a laptop\'s browser at 150 %', { viewport: { width: 911, height: 438 }, deviceScaleFactor: 1.5 }],
  ];
  const outside = (page) => page.evaluate(() => {
    const out = [];
    const { scrollWidth, scrollHeight } = document.documentElement;
    if (scrollWidth > innerWidth || scrollHeight > innerHeight) out.push(`the page is ${scrollWidth} x ${scrollHeight}`);
    for (const e of document.querySelectorAll('button, #status, #help, #loupe, #screen, #text')) {
      const b = e.getBoundingClientRect();
      if (b.width === 0 || b.height === 0) continue; // not shown
      if (b.left < 0 || b.top < 0 || b.right > innerWidth + 0.5 || b.bottom > innerHeight + 0.5)
        out.push(`${e.id || e.dataset.key || e.textContent} at ${b.left},${b.top} to ${b.right},${b.bottom}`);
    }
    return out;
  });
  for (const [name, options] of cases) {
    test(name, { timeout: 30000 }, async () => {
      const page = await open(options);
      for (const [moment, keyName] of [['the start view', 'Enter'], ['a selection', 'Escape'], ['the end', null]]) {
        assert.deepEqual(await outside(page), [], `${moment}: outside the window`);
        if (!keyName) break;
        await page.keyboard.press(keyName);
        if (keyName === 'Enter') await page.waitForFunction(() => document.querySelector('#status').textContent.includes('first corner'), null, { polling: 10 });
        else await exitStatus(page);
      }
      await close(page);
    });
  }
  // On a large screen the picture takes the full height and the keys and the loupe reach the
  // window's right edge: no empty strip beside or under them.
  for (const [name, options] of [['1440 x 900, twice as dense', { viewport: { width: 1440, height: 900 }, deviceScaleFactor: 2 }],
                                 ['1920 x 1080', { viewport: { width: 1920, height: 1080 } }]]) {
    test(`${name}: no empty strip`, { timeout: 30000 }, async () => {
      const page = await open(options);
      const b = await page.evaluate(() => {
        const box = (s) => document.querySelector(s).getBoundingClientRect();
        return { screen: box('#screen'), right: Math.max(box('#keys').right, box('#magnifier').right),
                 innerWidth, innerHeight };
      });
      assert.equal(b.screen.top, 0);
      assert.equal(b.screen.bottom, b.innerHeight, 'a strip under the picture');
      assert.ok(b.innerWidth - b.right <= 16, `${b.innerWidth - b.right} px empty right of the keys`);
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
    // Esc is no neighbour of - and *, which a thumb presses often.
    for (const other of ['minus', 'star']) {
      const apart = Math.abs(centreX(k.esc) - centreX(k[other])) > 1.5 * k.esc.width ||
                    Math.abs(centreY(k.esc) - centreY(k[other])) > 1.5 * k.esc.height;
      assert.ok(apart, `Esc is next to ${other}`);
    }
  }
  const cases = [
    ['held upright: the picture the full width, the pad under it, keys 44 px tall', phoneBrowser, (b) => {
      assert.equal(b.screen.width, b.innerWidth);
      assert.ok(b.pad.top >= b.screen.bottom, 'the pad is not under the picture');
      for (const [name, k] of Object.entries(b.keys)) assert.ok(k.height >= 44, `${name} is ${k.height} px tall`);
    }],
    ['held sideways: the pad beside the picture, keys 44 px wide',
     { ...phone, viewport: { width: 844, height: 390 } }, (b) => {
      assert.equal(b.screen.top, 0);
      for (const [name, k] of Object.entries(b.keys)) assert.ok(k.width >= 44, `${name} is ${k.width} px wide`);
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

// A copied link is short, and it opens on the same view, whatever keys made it.
describe('Copy link gives back the view', () => {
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
      assert.match(new URL(link).hash, /^#views=\d+\.\d+\.\d+\.\d+$/);
      const opened = await openPage(page.context(), link, { errors });
      await idle(opened);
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

// While its second corner is chosen, the selection's numbers are those of the view its zoom then
// makes, to the last digit shown (eight, three zooms in), as the window's title shows them.
test('the selection\'s numbers are those of the view it makes', { timeout: 60000 }, async () => {
  const page = await open(laptop);
  const numbers = () => page.locator('#view').textContent();
  await typeKeys(page, aZoom + aZoom + aZoom);
  const view = await numbers();
  assert.match(view, /^View \u00d7[\d,]+\np .+ to .+\nq .+ to .+$/);
  await typeKeys(page, '-');
  await page.evaluate((k) => window.mandexPage.type(k), aZoom.trimEnd());
  const selection = view.replace('View', 'Selection');
  await page.waitForFunction((w) => document.querySelector('#view').textContent === w, selection,
                             { polling: 10, timeout: 10000 })
    .catch(async () => assert.equal(await numbers(), selection));
  await close(page);
});

test('the threaded page says its first picture is drawn on one thread, the next on all', { timeout: 30000 }, async () => {
  const context = await browser.newContext(laptop);
  await context.addInitScript(() => {
    window.said = [];
    document.addEventListener('DOMContentLoaded', () => {
      const status = document.querySelector('#status');
      new MutationObserver(() => window.said.push(status.textContent))
        .observe(status, { childList: true, characterData: true, subtree: true });
    });
  });
  const page = await openPage(context, server.url, { errors });
  await idle(page);
  await typeKeys(page, '*');
  const drawing = await page.evaluate(() => window.said.filter((s) => s.startsWith('Drawing')));
  assert.equal(drawing.length, 2, `said: ${drawing}`);
  assert.match(drawing[0], /^Drawing on one thread while the others start/);
  assert.match(drawing[1], /^Drawing on \d+ threads/);
  await context.close();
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
    ['\r  '.repeat(30), 'Waiting for a key: tap'],
    ['\r  ', 'the next zoom ends mandex, unless \u2212 goes back'],
    ['-', 'Waiting for a key: tap'],
    ['\r  ', 'the next zoom ends mandex'],
    ['\r', 'so this zoom ends mandex'],
    ['x', 'a tap or any key ends mandex'],
    ['y', 'mandex has ended: the history was full'],
  ];
  for (const [keys, words] of steps) await saysNow(keys, words);
  const said = await page.evaluate(() => window.said);
  assert.ok(said.some((s) => /^Drawing on \d+ threads/.test(s)), `never said: drawing (${said})`);
  assert.match(await page.locator('pre#text').textContent(), /Too many zooms!/);
  assert.ok(await page.locator('#keys').isHidden(), 'the ended page shows its keys');
  for (const shown of ['#save', '#copy-link', '#resume', '#restart'])
    assert.ok(await page.locator(shown).isVisible(), `the ended page hides ${shown}`);
  await close(page);
});

// A finger on the touch screen by the DevTools protocol: touchStart, touchMove and touchEnd with
// the points down, in CSS pixels, each with its own id.
async function touches(page) {
  const cdp = await page.context().newCDPSession(page);
  return {
    send: (type, points) => cdp.send('Input.dispatchTouchEvent',
                                     { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) }),
    detach: () => cdp.detach(),
  };
}

// A drag's press, moves and release, by the mouse or by a finger.
async function dragger(page, kind) {
  if (kind === 'mouse') {
    return {
      down: async (p) => { await page.mouse.move(...p); await page.mouse.down(); },
      move: (p, steps) => page.mouse.move(...p, { steps }),
      up: () => page.mouse.up(),
    };
  }
  const t = await touches(page);
  let at = null;
  return {
    down: async (p) => { at = p; await t.send('touchStart', [p]); },
    move: async (p, steps) => {
      for (let i = 1; i <= steps; ++i) {
        await t.send('touchMove', [[at[0] + (p[0] - at[0]) * i / steps, at[1] + (p[1] - at[1]) * i / steps]]);
        await page.waitForTimeout(30);
      }
      at = p;
    },
    up: async () => { await t.send('touchEnd', []); await t.detach(); },
  };
}

// Resolves once every timer that the page had set for up to `ms` has fired (a second finger's
// wait, a wheel's gesture): a timer set later for as long fires after them.
const pageTimersRun = (page, ms) => page.evaluate((t) => new Promise((resolve) => setTimeout(resolve, t)), ms);

const statusSays = (page, words) => page.waitForFunction(
  (w) => document.querySelector('#status').textContent.includes(w), words, { polling: 10, timeout: 10000 });

// The screen pixels where a picture differs from another, as "x,y".
function changedPixels(got, want) {
  const out = [];
  for (let i = 0; i < want.pixels.length; ++i)
    if (got.pixels[i] !== want.pixels[i]) out.push(`${i % want.width},${Math.floor(i / want.width)}`);
  return out;
}

describe('a drag shows the selection over the picture, never in the screen or Save', () => {
  const cases = [
    ['a mouse on a laptop', laptopBrowser, 'mouse'],
    ['a finger on a phone', phoneBrowser, 'touch'],
  ];
  for (const [name, options, kind] of cases) {
    test(name, { timeout: 30000 }, async () => {
      const page = await open(options);
      const start = await nativePicture('');
      const from = await pointOf(page, [560, 200]), to = await pointOf(page, [760, 350]);
      const drag = await dragger(page, kind);
      await drag.down(from.css);
      await drag.move(to.css, 8);
      // A finger's drag is shown while it lasts and typed when it ends; a mouse's is typed as it goes.
      await page.waitForFunction(([x, y]) => window.mandexPage.pointed()?.join() === `${x},${y}` &&
                                   document.querySelector('#status').textContent.includes('second corner'),
                                 to.pixel, { polling: 10 });
      // Seen in a screenshot: the outline by the selection's left edge, the ring by the cursor.
      const box = await page.locator('#screen').boundingBox();
      const css = ([x, y]) => [box.x + x * box.width / 1024, box.y + y * box.height / 768];
      const [leftX, midY] = css([from.pixel[0], (from.pixel[1] + to.pixel[1]) / 2]);
      const [cursorX, cursorY] = css(to.pixel);
      for (const [what, x, y] of [['the outline', leftX, midY], ['the ring', cursorX, cursorY + 20]]) {
        const clip = { x: Math.round(x) - 8, y: Math.round(y) - 8, width: 16, height: 16 };
        const seen = await page.screenshot({ clip });
        await page.evaluate(() => { document.querySelector('#overlay').style.visibility = 'hidden'; });
        const picture = await page.screenshot({ clip });
        await page.evaluate(() => { document.querySelector('#overlay').style.visibility = ''; });
        assert.ok(!seen.equals(picture), `${what} is not seen over the picture`);
      }
      // The screen and Save: the start view, but for the cursor and the first corner, which blink.
      const blinking = new Set([from.pixel.join(), to.pixel.join()]);
      const onScreen = changedPixels(await screen(page), start);
      assert.ok(onScreen.every((p) => blinking.has(p)), `the screen changed at ${onScreen.slice(0, 5)}`);
      const [download] = await Promise.all([page.waitForEvent('download'),
                                            page.evaluate(() => document.querySelector('#save').click())]);
      const saved = changedPixels(decodePng(await readFile(await download.path())), start);
      assert.ok(saved.every((p) => blinking.has(p)), `Save changed ${saved.slice(0, 5)}`);
      await drag.up(to.css);
      await idle(page);
      assert.equal(pictureDifference(await screen(page), await nativePicture(zoomKeys(from.pixel, to.pixel))),
                   null, 'not the zoom of the drag');
      assert.equal(await page.evaluate(() => {
        const o = document.querySelector('#overlay');
        return o.getContext('2d').getImageData(0, 0, o.width, o.height).data.some((v) => v !== 0);
      }), false, 'the overlay stays on the new picture');
      await close(page);
    });
  }
});

describe('gestures that make no zoom', () => {
  const cases = [
    ['a two-finger scroll types nothing', phoneBrowser, async (page, [x, y]) => {
      const t = await touches(page);
      await t.send('touchStart', [[x, y]]);
      await page.waitForTimeout(40);
      await t.send('touchStart', [[x, y], [x + 40, y + 30]]);
      for (let i = 1; i <= 6; ++i) {
        await t.send('touchMove', [[x - 10 * i, y - 8 * i], [x + 40 - 10 * i, y + 30 - 8 * i]]);
        await page.waitForTimeout(30);
      }
      await t.send('touchEnd', []);
      await t.detach();
    }, 0],
    ['a double tap fixes one corner', phoneBrowser, async (page, p) => {
      await page.touchscreen.tap(...p);
      await page.touchscreen.tap(...p);
    }, 1],
    ['a double-click fixes one corner', laptopBrowser, (page, p) => page.mouse.dblclick(...p), 1],
  ];
  for (const [name, options, gesture, corners] of cases) {
    test(name, { timeout: 30000 }, async () => {
      const page = await open(options);
      const at = await pointOf(page, [300, 250]);
      await gesture(page, at.css);
      await pageTimersRun(page, 400); // a second finger's wait
      if (corners === 0) {
        await idle(page);
        assert.equal(await typedBytes(page), '', 'two fingers typed keys');
      } else {
        await statusSays(page, 'second corner'); // the keys read
        const typed = await typedBytes(page);
        assert.equal(typed.split(' ').length - 1, corners, `${JSON.stringify(typed)}: not one corner`);
        assert.equal(await page.evaluate(() => window.mandexPage.cursor()?.join()), at.pixel.join());
      }
      assert.equal(changedPixels(await screen(page), await nativePicture('')).length <= 1, true,
                   'the picture changed');
      await close(page);
    });
  }
});

// A wheel turned towards the visitor and a pinch in type '-' where there is a view to go back
// to, once a gesture; with none they type nothing ('-' would start a selection).
describe('a wheel or a pinch in goes back a view, as -', () => {
  const cases = [
    ['a wheel on a laptop', laptopBrowser, async (page, [x, y]) => {
      await page.mouse.move(x, y);
      for (let i = 0; i < 3; ++i) await page.mouse.wheel(0, 100); // one gesture, three notches
    }],
    ['a pinch in on a phone', phoneBrowser, async (page, [x, y]) => {
      const t = await touches(page);
      await t.send('touchStart', [[x - 80, y]]);
      await t.send('touchStart', [[x - 80, y], [x + 80, y]]);
      for (let i = 1; i <= 8; ++i) {
        await t.send('touchMove', [[x - 80 + 9 * i, y], [x + 80 - 9 * i, y]]);
        await page.waitForTimeout(20);
      }
      await t.send('touchEnd', []);
      await t.detach();
    }],
  ];
  for (const [name, options, gesture] of cases) {
    test(name, { timeout: 30000 }, async () => {
      const page = await open(options, aZoom);
      const box = await page.locator('#screen').boundingBox();
      const middle = [box.x + box.width / 2, box.y + box.height / 2];
      for (const [typed, picture] of [[aZoom + '-', ''], [aZoom + '-', '']]) { // then none to go back to
        await gesture(page, middle);
        await pageTimersRun(page, 500); // the gesture over
        await idle(page);
        assert.equal(await typedBytes(page), typed);
        assert.equal(pictureDifference(await screen(page), await nativePicture(picture)), null);
      }
      await close(page);
    });
  }
});

// After Esc the page keeps the picture, Save and Copy link, and Resume where I was types the keys
// again without that Esc: the same picture, the same place in a selection.
describe('Resume where I was comes back to the exact picture before the end', () => {
  const fullHistory = '\r  '.repeat(32);
  const cases = [
    ['Esc after a zoom', laptopBrowser, async (page) => {
      await page.evaluate((k) => window.mandexPage.type(k), aZoom);
      await idle(page);
      await page.keyboard.press('Escape');
    }, aZoom, 'Waiting for a key: tap'],
    ['Esc while the second corner is chosen', laptopBrowser, async (page) => {
      await page.evaluate(() => window.mandexPage.type('\r4444 66'));
      await statusSays(page, 'second corner');
      await page.keyboard.press('Escape');
    }, '\r4444 66', 'second corner'],
    ['a full history, tapped through its refusal', phoneBrowser, async (page) => {
      await page.evaluate((k) => window.mandexPage.type(k), fullHistory);
      await statusSays(page, 'the next zoom ends mandex');
      const box = await page.locator('#screen').boundingBox();
      const middle = [box.x + box.width / 2, box.y + box.height / 2];
      for (const words of ['so this zoom ends mandex', 'a tap or any key ends mandex']) {
        await page.touchscreen.tap(...middle);
        await statusSays(page, words);
      }
      await page.touchscreen.tap(...middle); // on the text, "Too many zooms!"
    }, fullHistory, 'the next zoom ends mandex'],
  ];
  for (const [name, options, ending, keys, after] of cases) {
    test(name, { timeout: 60000 }, async () => {
      const page = await open(options);
      const want = await nativePicture(keys);
      await ending(page);
      await exitStatus(page);
      await statusSays(page, 'mandex has ended');
      for (const id of ['#save', '#copy-link', '#resume', '#restart'])
        assert.ok(await page.locator(id).isVisible(), `the end hides ${id}`);
      if (keys === aZoom) {
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
        assert.equal(pictureDifference(decodePng(await readFile(await download.path())), want), null,
                     'Save after the end');
      }
      assert.match(new URL(await copiedLink(page)).hash, /^#views=/, 'Copy link after the end');
      await page.click('#resume');
      await page.waitForFunction(() => window.mandexPage?.exitStatus === null, null, { polling: 10 });
      await page.evaluate(() => window.mandexPage.started);
      await statusSays(page, after);
      assert.equal(await typedBytes(page), keys);
      // The picture before the end, to the bit; at a cursor, but for it and the first corner,
      // which blink.
      const blinking = keys === aZoom || keys === fullHistory ? [] : ['472,384', '492,384'];
      const differ = changedPixels(await screen(page), want);
      assert.ok(differ.every((p) => blinking.includes(p)), `the picture before Esc differs at ${differ.slice(0, 5)}`);
      await close(page);
    });
  }
});

test('Esc on a focused button leaves it and is not typed; the next Esc is the program\'s',
     { timeout: 30000 }, async () => {
  const page = await open(laptopBrowser);
  await page.evaluate((k) => window.mandexPage.type(k), aZoom);
  await idle(page);
  let focused = '';
  for (let i = 0; i < 20 && focused !== 'copy-link'; ++i) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement?.id);
  }
  assert.equal(focused, 'copy-link');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.activeElement === document.body, null,
                             { polling: 10, timeout: 10000 });
  await idle(page);
  assert.equal(await page.evaluate(() => window.mandexPage.exitStatus), null, 'Esc on the button ended mandex');
  assert.equal(await typedBytes(page), aZoom);
  await page.keyboard.press('Escape');
  assert.equal(await exitStatus(page), 0);
  await close(page);
});

test('the console shows no error', () => {
  assert.deepEqual(errors, []);
});

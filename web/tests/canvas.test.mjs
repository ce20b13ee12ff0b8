// What the page's canvas shows, against the framebuffer it shows: every pixel in the colour of its
// index, after a whole picture, a zoom (drawn and uploaded in strips on one thread) and a cursor
// left on screen, on the threaded and the one-thread page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { idle, launchChromium, nativePicture, openPage, startServer, typeKeys } from './harness.mjs';

// Keys, and whether the program then waits for a key (else its cursor blinks: the last case).
const cases = [
  ['the start view', '*', true],
  ['a zoom', '*\r4444888 66666666222222 ', true],
  ['a cursor half-way through a selection', '*\r4444888 666', false],
];

const modes = [
  { name: 'threaded page', isolated: true },
  { name: 'one-thread page', isolated: false },
];

let browser, palette;

before(async () => {
  palette = [...(await nativePicture('')).palette];
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

// Pixels whose canvas colour is not their index's: {count, first} (first: x, y, index, shown RGB).
function canvasMismatches(page) {
  return page.evaluate((rgb) => {
    const canvas = document.getElementById('screen');
    const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const { width, pixels } = window.mandexPage.screen();
    let count = 0, first = null;
    for (let i = 0; i < pixels.length; ++i) {
      const c = pixels[i] * 3;
      if (shown[4 * i] !== rgb[c] || shown[4 * i + 1] !== rgb[c + 1] || shown[4 * i + 2] !== rgb[c + 2]) {
        if (!first) first = { x: i % width, y: Math.floor(i / width), index: pixels[i],
                              shown: [...shown.subarray(4 * i, 4 * i + 3)] };
        ++count;
      }
    }
    return { count, first };
  }, palette);
}

for (const mode of modes) {
  describe(mode.name, () => {
    let server, context, page;

    before(async () => {
      server = await startServer({ isolated: mode.isolated });
      context = await browser.newContext({ serviceWorkers: 'block' });
      page = await openPage(context, server.url);
      await idle(page);
    });

    after(async () => {
      await context?.close();
      await server?.stop();
    });

    for (const [name, keys, waits] of cases) {
      test(`the canvas shows ${name} in the colours of its indices`, { timeout: 30000 }, async () => {
        if (waits) {
          await typeKeys(page, keys);
        } else {
          // The cursor is on screen once the framebuffer is no longer the start view's.
          const before = await page.evaluate(() => window.mandexPage.screen().pixels.join());
          await page.evaluate((k) => window.mandexPage.type(k), keys);
          await page.waitForFunction((b) => window.mandexPage.screen().pixels.join() !== b, before,
                                     { polling: 20 });
        }
        const { count, first } = await canvasMismatches(page);
        assert.equal(count, 0, `${count} pixels shown in another colour, the first ${JSON.stringify(first)}`);
      });
    }
  });
}

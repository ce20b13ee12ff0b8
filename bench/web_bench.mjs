// The web page's speed in headless chromium beside the native program's: the start view and an
// all-interior view on one thread (the plain page) and on all threads (the cross-origin isolated
// page), and the time from opening the page to its first whole picture; figures and ratios.
//   node bench/web_bench.mjs [--quick]   (bash scripts/bench-web.sh builds first)
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import {
  idle, launchChromium, nativePicture, openPage, root, startServer,
} from '../web/tests/harness.mjs';

const quick = process.argv.includes('--quick');
const repeats = quick ? 5 : 11; // pictures timed a view and a page
const loads = quick ? 3 : 6;    // page loads timed for the first picture

// A zoom from the start view onto p -0.079..0.084, q -0.064..0.067, inside the main cardioid:
// every pixel is interior, as in the native benchmark's all-interior view (p, q -0.1..0.1).
const interiorZoom = '\r' + '6'.repeat(18) + '88 ' + '6'.repeat(5) + '2'.repeat(4) + ' ';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const best = (xs) => Math.min(...xs);
const f = (x, digits = 1) => (x === undefined || x === null ? '-' : x.toFixed(digits));

// The native figures: build/mandex_bench --quick's lines "start view  fast  <threads>  <ms>".
function nativeFigures() {
  const bench = path.join(root, 'build/mandex_bench');
  console.log('native: build/mandex_bench --quick (about a minute) ...');
  const run = spawnSync(bench, ['--quick'], { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (run.status !== 0) throw new Error(`mandex_bench failed: ${run.stderr}`);
  const figures = { start: {}, interior: {}, firstMs: null, cores: 1 };
  for (const line of run.stdout.split('\n')) {
    const m = line.match(/^(start view|all-interior view)\s+fast\s+(\d+)\s+([\d.]+)/);
    if (m) {
      const threads = Number(m[2]);
      figures[m[1] === 'start view' ? 'start' : 'interior'][threads] = Number(m[3]);
      figures.cores = Math.max(figures.cores, threads);
    }
    const first = line.match(/start to the start view dumped off screen: ([\d.]+) ms/);
    if (first) figures.firstMs = Number(first[1]);
  }
  if (!figures.start[1] || !figures.interior[1]) {
    throw new Error(`no figures found in mandex_bench's output:\n${run.stdout}`);
  }
  return figures;
}

// The page's draw time (mandexPage.pictureMs) of the view these keys lead to, `repeats` times:
// `before` is typed first, untimed, to leave the view (and the page idle again).
async function pictureTimes(page, before, keys) {
  const times = [];
  for (let i = 0; i < repeats; ++i) {
    if (before) await page.evaluate((k) => { window.mandexPage.type(k); return window.mandexPage.idle(); }, before);
    times.push(await page.evaluate(async (k) => {
      window.mandexPage.type(k);
      await window.mandexPage.idle();
      return window.mandexPage.pictureMs;
    }, keys));
  }
  return times;
}

async function measure(browser, isolated) {
  const server = await startServer({ isolated });
  // The one-thread page as a browser without service workers shows it (with the site's worker it
  // would become isolated).
  const workers = { serviceWorkers: isolated ? 'allow' : 'block' };
  const errors = [];
  try {
    // First pictures, each in a fresh context (nothing cached): ms from navigation start, and
    // from the page's script start (timings.opened).
    const fromNavigation = [], fromScript = [];
    for (let i = 0; i < loads; ++i) {
      const context = await browser.newContext(workers);
      const page = await openPage(context, server.url, { errors });
      await idle(page);
      const { opened, firstPicture } = await page.evaluate(() => window.mandexPage.timings);
      fromNavigation.push(firstPicture);
      fromScript.push(firstPicture - opened);
      await context.close();
    }
    const context = await browser.newContext(workers);
    const page = await openPage(context, server.url, { keys: interiorZoom, errors });
    await idle(page);
    const threads = await page.evaluate(() => window.mandexPage.threads);
    const interior = await pictureTimes(page, '-', interiorZoom);
    const start = await pictureTimes(page, '', '*');
    await context.close();
    if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
    return { threads, start, interior, fromNavigation, fromScript };
  } finally {
    await server.stop();
  }
}

const check = await nativePicture(interiorZoom);
if (!check.pixels.every((v) => v === check.pixels[0])) {
  throw new Error('the interior zoom is not all one colour: pick another');
}
const native = nativeFigures();
const browser = await launchChromium();
let plain, threaded;
try {
  plain = await measure(browser, false);
  threaded = await measure(browser, true);
} finally {
  await browser.close();
}

const rows = [
  ['start view', plain, 'start', 1, 2.5],
  ['start view', threaded, 'start', native.cores, 3],
  ['all-interior', plain, 'interior', 1, 2.5],
  ['all-interior', threaded, 'interior', native.cores, 3],
];
console.log(`\npage figures: best / median of ${repeats} pictures (mandexPage.pictureMs), ` +
            `native: mandex_bench --quick's fast renderer`);
console.log('view           page threads  page best  page median  native threads  native ms' +
            '  median/native  goal');
for (const [view, result, which, nativeThreads, goal] of rows) {
  const nativeMs = native[which][nativeThreads];
  const ratio = median(result[which]) / nativeMs;
  console.log(`${view.padEnd(14)} ${String(result.threads).padStart(12)} ${f(best(result[which])).padStart(10)}` +
              ` ${f(median(result[which])).padStart(12)} ${String(nativeThreads).padStart(15)}` +
              ` ${f(nativeMs, 2).padStart(10)} ${(f(ratio, 2) + 'x').padStart(14)}` +
              `  within ${goal}x: ${ratio <= goal ? 'met' : 'MISSED'}`);
}
console.log(`\nfirst whole picture (${loads} loads, nothing cached), goal 300 ms:`);
for (const [name, result] of [['one thread', plain], ['all threads', threaded]]) {
  const m = median(result.fromNavigation);
  console.log(`  ${name.padEnd(12)} from opening the page: median ${f(m)} ms (best ${f(best(result.fromNavigation))});` +
              ` from the page's script: median ${f(median(result.fromScript))} ms;` +
              ` within 300 ms: ${m <= 300 ? 'met' : 'MISSED'}`);
}
console.log(`  native, start to the start view dumped off screen: ${f(native.firstMs)} ms`);

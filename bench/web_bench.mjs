// The web page's speed in headless chromium beside the native program's: the start view and an
// all-interior view on one thread (the plain page) and on all threads (the cross-origin isolated
// page) against native's best SIMD target and its 128-bit one (two double lanes, as the page
// has: SSE4 on x86-64, NEON on arm64), and a minibrot, where steps are most often redone in
// extended arithmetic, likewise (nearly the native benchmark's view); the parts of the page's
// write path, measured apart in the page (the calls of _putPixel alone, the writes, their
// conversion to the canvas's colours, the upload); the time from opening the page to its first
// whole picture on a first visit and on a repeat one, and what it waited for (the program
// compiled, main called); the poster of the start view at 4096 x 3072 on all threads beside
// native's; and the kernel alone in WebAssembly under node.
//   node bench/web_bench.mjs [--quick] [--first-against=DIR]   (bash scripts/bench-web.sh builds first)
// --first-against: the first pictures of another build of the site (a copy of build-web/site)
// too, its page loads alternating with this one's, and its views' pictures after this one's, for
// a before and after in one run.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  idle, key, launchChromium, launchChromiumProfile, nativePicture, openPage, root, startServer,
} from '../web/tests/harness.mjs';

const quick = process.argv.includes('--quick');
const repeats = quick ? 5 : 11; // pictures timed a view and a page
const loads = quick ? 3 : 9;    // page loads timed for the first picture
const against = process.argv.find((a) => a.startsWith('--first-against='))?.slice(16) ?? null;
const firstGoal = { first: 110, repeat: 80 }; // ms, a first visit and a repeat one, on an idle machine

// A zoom from the start view onto p -0.079..0.084, q -0.064..0.067, inside the main cardioid:
// every pixel is interior, as in the native benchmark's all-interior view (p, q -0.1..0.1).
const interiorZoom = '\r' + '6'.repeat(18) + '88 ' + '6'.repeat(5) + '2'.repeat(4) + ' ';
// Two zooms from the start view onto the period-3 minibrot near p -1.7544, q 0: p -1.75493 ..
// -1.75391, q -0.00045 .. 0.00031, nearly the native benchmark's p -1.7549 .. -1.7539,
// q -0.0004 .. 0.0004. Every pixel is interior, and only the discs carried along the orbits stop
// them early.
const minibrotZoom = '\r' + '4'.repeat(34) + '8 6' + '22 ' +
  '\r' + '6'.repeat(5) + key.right.repeat(2) + '88' + key.up.repeat(5) + ' ' +
  '666' + key.right.repeat(2) + key.down.repeat(9) + ' ';
// The native target with two double lanes, as WebAssembly's f64x2.
const twoLaneTarget = process.arch === 'arm64' ? 'NEON' : 'SSE4';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const best = (xs) => Math.min(...xs);
const f = (x, digits = 1) => (x === undefined || x === null ? '-' : x.toFixed(digits));

// The native figures of build/mandex_bench --quick [--target=...] for the views the page draws:
// its lines "start view  fast  <threads>  <ms>", the SIMD target, and the first picture.
function nativeFigures(target) {
  const bench = path.join(root, 'build/mandex_bench');
  const args = ['--quick', '--views=start,all-interior,minibrot'];
  if (target) args.push(`--target=${target}`);
  console.log(`native: build/mandex_bench ${args.join(' ')} (about a minute) ...`);
  const run = spawnSync(bench, args, { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (run.status !== 0) throw new Error(`mandex_bench failed: ${run.stderr}`);
  const figures = { start: {}, interior: {}, minibrot: {}, firstMs: null, cores: 1, target: '?' };
  for (const line of run.stdout.split('\n')) {
    const m = line.match(/^(start view|all-interior view|minibrot)\s+fast\s+(\d+)\s+([\d.]+)/);
    if (m) {
      const threads = Number(m[2]);
      figures[{ 'start view': 'start', 'all-interior view': 'interior' }[m[1]] ?? m[1]][threads] =
        Number(m[3]);
      figures.cores = Math.max(figures.cores, threads);
    }
    const first = line.match(/start to the start view dumped off screen: ([\d.]+) ms/);
    if (first) figures.firstMs = Number(first[1]);
    const named = line.match(/SIMD target (\w+)/);
    if (named) figures.target = named[1];
    if (line.startsWith('fallback step')) figures.fallback = line;
  }
  if (!figures.start[1] || !figures.interior[1]) {
    throw new Error(`no figures found in mandex_bench's output:\n${run.stdout}`);
  }
  return figures;
}

// The kernel alone in WebAssembly under node, and its fallback step: build-web's own benchmark.
function kernelFigures() {
  const run = spawnSync(process.execPath, ['--no-experimental-fetch',
    path.join(root, 'build-web/mandex_web_kernel_bench.js'), ...(quick ? ['--quick'] : [])],
  { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`mandex_web_kernel_bench failed: ${run.stderr}`);
  return run.stdout.trim();
}

// The native poster in process, build/mandex_poster_bench --quick's "4096x3072 poster, <threads>
// threads: <s> s" lines: seconds by threads.
function nativePosterFigures() {
  console.log('native posters: build/mandex_poster_bench --quick ...');
  const run = spawnSync(path.join(root, 'build/mandex_poster_bench'), ['--quick'],
                        { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (run.status !== 0) throw new Error(`mandex_poster_bench failed: ${run.stderr}`);
  const figures = {};
  for (const m of run.stdout.matchAll(/4096x3072 poster,\s+(\d+) threads: ([\d.]+) s/g)) {
    figures[Number(m[1])] = Number(m[2]);
  }
  return figures;
}

// The page's posters of the start view at 4096 x 3072 (Save a poster, mandexPage.posterMs, from
// the click to the PNG's Blob): the first, which starts the poster's Worker and its threads,
// then `repeats` more.
async function posterTimes(page) {
  await page.evaluate(() => { window.mandexPage.type('*'); return window.mandexPage.idle(); });
  const times = [];
  for (let i = 0; i <= repeats; ++i) {
    await page.click('#poster');
    await page.click('#poster-menu button[data-width="4096"]');
    await page.waitForFunction(() => window.mandexPage.poster !== 'drawing', null,
                               { polling: 5, timeout: 120000 });
    const outcome = await page.evaluate(() => window.mandexPage.poster);
    if (outcome !== 'saved') throw new Error(`the page's poster was not saved: ${outcome}`);
    times.push(await page.evaluate(() => window.mandexPage.posterMs));
  }
  return { first: times[0], then: times.slice(1) };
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

// First pictures of the page the server serves, each in a browser of its own with a new profile
// (nothing cached), and then of a repeat visit in the same browser, the page closed and opened
// again a few seconds later, with what the browser keeps of the site on disk meanwhile (its
// compiled program too, where it keeps it): the page's timings of each, in ms from navigation start.
async function firstPicture(server, workers, errors) {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'mandex-bench-'));
  const context = await launchChromiumProfile(profile, workers);
  try {
    const visit = async () => {
      const page = await openPage(context, server.url, { errors });
      await idle(page);
      const timings = await page.evaluate(() => window.mandexPage.timings);
      return { page, timings };
    };
    const first = await visit();
    // V8 offers a compiled program to be kept 2 s after its last code was optimised.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await first.page.close();
    const repeat = await visit();
    return { first: first.timings, repeat: repeat.timings };
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// The draw times of the all-interior view, the start view and the minibrot on a page left at the
// all-interior view.
async function viewTimes(page) {
  const interior = await pictureTimes(page, '-', interiorZoom);
  const start = await pictureTimes(page, '', '*');
  // The second zoom alone is timed: the first only leads to it.
  const minibrotLead = minibrotZoom.slice(0, minibrotZoom.lastIndexOf('\r'));
  const minibrot = await pictureTimes(page, '*' + minibrotLead, minibrotZoom.slice(minibrotLead.length));
  return { start, interior, minibrot };
}

async function measure(browser, isolated) {
  const server = await startServer({ isolated });
  const other = against ? await startServer({ isolated, directory: path.resolve(against) }) : null;
  // The one-thread page as a browser without service workers shows it (with the site's worker it
  // would become isolated).
  const workers = { serviceWorkers: isolated ? 'allow' : 'block' };
  const errors = [];
  try {
    const first = [], firstAgainst = [], repeat = [], repeatAgainst = [];
    for (let i = 0; i < loads; ++i) {
      const visits = await firstPicture(server, workers, errors);
      first.push(visits.first);
      repeat.push(visits.repeat);
      if (other) {
        const againstVisits = await firstPicture(other, workers, errors);
        firstAgainst.push(againstVisits.first);
        repeatAgainst.push(againstVisits.repeat);
      }
    }
    const context = await browser.newContext(workers);
    const page = await openPage(context, server.url, { keys: interiorZoom, errors });
    await idle(page);
    const threads = await page.evaluate(() => window.mandexPage.threads);
    const pictures = await viewTimes(page);
    // The other site's pictures in the same run, its page alone (the threads of two pages would
    // share the cores).
    let picturesAgainst = null;
    if (other) {
      const otherContext = await browser.newContext(workers);
      const otherPage = await openPage(otherContext, other.url, { keys: interiorZoom, errors });
      await idle(otherPage);
      picturesAgainst = await viewTimes(otherPage);
      await otherContext.close();
    }
    // The write path's parts, a whole screen each, the best of many runs, the program at a key.
    const posters = isolated ? await posterTimes(page) : null;
    const costs = await page.evaluate((runs) => [0, 1, 2, 3].map((part) => Math.min(
      ...Array.from({ length: runs }, () => window.mandexPage.writeCost(part)))), quick ? 20 : 60);
    await context.close();
    if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
    return { threads, ...pictures, against: picturesAgainst, first, firstAgainst, repeat, repeatAgainst, costs, posters };
  } finally {
    await server.stop();
    await other?.stop();
  }
}

for (const [name, keys] of [['interior', interiorZoom], ['minibrot', minibrotZoom]]) {
  const check = await nativePicture(keys);
  if (!check.pixels.every((v) => v === check.pixels[0])) {
    throw new Error(`the ${name} zoom is not all one colour: pick another`);
  }
}
const native = nativeFigures(null);
const nativePosters = nativePosterFigures();
const twoLanes = nativeFigures(twoLaneTarget);
console.log('kernel: node build-web/mandex_web_kernel_bench.js ...');
const kernel = kernelFigures();
const browser = await launchChromium();
let plain, threaded;
try {
  plain = await measure(browser, false);
  threaded = await measure(browser, true);
} finally {
  await browser.close();
}

// The kernel alone in WebAssembly, one thread, a view: its line's figures.
const kernelMs = {};
for (const [which, name] of [['start', 'start view'], ['interior', 'all-interior view'], ['minibrot', 'minibrot']]) {
  kernelMs[which] = Number(kernel.match(new RegExp(`${name} ([\\d.]+) ms`))?.[1]);
}

// The goals: on one thread the start view within 1.15x of the kernel alone and 1.6x of the
// native two-lane target; on all threads the start view within 3x of the best, the all-interior
// view and the minibrot within 2 ms.
const rows = [
  ['start view', plain, 'start', 1, { kernel: 1.15, twoLanes: 1.6 }],
  ['start view', threaded, 'start', native.cores, { native: 3 }],
  ['all-interior', plain, 'interior', 1, {}],
  ['all-interior', threaded, 'interior', native.cores, { ms: 2 }],
  ['minibrot', plain, 'minibrot', 1, {}],
  ['minibrot', threaded, 'minibrot', native.cores, { ms: 2 }],
];
console.log(`\npage figures: best / median of ${repeats} pictures (mandexPage.pictureMs); the kernel ` +
            `alone (one thread, under node); native: mandex_bench --quick's fast renderer on ` +
            `${native.target} (the best here) and on ${twoLanes.target} (two double lanes, as the page's f64x2)`);
console.log('view           threads  page best  page median  kernel ms  page/kernel ' +
            `${native.target.padStart(8)} ms  page/${native.target}  ` +
            `${twoLanes.target.padStart(6)} ms  page/${twoLanes.target}  goals`);
for (const [view, result, which, threads, goals] of rows) {
  const page = median(result[which]);
  const cells = [], verdicts = [];
  const kernelCell = threads === 1 ? kernelMs[which] : null;
  for (const [ms, goal, name] of [[kernelCell, goals.kernel, 'the kernel alone'],
    [native[which][threads], goals.native, native.target],
    [twoLanes[which][threads], goals.twoLanes, twoLanes.target]]) {
    const ratio = ms ? page / ms : null;
    cells.push(`${f(ms, 2).padStart(9)} ${(ratio === null ? '-' : f(ratio, 2) + 'x').padStart(11)}`);
    if (goal) verdicts.push(`within ${goal}x of ${name}: ${ratio <= goal ? 'met' : 'MISSED'}`);
  }
  if (goals.ms) verdicts.push(`within ${goals.ms} ms: ${page <= goals.ms ? 'met' : 'MISSED'}`);
  if (result.against) verdicts.push(`${path.basename(path.resolve(against))}: ${f(median(result.against[which]))} ms`);
  console.log(`${view.padEnd(14)} ${String(result.threads).padStart(7)} ${f(best(result[which])).padStart(10)}` +
              ` ${f(page).padStart(12)} ${cells.join('  ')}  ${verdicts.join(', ')}`);
}

// The parts of the page's write path, a whole screen each (1024 x 768 pixels), on the thread that
// draws, as mandex_bench measures the window's.
console.log('\nwrite path, a whole screen, best of several (ms): _putPixel\'s calls alone, the writes, ' +
            'their conversion to RGBA, the upload');
for (const [name, result] of [['one thread', plain], ['all threads', threaded]]) {
  const [calls, writes, conversion, upload] = result.costs;
  console.log(`  ${name.padEnd(12)} calls ${f(calls, 2)}  writes ${f(writes, 2)} (${f(writes / calls, 2)}x the calls)` +
              `  conversion ${f(conversion, 2)}  upload ${f(upload, 2)}`);
}
// The median of each step of the first picture, in ms from opening the page: the page's script
// running, the program compiled (a build without the figure shows '-'), main called, the picture.
function firstLine(label, timings, goal) {
  const at = (key) => (timings.every((t) => typeof t[key] === 'number') ? median(timings.map((t) => t[key])) : null);
  const shown = at('firstPicture');
  return `  ${label.padEnd(20)} script ${f(at('opened')).padStart(5)}  compiled ${f(at('compiled')).padStart(5)}` +
         `  main ${f(at('running')).padStart(5)}  picture ${f(shown).padStart(6)} (best ` +
         `${f(best(timings.map((t) => t.firstPicture)))})` +
         (goal ? `  within ${goal} ms: ${shown <= goal ? 'met' : 'MISSED'}` : '');
}
console.log(`\nfirst whole picture (${loads} loads, each in a browser with a new profile, then a repeat visit ` +
            'in it; medians, ms from opening the page; goals on an idle machine):');
for (const [name, result] of [['one thread', plain], ['all threads', threaded]]) {
  console.log(firstLine(name, result.first, firstGoal.first));
  if (against) console.log(firstLine(`  ${path.basename(path.resolve(against))}`, result.firstAgainst, null));
  console.log(firstLine(`${name}, repeat`, result.repeat, firstGoal.repeat));
  if (against) console.log(firstLine(`  ${path.basename(path.resolve(against))}`, result.repeatAgainst, null));
}
console.log(`  native, start to the start view dumped off screen: ${f(native.firstMs)} ms`);
{
  const { first, then } = threaded.posters;
  const page = median(then) / 1000, ours = nativePosters[native.cores];
  const ratio = page / ours;
  console.log(`\nposter of the start view, 4096 x 3072, ${threaded.threads} threads (Save a poster, from ` +
              `the click to the PNG; median of ${then.length} after the first):`);
  console.log(`  page first ${f(first / 1000, 3)} s, then best ${f(best(then) / 1000, 3)} s, median ` +
              `${f(page, 3)} s; native in process ${f(ours, 3)} s: ${f(ratio, 2)}x  within 4x: ` +
              `${ratio <= 4 ? 'met' : 'MISSED'}`);
}
console.log(`\n${kernel}`);
console.log(`native ${native.fallback}`);

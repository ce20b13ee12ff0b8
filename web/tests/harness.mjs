// What the page tests and the page benchmark share: the native program's pictures (run off
// screen, PNG decoded), the static server, headless chromium, and the page's hooks.
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = path.join(root, 'build-web/site');
export const nativeMandex = path.join(root, 'build/mandex');

// Key bytes by name, one char per byte, as the program reads them.
export const key = { enter: '\r', esc: '\x1b', up: '\x00H', down: '\x00P', left: '\x00K',
                     right: '\x00M' };

// Decodes a non-interlaced PNG of 8-bit palette or 8/16-bit greyscale pixels (what GRAPHDUMP
// and the page's Save write), or of 8-bit RGBA (the icons): {width, height, palette (RGB bytes
// or null), pixels (indices, or RGBA as one word a pixel)}.
export function decodePng(buf) {
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  if (!buf.subarray(0, 8).equals(signature)) throw new Error('not a PNG');
  let width = 0, height = 0, depth = 0, type = 0, palette = null;
  const data = [];
  for (let at = 8; at < buf.length;) {
    const length = buf.readUInt32BE(at);
    const name = buf.toString('latin1', at + 4, at + 8);
    const body = buf.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      type = body[9];
      if (body[12] !== 0) throw new Error('interlaced PNG');
    } else if (name === 'PLTE') {
      palette = Buffer.from(body);
    } else if (name === 'IDAT') {
      data.push(body);
    } else if (name === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  if (!((type === 3 && depth === 8) || (type === 0 && (depth === 8 || depth === 16)) ||
        (type === 6 && depth === 8))) {
    throw new Error(`PNG of colour type ${type}, depth ${depth}: not decoded here`);
  }
  const bpp = type === 6 ? 4 : depth / 8; // bytes a pixel, also the filters' left distance
  const stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(data));
  if (raw.length !== height * (stride + 1)) throw new Error('PNG data of the wrong length');
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const prior = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? out[i - bpp] : 0;
      const b = prior ? prior[i] : 0;
      const c = prior && i >= bpp ? prior[i - bpp] : 0;
      let predicted;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) >> 1; break;
        case 4: {
          const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`PNG filter type ${filter}`);
      }
      out[i] = (line[i] + predicted) & 255;
    }
  }
  const pixels = type === 6 ? new Uint32Array(width * height) : new Uint16Array(width * height);
  for (let i = 0; i < pixels.length; ++i) {
    pixels[i] = bpp === 1 ? rows[i] : bpp === 2 ? rows.readUInt16BE(2 * i) : rows.readUInt32BE(4 * i);
  }
  return { width, height, palette, pixels };
}

// Runs the native program off screen on these key bytes, then Esc so that it ends and dumps;
// resolves to its picture as decoded, with its exit status and standard output.
export async function nativeRun(keys) {
  if (!existsSync(nativeMandex)) throw new Error(`${nativeMandex} is missing: build it first`);
  const dir = await mkdtemp(path.join(os.tmpdir(), 'mandex-native-'));
  const dump = path.join(dir, 'dump.png');
  try {
    const { status, stdout, stderr } = await new Promise((resolve, reject) => {
      const child = spawn(nativeMandex, [], {
        env: { ...process.env, GRAPHDRIVERS: path.join(root, 'build/offscreen'), GRAPHDUMP: dump },
        stdio: ['pipe', 'pipe', 'pipe'],
      });
      let out = '', err = '';
      child.stdout.on('data', (d) => { out += d; });
      child.stderr.on('data', (d) => { err += d; });
      child.on('error', reject);
      child.on('close', (code) => resolve({ status: code, stdout: out, stderr: err }));
      child.stdin.on('error', () => {}); // the program may end before reading all keys
      child.stdin.end(Buffer.from(keys + key.esc, 'latin1'));
    });
    const picture = existsSync(dump) ? decodePng(await readFile(dump)) : null;
    return { status, stdout, stderr, picture };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// The native picture for these keys, failing when the program did not end well.
export async function nativePicture(keys) {
  const run = await nativeRun(keys);
  if (run.status !== 0 || !run.picture) {
    throw new Error(`native mandex on ${JSON.stringify(keys)}: status ${run.status}, ${run.stderr}`);
  }
  return run.picture;
}

// Where two pictures of colour indices differ: null when they are the same, else a sentence.
export function pictureDifference(got, want) {
  if (!got) return 'no picture (not in graphics mode)';
  if (got.width !== want.width || got.height !== want.height) {
    return `size ${got.width}x${got.height}, expected ${want.width}x${want.height}`;
  }
  let count = 0, first = -1;
  for (let i = 0; i < want.pixels.length; ++i) {
    if (got.pixels[i] !== want.pixels[i]) {
      if (first < 0) first = i;
      ++count;
    }
  }
  if (count === 0) return null;
  const x = first % want.width, y = Math.floor(first / want.width);
  return `${count} pixels differ, the first at (${x}, ${y}): ${got.pixels[first]}, ` +
         `expected ${want.pixels[first]}`;
}

// A #keys= fragment for these key bytes: letters, digits and -._~* as themselves, else %XX.
export function keysLink(keys) {
  let out = '';
  for (const ch of keys) {
    out += /[A-Za-z0-9\-._~*]/.test(ch) ? ch
         : '%' + ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');
  }
  return '#keys=' + out;
}

// A port nobody listens on now: bound as port 0, then released for the server to take.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts scripts/serve-web.py on the site (or a copy of it in `directory`, on `port` to keep the
// same origin), with or without cross-origin isolation; resolves to {url, port, stop} once it has
// printed its address.
export async function startServer({ isolated, directory = site, port = null }) {
  if (!existsSync(path.join(directory, 'index.html'))) {
    throw new Error(`${directory}/index.html is missing: build the site first`);
  }
  port ??= await freePort();
  const args = [path.join(root, 'scripts/serve-web.py'), directory, String(port)];
  if (!isolated) args.push('--no-isolation');
  const child = spawn('python3', args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`serve-web.py printed no address: ${err}`)),
                             10000);
    child.stdout.on('data', (d) => {
      out += d;
      const newline = out.indexOf('\n');
      if (newline >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, newline).trim());
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`serve-web.py ended (status ${code}): ${err}`));
    });
  });
  child.stdout.resume();
  // The first line is the address; a bare host:port is taken as http.
  const match = address.match(/https?:\/\/\S+/);
  const url = (match ? match[0] : `http://127.0.0.1:${port}/`).replace(/\/?$/, '/');
  return {
    url,
    port,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve(); // stopped before
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
}

// Debian's chromium (or $CHROMIUM), headless, without the network chatter of a first run.
function chromiumOptions() {
  const executablePath = process.env.CHROMIUM ||
    (process.env.PATH || '').split(':').map((d) => path.join(d, 'chromium')).find(existsSync);
  if (!executablePath) throw new Error('chromium is not on PATH (bash scripts/setup.sh --test)');
  return {
    executablePath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  };
}

export function launchChromium() {
  return chromium.launch(chromiumOptions());
}

// A browser with a profile of its own in `directory`, kept on disk as a visitor's is (its caches
// too, which a context of launchChromium's keeps in memory only): a browser context to open pages in.
export function launchChromiumProfile(directory, contextOptions = {}) {
  return chromium.launchPersistentContext(directory, { ...chromiumOptions(), ...contextOptions });
}

// Opens the page (with these keys as its #keys= link, if any) in a page of its own, collecting
// its console errors and uncaught exceptions into `errors`; resolves once the program runs.
export async function openPage(context, url, { keys = '', errors = [] } = {}) {
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  await page.goto(url + (keys ? keysLink(keys) : ''));
  await page.waitForFunction(() => window.mandexPage, null, { polling: 10 });
  await page.evaluate(() => window.mandexPage.started);
  return page;
}

// Resolves when the program waits for a key with none queued.
export function idle(page) {
  return page.evaluate(() => window.mandexPage.idle());
}

// Types key bytes and waits until they are all acted on.
export async function typeKeys(page, keys) {
  await page.evaluate((k) => window.mandexPage.type(k), keys);
  await idle(page);
}

// The framebuffer's colour indices, or null out of graphics mode. They cross from the page as
// a string of one char an index, much smaller and quicker than an array of numbers.
export async function screen(page) {
  const shown = await page.evaluate(() => {
    const s = window.mandexPage.screen();
    if (!s) return null;
    const parts = [];
    for (let at = 0; at < s.pixels.length; at += 8192) {
      parts.push(String.fromCharCode.apply(null, Array.from(s.pixels.slice(at, at + 8192))));
    }
    return { width: s.width, height: s.height, pixels: parts.join('') };
  });
  if (!shown) return null;
  const pixels = new Uint16Array(shown.pixels.length);
  for (let i = 0; i < pixels.length; ++i) pixels[i] = shown.pixels.charCodeAt(i);
  return { width: shown.width, height: shown.height, pixels };
}

// Resolves to the exit status once the program has ended; fails after 5 s without an end.
export async function exitStatus(page) {
  try {
    await page.waitForFunction(() => window.mandexPage.exitStatus !== null, null,
                               { polling: 10, timeout: 5000 });
  } catch {
    const status = await page.evaluate(() => document.querySelector('#status')?.textContent);
    throw new Error(`the program did not end within 5 s (exitStatus null; #status "${status}")`);
  }
  return page.evaluate(() => window.mandexPage.exitStatus);
}

// Clicks on-screen keys by name (button[data-key=name]) with the mouse at their centres: the
// pointer events a user's clicks make, without waiting for the page to be still between clicks.
export async function clickKeys(page, names) {
  const centres = new Map();
  for (const name of new Set(names)) {
    const box = await page.locator(`button[data-key="${name}"]`).boundingBox();
    if (!box) throw new Error(`no on-screen key "${name}" is shown`);
    centres.set(name, [box.x + box.width / 2, box.y + box.height / 2]);
  }
  for (const name of names) await page.mouse.click(...centres.get(name));
}

// Keys that walk the program's cursor from one screen pixel to another, ten-pixel keys first,
// then arrows (for points well inside the screen, where every ten-pixel key is carried out).
export function walkKeys([x0, y0], [x1, y1]) {
  const axis = (d, back, on, arrowBack, arrowOn) =>
    (d < 0 ? back : on).repeat(Math.floor(Math.abs(d) / 10)) +
    (d < 0 ? arrowBack : arrowOn).repeat(Math.abs(d) % 10);
  return axis(x1 - x0, '4', '6', key.left, key.right) + axis(y1 - y0, '8', '2', key.up, key.down);
}

// The bytes typed into the page so far, one char a byte (its Copy link's source).
export function typedBytes(page) {
  return page.evaluate(() => window.mandexPage.typed());
}

// Playwright's names for the keys that type these bytes on a keyboard.
export function keyNames(bytes) {
  const names = { '\r': 'Enter', ' ': 'Space', '\x1b': 'Escape', [key.up]: 'ArrowUp',
                  [key.down]: 'ArrowDown', [key.left]: 'ArrowLeft', [key.right]: 'ArrowRight' };
  const out = [];
  for (let i = 0; i < bytes.length; ++i) {
    const pair = bytes.slice(i, i + 2);
    if (pair in names) {
      out.push(names[pair]);
      ++i;
    } else {
      out.push(names[bytes[i]] ?? bytes[i]);
    }
  }
  return out;
}

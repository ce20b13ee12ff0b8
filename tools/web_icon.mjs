// Makes the site's icon with the page's own program under node: mandex-plain.js draws the start
// view on a small screen, and the picture, in the canvas's colours, is centred on a transparent
// square, as the desktop's icon is. Used by the web build: node web_icon.mjs mandex-plain.js icon.png
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [programPath, iconPath] = process.argv.slice(2);
if (!programPath || !iconPath) {
  console.error('usage: node web_icon.mjs mandex-plain.js icon.png');
  process.exit(2);
}
const width = 256, height = 192;

// A PNG of 8-bit RGBA pixels, unfiltered.
function png(w, h, rgba) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (name, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(name, 4, 'latin1');
    body.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + body.length)), 8 + body.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header[8] = 8; // bits a sample
  header[9] = 6; // RGBA
  const raw = Buffer.alloc(h * (w * 4 + 1));
  for (let y = 0; y < h; ++y) {
    Buffer.from(rgba.buffer, rgba.byteOffset + y * w * 4, w * 4).copy(raw, y * (w * 4 + 1) + 1);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                        chunk('IDAT', zlib.deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const side = Math.max(width, height), left = (side - width) / 2, top = (side - height) / 2;
const icon = new Uint8Array(side * side * 4); // transparent
let program = null;
const page = {
  // The screen's uploads (the rectangle that changed, as RGBA row after row), into the icon.
  openScreen() {},
  showRect(rectRgba, x, y, w, h) {
    for (let row = 0; row < h; ++row) {
      const from = rectRgba + row * w * 4;
      icon.set(program.HEAPU8.subarray(from, from + w * 4), ((top + y + row) * side + left + x) * 4);
    }
  },
  closeScreen() {},
  nextTurn() { return Promise.resolve(); },
  keyOrTime() { return Promise.resolve(); },
  keyQueued() {},
  // The program waits for its first key: the start view is drawn and uploaded.
  keyArrival() {
    writeFileSync(iconPath, png(side, side, icon));
    process.exit(0);
  },
};

const createMandex = createRequire(import.meta.url)(path.resolve(programPath));
program = await createMandex({
  mandexPage: page,
  preRun: [(module) => {
    module.FS.writeFile('/1024x768.drv', `surface canvas\nwidth ${width}\nheight ${height}\ncolours 256\n`);
  }],
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
});
program.callMain([]);

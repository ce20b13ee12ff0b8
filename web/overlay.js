// The overlay and the loupe: what the page draws over the picture and beside it while the program
// waits at its cursor. Both are the page's alone: the program's screen, Save, Print Screen and
// links never see them.
import { el, run } from './state.js';
import { tellAgain } from './status.js';
import { saySelection, sayView } from './numbers.js';

// The loupe: the pixels around the blinking cursor, magnified, from the canvas's own pixels,
// so that a one-pixel cursor shows even where the picture is shown smaller than its pixels
// (sharp scaling then drops whole rows and columns).
const loupeContext = el.loupe.getContext('2d', { alpha: false });
const loupeCells = Number(el.loupe.dataset.cells), loupeCell = el.loupe.width / loupeCells;
const loupeHalf = (loupeCells - 1) / 2;
export function clearLoupe() {
    loupeContext.fillStyle = '#111';
    loupeContext.fillRect(0, 0, el.loupe.width, el.loupe.height);
}
export function showLoupe(x, y) {
    const canvas = el.canvas;
    clearLoupe();
    const x0 = Math.max(0, x - loupeHalf), y0 = Math.max(0, y - loupeHalf);
    const x1 = Math.min(canvas.width, x + loupeHalf + 1), y1 = Math.min(canvas.height, y + loupeHalf + 1);
    loupeContext.imageSmoothingEnabled = false;
    loupeContext.drawImage(canvas, x0, y0, x1 - x0, y1 - y0,
                           (x0 - x + loupeHalf) * loupeCell, (y0 - y + loupeHalf) * loupeCell,
                           (x1 - x0) * loupeCell, (y1 - y0) * loupeCell);
    // A frame around the cursor's cell, black and white on its neighbours' edges, to find it
    // at a glance on any colours.
    const at = loupeHalf * loupeCell;
    loupeContext.lineWidth = 2;
    loupeContext.strokeStyle = '#000';
    loupeContext.strokeRect(at - 3, at - 3, loupeCell + 6, loupeCell + 6);
    loupeContext.strokeStyle = '#fff';
    loupeContext.strokeRect(at - 1, at - 1, loupeCell + 2, loupeCell + 2);
}

// The overlay, drawn in the display's own pixels over the picture while the program waits at
// a cursor: a ring around the cursor, large enough to see beside a fingertip, and while the
// second corner is chosen the selection's outline from the first corner to the cursor, with,
// faint and dashed, the rectangle of the screen's shape around it that the zoom stretches it to.
const overlayContext = el.overlay.getContext('2d');
let overlayDrawn = false; // something is drawn on it
export function clearOverlay() {
    if (!overlayDrawn) return;
    overlayContext.clearRect(0, 0, el.overlay.width, el.overlay.height);
    overlayDrawn = false;
}
// A white line between black ones, to be seen on any colours.
function strokeTwice(path, scale) {
    overlayContext.lineWidth = 3 * scale;
    overlayContext.strokeStyle = '#000';
    overlayContext.stroke(path);
    overlayContext.lineWidth = 1.25 * scale;
    overlayContext.strokeStyle = '#fff';
    overlayContext.stroke(path);
}
// The selection from the anchor (the first corner) to the cursor, and the screen-shaped
// rectangle around it; sx, sy: display pixels a screen pixel.
function drawSelection(x, y, anchorX, anchorY, sx, sy, ratio) {
    const canvas = el.canvas;
    const x0 = Math.min(anchorX, x), y0 = Math.min(anchorY, y);
    const x1 = Math.max(anchorX, x) + 1, y1 = Math.max(anchorY, y) + 1;
    let w = x1 - x0, h = y1 - y0;
    const shape = canvas.width / canvas.height;
    if (w < h * shape) w = h * shape;
    else h = w / shape;
    const mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    overlayContext.setLineDash([4 * ratio, 4 * ratio]);
    overlayContext.lineWidth = ratio;
    overlayContext.strokeStyle = 'rgba(255, 255, 255, 0.5)';
    overlayContext.strokeRect((mx - w / 2) * sx, (my - h / 2) * sy, w * sx, h * sy);
    overlayContext.setLineDash([]);
    sayStretch(x1 - x0, y1 - y0, (mx - w / 2) * sx, (my - h / 2) * sy, ratio);
    // Just outside the corners' pixels, which blink in the program's own colours.
    const out = 2 * ratio, edges = new Path2D();
    edges.rect(x0 * sx - out, y0 * sy - out, (x1 - x0) * sx + 2 * out, (y1 - y0) * sy + 2 * out);
    strokeTwice(edges, ratio);
}
// How much the zoom stretches a selection of w x h screen pixels to the screen's shape, written
// by the dashed rectangle's corner (left, top in display pixels) where it is more than a half again.
function sayStretch(w, h, left, top, ratio) {
    const r = w / h / (el.canvas.width / el.canvas.height), by = r >= 1 ? r : 1 / r;
    if (by < 1.5) return;
    const text = `stretched ${by < 10 ? by.toFixed(1) : Math.round(by)}\u00d7 ${r > 1 ? 'taller' : 'wider'}`;
    overlayContext.font = `${13 * ratio}px system-ui, sans-serif`;
    const width = overlayContext.measureText(text).width + 8 * ratio, height = 18 * ratio;
    const x = Math.min(Math.max(0, left), el.overlay.width - width);
    const y = Math.min(Math.max(0, top), el.overlay.height - height);
    overlayContext.fillStyle = 'rgba(0, 0, 0, 0.7)';
    overlayContext.fillRect(x, y, width, height);
    overlayContext.fillStyle = '#fff';
    overlayContext.textBaseline = 'middle';
    overlayContext.fillText(text, x + 4 * ratio, y + height / 2);
}

export function showOverlay(x, y, anchorX, anchorY) {
    const { canvas, overlay } = el;
    const box = canvas.getBoundingClientRect(), ratio = devicePixelRatio || 1;
    const width = Math.round(box.width * ratio), height = Math.round(box.height * ratio);
    if (overlay.width !== width || overlay.height !== height) {
        overlay.width = width;
        overlay.height = height;
    } else {
        overlayContext.clearRect(0, 0, width, height);
    }
    overlayDrawn = true;
    const sx = width / canvas.width, sy = height / canvas.height;
    if (anchorX >= 0) drawSelection(x, y, anchorX, anchorY, sx, sy, ratio);
    const cx = (x + 0.5) * sx, cy = (y + 0.5) * sy;
    const radius = (matchMedia('(pointer: coarse)').matches ? 30 : 14) * ratio;
    const ring = new Path2D();
    ring.arc(cx, cy, radius, 0, 2 * Math.PI);
    for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
        ring.moveTo(cx + dx * (radius - 5 * ratio), cy + dy * (radius - 5 * ratio));
        ring.lineTo(cx + dx * (radius + 6 * ratio), cy + dy * (radius + 6 * ratio));
    }
    strokeTwice(ring, ratio);
}

export function clearAll() {
    clearLoupe();
    clearOverlay();
}

// The pointer's own cursor (and the first corner), shown in place of the program's while a
// touch lasts or the mouse moves between two clicks: nothing of it is typed yet.
let preview = null; // {x, y, anchorX, anchorY}
export function showPreview(x, y, anchorX, anchorY) {
    preview = { x, y, anchorX, anchorY };
    showCursor(x, y, anchorX, anchorY);
}
export function clearPreview() {
    if (!preview) return;
    preview = null;
    clearAll();
    tellAgain();
    if (run.state !== 'corner2') sayView();
}
export function previewShown() { return preview; }

// The cursor at (x, y) over the picture and in the loupe, with the selection from the anchor.
export function showCursor(x, y, anchorX, anchorY) {
    saySelection(x, y, anchorX, anchorY);
    showLoupe(x, y);
    showOverlay(x, y, anchorX, anchorY);
}

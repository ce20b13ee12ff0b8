// Save picture: the screen as the same palette PNG as GRAPHDUMP's, named by the time it was taken
// (after the end, the last picture).
import { el, inBuffer, onScreen, page, run } from './state.js';

export function save() {
    const path = '/tmp/screen.png';
    let bytes = null;
    if (onScreen() && run.program._mandex_save_screen(inBuffer(path))) bytes = run.program.FS.readFile(path);
    else if (page.exitStatus !== null && run.closed) bytes = run.closed.picture; // the last picture
    if (!bytes) return;
    const t = new Date(), two = n => String(n).padStart(2, '0');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    link.download = `mandex-${t.getFullYear()}${two(t.getMonth() + 1)}${two(t.getDate())}-` +
                    `${two(t.getHours())}${two(t.getMinutes())}${two(t.getSeconds())}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

export function listenToSave() {
    el.saveButton.addEventListener('click', save);
}

// The keys: the keyboard's, and the pad of the program's keys on the page, which repeat while held.
import { press, run } from './state.js';
import { save } from './save.js';
import { clearPreview } from './overlay.js';

// The browser's own keys, never typed into the program: Tab and Shift+Tab move the focus,
// the function keys (F5 reloads, F11 goes full screen, ...) and, through the key map, every
// press with Ctrl, Alt or Meta are the browser's shortcuts.
function browsersKey(event) {
    return event.key === 'Tab' || /^F\d{1,2}$/.test(event.key) || event.key === 'PrintScreen';
}

export function listenToKeyboard() {
    addEventListener('keydown', event => {
        if (browsersKey(event)) return;
        // Enter and Space on a focused button press that button, as anywhere on the web.
        if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' '))
            return;
        // Esc on a focused control leaves it, as a dialog's Esc does: it never ends the program
        // from there (Tab, Enter, Enter, Esc would).
        if (event.key === 'Escape' && document.activeElement && document.activeElement !== document.body) {
            document.activeElement.blur();
            event.preventDefault();
            return;
        }
        clearPreview(); // the program's cursor again, which the key moves
        if (press(event.key, event.shiftKey, event.ctrlKey, event.altKey || event.metaKey))
            event.preventDefault(); // Space and the arrows must not scroll the page
    });
    // Print Screen, where the browser passes it on: as in the window, the page's key, not the program's.
    addEventListener('keyup', event => {
        if (event.key === 'PrintScreen') save();
    });
}

// The on-screen keys repeat while held, as the keyboard's do (the PC's typematic delay, then
// twenty a second), and only when the program has read the last one, so that a held key never
// runs ahead of a slow picture.
const onScreenKeys = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight',
                       space: ' ', enter: 'Enter', minus: '-', star: '*', esc: 'Escape' };
const repeatDelayMs = 500, repeatEveryMs = 50;
let held = null; // the on-screen key held down: {button, timer}
function release() {
    if (!held) return;
    clearTimeout(held.timer);
    held.button.classList.remove('held');
    held = null;
}
function holdKey(button, key) {
    release();
    press(key);
    held = { button, timer: 0 };
    button.classList.add('held');
    const again = () => {
        if (run.program && run.program._mandex_keys_waiting() === 0) press(key);
        held.timer = setTimeout(again, repeatEveryMs);
    };
    held.timer = setTimeout(again, repeatDelayMs);
}

export function listenToPad() {
    for (const button of document.querySelectorAll('#keys button')) {
        const key = onScreenKeys[button.dataset.key] || button.dataset.key;
        button.addEventListener('pointerdown', event => {
            if (!event.isPrimary || event.button !== 0) return;
            event.preventDefault(); // no focus, no double-tap zoom
            holdKey(button, key);
        });
        for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, release);
        button.addEventListener('contextmenu', event => event.preventDefault()); // a long press
        // From the keyboard (Enter or Space on the focused key) a click without a pointer.
        button.addEventListener('click', event => { if (event.detail === 0) press(key); });
    }
    addEventListener('blur', release);
}


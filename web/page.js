// The page around mandex: loads the program (its render workers as threads where the page is
// cross-origin isolated, on one thread otherwise), shows its screen in the canvas and what it
// prints in a text screen, gives it the page's keys and pointer, magnifies its cursor, says what
// it waits for, and says when it has ended. The program calls the hooks of `mandexPage` (from the
// kit's canvas surface and the page's platform, src/display/canvas/ and src/display/platform/web/);
// the tests use them too.
'use strict';
(() => {
    const isolated = self.crossOriginIsolated === true;
    const canvas = document.getElementById('screen');
    const textScreen = document.getElementById('text');
    const status = document.getElementById('status');
    const note = document.getElementById('note');
    const loupe = document.getElementById('loupe');
    const keyPad = document.getElementById('keys');
    const magnifier = document.getElementById('magnifier');
    const help = document.getElementById('help');
    const saveButton = document.getElementById('save');
    const copyButton = document.getElementById('copy-link');
    const restart = document.getElementById('restart');
    const replay = document.getElementById('replay');
    let program = null;     // the running program (emscripten's module)
    let context = null;     // the canvas's 2D context
    let image = null;       // the screen as the canvas has it, RGBA
    let keyArrived = null;  // resolves the program's wait for a key
    let blinking = false;   // that wait is the blinking cursor's, which a pointer also ends
    let idleWaiters = [];   // the tests' waits for the program to wait for a key
    let waiting = false;    // the program waits for a key, and none is queued
    let lastKey = 0;        // when the last key was typed (performance.now())
    let shownSinceKey = false; // the screen was uploaded since the last key was typed
    const linkKeys = keysOfLink(location.hash); // the keys of the #keys= link opened, if any
    const historySize = @MANDEX_HISTORY_SIZE@; // the program's, written in by the build

    // ---- What the program waits for, in plain words beside its own screen.

    const drawingOn = isolated ? `on ${navigator.hardwareConcurrency} threads`
                               : 'on one thread (the page is not cross-origin isolated)';
    const said = {
        drawing: `Drawing ${drawingOn}\u2026`,
        ready: 'Waiting for a key: tap the picture or press a key to zoom; \u2212 goes back a view, ' +
               '* to the start view, Esc ends.',
        corner1: 'Choosing the first corner: tap it, or move the blinking cursor (arrows, ' +
                 '8 2 4 6) and press Space.',
        corner2: 'Choosing the second corner: tap it, or move the cursor and press Space; then ' +
                 'the zoom is drawn.',
        refusing: `Waiting for a key: the history is full (${historySize} views), so any key ` +
                  'but Esc says so and ends mandex; Esc ends it.',
        full: `Waiting for a key: the history is full (${historySize} views), so any key ends ` +
              'mandex.',
        text: 'Waiting for a key.',
    };
    let state = '';  // the key of `said` shown in #status
    function tell(what) {
        if (what === state) return;
        state = what;
        status.textContent = said[what];
    }

    // ---- The program's hooks.

    // The browser's turn, and straight back: a message to ourselves, without setTimeout's delay.
    const turns = [];
    const channel = new MessageChannel();
    channel.port1.onmessage = () => turns.shift()();

    const page = {
        started: null,
        exitStatus: null,
        threads: isolated ? navigator.hardwareConcurrency : 1,
        timings: { opened: performance.now(), firstPicture: null },
        pictureMs: null,

        nextTurn() {
            // Once a frame while a picture is drawn (and now and then while a cursor blinks).
            if (program && program._mandex_cursor_x() < 0) tell('drawing');
            return new Promise(resolve => {
                turns.push(resolve);
                channel.port2.postMessage(0);
            });
        },
        keyArrival() {
            const now = performance.now();
            if (page.timings.firstPicture === null) {
                page.timings.firstPicture = now;
                keepSite();
            }
            page.pictureMs = now - lastKey;
            waiting = true;
            blinking = false;
            clearLoupe();
            // A key read with nothing drawn since, away from a cursor, is the refusal of a 33rd
            // zoom: the program reads its key with the picture still up.
            tell(!textScreen.hidden ? (/Too many zooms!/.test(textScreen.textContent) ? 'full' : 'text')
                                    : shownSinceKey ? 'ready' : 'refusing');
            for (const resolve of idleWaiters.splice(0)) resolve();
            return new Promise(resolve => { keyArrived = resolve; });
        },
        keyOrTime(ms) {
            // The blinking cursor's wait: a key, a pointer's move, or the time for its next colour.
            const x = program._mandex_cursor_x(), y = program._mandex_cursor_y();
            if (x >= 0) {
                showLoupe(x, y);
                tell(program._mandex_cursor_corner() === 1 ? 'corner1' : 'corner2');
            }
            blinking = true;
            return new Promise(resolve => {
                const timer = setTimeout(() => {
                    keyArrived = null;
                    blinking = false;
                    resolve();
                }, ms);
                keyArrived = () => {
                    clearTimeout(timer);
                    blinking = false;
                    resolve();
                };
            });
        },
        keyQueued() {
            lastKey = performance.now();
            waiting = false;
            shownSinceKey = false;
            if (keyArrived) {
                const resolve = keyArrived;
                keyArrived = null;
                resolve();
            }
        },
        pointerArrived() {
            if (blinking && keyArrived) page.keyQueued();
        },
        openScreen(width, height) {
            canvas.width = width;
            canvas.height = height;
            context = canvas.getContext('2d', { alpha: false });
            image = new ImageData(width, height);
            textScreen.hidden = true;
            canvas.hidden = false;
            saveButton.hidden = magnifier.hidden = false;
        },
        showRect(screenRgba, x, y, w, h) {
            // The rectangle copied into the page's own image (the program's memory may be shared
            // with its threads, which ImageData refuses), a row at a time or whole rows in one
            // piece; then the canvas is given the rectangle alone.
            const width = image.width, data = image.data;
            const screen = new Uint8ClampedArray(program.HEAPU8.buffer, screenRgba, width * image.height * 4);
            if (w === width) {
                data.set(screen.subarray(y * width * 4, (y + h) * width * 4), y * width * 4);
            } else {
                for (let at = (y * width + x) * 4, end = (y + h) * width * 4; at < end; at += width * 4)
                    data.set(screen.subarray(at, at + w * 4), at);
            }
            context.putImageData(image, 0, 0, x, y, w, h);
            shownSinceKey = true;
        },
        closeScreen() {
            // A text screen: nothing to save, no cursor.
            canvas.hidden = true;
            textScreen.hidden = false;
            saveButton.hidden = magnifier.hidden = true;
        },

        // For the tests and the benchmark.
        idle() {
            return waiting ? Promise.resolve() : new Promise(resolve => idleWaiters.push(resolve));
        },
        type(bytes) {
            // As a visitor types them: the rest of a link still waiting is dropped first.
            for (const ch of bytes) program._mandex_type(ch.charCodeAt(0) & 0xff, 0);
        },
        screen() {
            const at = program._mandex_screen();
            if (!at) return null;
            const width = program._mandex_screen_width(), height = program._mandex_screen_height();
            return { width, height, pixels: Array.from(new Uint16Array(program.HEAPU8.buffer, at, width * height)) };
        },
        text() { return textScreen.textContent; },
        typed() { return typedBytes(); },
        cursor() {
            const x = program._mandex_cursor_x();
            return x < 0 ? null : [x, program._mandex_cursor_y()];
        },
    };
    window.mandexPage = page;

    // A string handed to the program in its buffer (the exports are called directly: emscripten's
    // ccall, while the program waits for the page, gives a promise of the program's end instead).
    function inBuffer(text) {
        const at = program._mandex_string_buffer();
        program.stringToUTF8(text, at, 64);
        return at;
    }

    // Whether the program runs and shows its screen (not ended, not in text mode).
    function onScreen() {
        return program !== null && page.exitStatus === null && !canvas.hidden;
    }

    // The program ends by exit(), which emscripten carries out by throwing its ExitStatus; after a
    // key read has resumed the program, nothing above it catches that: it is the end, not an error.
    addEventListener('unhandledrejection', event => {
        if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
    });
    addEventListener('error', event => {
        if (event.error && event.error.name === 'ExitStatus') event.preventDefault();
    });

    // ---- The keys.

    // A key press, from the keyboard or an on-screen key; whether the program took it.
    function press(key, shift = false, ctrl = false, alt = false) {
        if (!program || page.exitStatus !== null) return false;
        return program._mandex_press(inBuffer(key), shift, ctrl, alt) !== 0;
    }

    // The browser's own keys, never typed into the program: Tab and Shift+Tab move the focus,
    // the function keys (F5 reloads, F11 goes full screen, ...) and, through the key map, every
    // press with Ctrl, Alt or Meta are the browser's shortcuts.
    function browsersKey(event) {
        return event.key === 'Tab' || /^F\d{1,2}$/.test(event.key) || event.key === 'PrintScreen';
    }

    addEventListener('keydown', event => {
        if (browsersKey(event)) return;
        // Enter and Space on a focused button press that button, as anywhere on the web.
        if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' '))
            return;
        if (press(event.key, event.shiftKey, event.ctrlKey, event.altKey || event.metaKey))
            event.preventDefault(); // Space and the arrows must not scroll the page
    });
    // Print Screen, where the browser passes it on: as in the window, the page's key, not the program's.
    addEventListener('keyup', event => {
        if (event.key === 'PrintScreen') save();
    });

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
    for (const button of document.querySelectorAll('#keys button')) {
        const key = onScreenKeys[button.dataset.key] || button.dataset.key;
        button.addEventListener('pointerdown', event => {
            if (!event.isPrimary || event.button !== 0) return;
            event.preventDefault(); // no focus, no double-tap zoom
            release();
            press(key);
            held = { button, timer: 0 };
            button.classList.add('held');
            const again = () => {
                if (program && program._mandex_keys_waiting() === 0) press(key);
                held.timer = setTimeout(again, repeatEveryMs);
            };
            held.timer = setTimeout(again, repeatDelayMs);
        });
        for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, release);
        button.addEventListener('contextmenu', event => event.preventDefault()); // a long press
        // From the keyboard (Enter or Space on the focused key) a click without a pointer.
        button.addEventListener('click', event => { if (event.detail === 0) press(key); });
    }
    addEventListener('blur', release);

    // ---- The pointer: a finger, a mouse or a pen on the picture chooses the corners.

    // The kit walks the program's cursor to the pointer by the program's own keys (src/display/
    // pointer.h); the page gives it screen pixels, from where the canvas stands on the page.
    let pointerId = null;                            // the press being followed
    const slopCss = { mouse: 3, pen: 5, touch: 10 }; // how far a tap may wander, in CSS pixels
    function sendPointer(kind, event) {
        const box = canvas.getBoundingClientRect();
        const x = Math.floor((event.clientX - box.left) * canvas.width / box.width);
        const y = Math.floor((event.clientY - box.top) * canvas.height / box.height);
        const slop = Math.max(1, Math.round((slopCss[event.pointerType] ?? 3) * canvas.width / box.width));
        program._mandex_pointer(kind, x, y, slop);
    }
    canvas.addEventListener('pointerdown', event => {
        if (!onScreen() || pointerId !== null || !event.isPrimary || event.button !== 0) return;
        event.preventDefault();
        pointerId = event.pointerId;
        canvas.setPointerCapture(pointerId); // the moves and the release off the picture too
        sendPointer(0, event);
    });
    canvas.addEventListener('pointermove', event => {
        if (event.pointerId === pointerId && onScreen()) sendPointer(1, event);
    });
    canvas.addEventListener('pointerup', event => {
        if (event.pointerId !== pointerId) return;
        pointerId = null;
        if (onScreen()) sendPointer(2, event);
    });
    // A press the browser takes back fixes nothing; the cursor stays where it was walked to.
    canvas.addEventListener('pointercancel', event => {
        if (event.pointerId === pointerId) pointerId = null;
    });

    // The loupe: the pixels around the blinking cursor, magnified, from the canvas's own pixels,
    // so that a one-pixel cursor shows even where the picture is shown smaller than its pixels
    // (sharp scaling then drops whole rows and columns). It is the page's, never the screen's:
    // Save and Print Screen see none of it.
    const loupeContext = loupe.getContext('2d', { alpha: false });
    const loupeCells = Number(loupe.dataset.cells), loupeCell = loupe.width / loupeCells;
    const loupeHalf = (loupeCells - 1) / 2;
    function clearLoupe() {
        loupeContext.fillStyle = '#111';
        loupeContext.fillRect(0, 0, loupe.width, loupe.height);
    }
    function showLoupe(x, y) {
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
    clearLoupe();

    // ---- The controls.

    // The screen as the same palette PNG as GRAPHDUMP's, named by the time it was taken.
    function save() {
        const path = '/tmp/screen.png';
        if (!program || !program._mandex_save_screen(inBuffer(path))) return;
        const bytes = program.FS.readFile(path);
        const t = new Date(), two = n => String(n).padStart(2, '0');
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
        link.download = `mandex-${t.getFullYear()}${two(t.getMonth() + 1)}${two(t.getDate())}-` +
                        `${two(t.getHours())}${two(t.getMinutes())}${two(t.getSeconds())}.png`;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }
    saveButton.addEventListener('click', save);

    // #keys=…: the key bytes, each %XX or itself (a letter, a digit or one of -._~*).
    function keysOfLink(hash) {
        if (!hash.startsWith('#keys=')) return '';
        const s = hash.slice(6);
        let bytes = '';
        for (let i = 0; i < s.length; ++i) {
            if (s[i] === '%' && /^[0-9a-fA-F]{2}$/.test(s.slice(i + 1, i + 3))) {
                bytes += String.fromCharCode(parseInt(s.slice(i + 1, i + 3), 16));
                i += 2;
            } else {
                bytes += String.fromCharCode(s.charCodeAt(i) & 0xff);
            }
        }
        return bytes;
    }
    function linkOfKeys(bytes) {
        let hash = '#keys=';
        for (const ch of bytes)
            hash += /[A-Za-z0-9\-._~*]/.test(ch) ? ch
                                                  : '%' + ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0');
        return location.href.split('#')[0] + hash;
    }
    // Every byte typed so far, one char a byte: read from the program's memory as bytes (an
    // extended key's 0 and bytes of 128 and more included), not as a C or UTF-8 string.
    function typedBytes() {
        const bytes = new Uint8Array(program.HEAPU8.buffer, program._mandex_typed(), program._mandex_typed_length());
        let s = '';
        for (const b of bytes) s += String.fromCharCode(b);
        return s;
    }
    let noteTimer = 0;
    function showNote(text) {
        note.textContent = text;
        clearTimeout(noteTimer);
        noteTimer = setTimeout(() => { note.textContent = ''; }, 5000);
    }
    copyButton.addEventListener('click', async () => {
        if (!program) return;
        const link = linkOfKeys(typedBytes());
        history.replaceState(null, '', link);
        try {
            await navigator.clipboard.writeText(link);
            showNote('The link to this view is copied.');
        } catch {
            showNote('The link to this view is in the address bar.');
        }
    });
    // Start again at the start view, the link left behind; or type the link's keys again.
    restart.addEventListener('click', () => {
        history.replaceState(null, '', location.href.split('#')[0]);
        location.reload();
    });
    replay.addEventListener('click', () => location.reload());

    // A button clicked with the mouse or a finger gives the focus back, so that the next Enter or
    // Space is the program's again; one pressed from the keyboard keeps it.
    for (const button of document.querySelectorAll('#bar button'))
        button.addEventListener('click', event => { if (event.detail > 0) button.blur(); });

    function ended(code) {
        page.exitStatus = code;
        canvas.hidden = true;
        textScreen.hidden = false;
        keyPad.hidden = magnifier.hidden = saveButton.hidden = copyButton.hidden = help.hidden = true;
        state = 'ended';
        status.textContent = `mandex has ended with exit status ${code}. Start again opens the start view` +
                             (linkKeys ? '; Replay the link types the link\u2019s keys again.' : '.');
        restart.hidden = false;
        replay.hidden = !linkKeys;
        restart.focus();
    }

    // ---- The start.

    // The site's service worker (sw.js), registered once the first picture is drawn, so that its
    // downloads wait for the program's: it keeps the site for offline use and makes the page
    // cross-origin isolated where the host does not. When it first takes control of a page that
    // is not isolated, or a new version of the site takes over, the page loads again, isolated or
    // new, unless a key has been typed there. Where a browser refuses it, the page stays as it is.
    function keepSite() {
        if (!navigator.serviceWorker) return;
        const controlled = navigator.serviceWorker.controller !== null;
        navigator.serviceWorker.addEventListener('controllerchange', () => {
            const typed = program ? program._mandex_typed_length() : 0;
            if ((controlled || !isolated) && typed <= keysOfLink(location.hash).length &&
                page.exitStatus === null)
                location.reload();
        });
        navigator.serviceWorker.register('sw.js').catch(() => {});
    }

    const script = document.createElement('script');
    script.src = isolated ? 'mandex.js' : 'mandex-plain.js';
    page.started = new Promise((resolve, reject) => {
        script.onerror = () => reject(new Error('cannot load ' + script.src));
        script.onload = () => {
            createMandex({
                mandexPage: page,
                preRun: [module => {
                    // What the program prints goes to the text screen, byte for byte.
                    let decoder = new TextDecoder('latin1');
                    module.FS.init(() => null, c => { textScreen.textContent += decoder.decode(new Uint8Array([c])); },
                                   c => console.warn(String.fromCharCode(c)));
                }],
                onExit: ended,
            }).then(module => {
                program = module;
                tell('drawing');
                // The link's keys, which a visitor's first key or press drops if still waiting.
                for (const ch of linkKeys) program._mandex_type(ch.charCodeAt(0), 1);
                resolve();
                program.callMain([]);
            }, reject);
        };
    });
    document.body.appendChild(script);
})();

// The page around mandex: loads the program (its render workers as threads where the page is
// cross-origin isolated, on one thread otherwise), shows its screen in the canvas and what it
// prints in a text screen, gives it the page's keys and pointer, outlines the selection over the
// picture and magnifies its cursor, says what it waits for, and says when it has ended, with a way
// back to where it was. The program calls the hooks of `mandexPage` (from the kit's canvas surface
// and the page's platform, src/display/canvas/ and src/display/platform/web/); the tests use them
// too.
'use strict';
(() => {
    const isolated = self.crossOriginIsolated === true;
    const canvas = document.getElementById('screen');
    const textScreen = document.getElementById('text');
    const status = document.getElementById('status');
    const note = document.getElementById('note');
    const overlay = document.getElementById('overlay');
    const loupe = document.getElementById('loupe');
    const keyPad = document.getElementById('pad');
    const magnifier = document.getElementById('magnifier');
    const help = document.getElementById('help');
    const saveButton = document.getElementById('save');
    const copyButton = document.getElementById('copy-link');
    const resume = document.getElementById('resume');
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
    let readyTyped = 0;     // how many bytes were typed when the program last waited at a picture
    let closed = null;      // at the screen's close: {typed, waiting, state, picture (PNG bytes)}
    const linkKeys = keysOfLink(location.hash); // the keys of the #keys= link opened, if any
    const historySize = @MANDEX_HISTORY_SIZE@; // the program's, written in by the build

    // ---- What the program waits for, in plain words beside its own screen.

    const drawingOn = isolated ? `on ${navigator.hardwareConcurrency} threads`
                               : 'on one thread (the page is not cross-origin isolated)';
    const said = {
        drawing: `Drawing ${drawingOn}\u2026`,
        ready: 'Waiting for a key: tap the picture or press a key to zoom; \u2212 goes back a view, ' +
               '* to the start view, Esc ends.',
        readyFull: `Waiting for a key. The history is full (${historySize} views): the next zoom ` +
                   'ends mandex, unless \u2212 goes back a view first (or * to the start view).',
        corner1: 'Choosing the first corner: tap it, or move the blinking cursor (arrows, ' +
                 '8 2 4 6) and press Space.',
        corner2: 'Choosing the second corner: tap it, or move the cursor and press Space; then ' +
                 'the zoom is drawn.',
        refusing: `The history is full (${historySize} views), so this zoom ends mandex: tap the ` +
                  'picture or press a key to go on (Esc ends it at once). Resume where I was ' +
                  'brings this picture back.',
        full: `Waiting for a key: the history is full (${historySize} views), so a tap or any key ` +
              'ends mandex.',
        text: 'Waiting for a key: tap or press one.',
    };
    let state = '';  // the key of `said` shown in #status
    function tell(what) {
        if (what === state) return;
        state = what;
        status.textContent = said[what];
        if (document.documentElement.scrollHeight > innerHeight) fitLayout();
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
            if (program && program._mandex_cursor_x() < 0) {
                tell('drawing');
                clearOverlay();
            }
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
            clearOverlay();
            // A key read with nothing drawn since, away from a cursor, is the refusal of a 33rd
            // zoom: the program reads its key with the picture still up.
            if (!textScreen.hidden) {
                tell(/Too many zooms!/.test(textScreen.textContent) ? 'full' : 'text');
            } else if (shownSinceKey) {
                readyTyped = program._mandex_typed_length();
                tell(program._mandex_views_stored() >= historySize ? 'readyFull' : 'ready');
            } else {
                tell('refusing');
            }
            for (const resolve of idleWaiters.splice(0)) resolve();
            return new Promise(resolve => { keyArrived = resolve; });
        },
        keyOrTime(ms) {
            // The blinking cursor's wait: a key, a pointer's move, or the time for its next colour.
            const x = program._mandex_cursor_x(), y = program._mandex_cursor_y();
            if (x >= 0) {
                showLoupe(x, y);
                showOverlay(x, y, program._mandex_anchor_x(), program._mandex_anchor_y());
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
            // Called while the screen is still there: its picture is kept for Save, and what was
            // typed for Resume and Copy link, should the program end now. Then a text screen.
            const path = '/tmp/closed.png';
            closed = { typed: typedBytes(), waiting: program._mandex_keys_waiting(), state,
                       picture: program._mandex_save_screen(inBuffer(path)) ? program.FS.readFile(path) : null };
            clearOverlay();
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
            const stride = program._mandex_screen_stride(), pixels = [];
            for (let y = 0; y < height; ++y)
                pixels.push(...new Uint16Array(program.HEAPU8.buffer, at + 2 * y * stride, width));
            return { width, height, pixels };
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
        // Esc on a focused control leaves it, as a dialog's Esc does: it never ends the program
        // from there (Tab, Enter, Enter, Esc would).
        if (event.key === 'Escape' && document.activeElement && document.activeElement !== document.body) {
            document.activeElement.blur();
            event.preventDefault();
            return;
        }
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
    function screenPoint(event) {
        const box = canvas.getBoundingClientRect();
        return { x: Math.floor((event.clientX - box.left) * canvas.width / box.width),
                 y: Math.floor((event.clientY - box.top) * canvas.height / box.height),
                 slop: Math.max(1, Math.round((slopCss[event.pointerType] ?? 3) * canvas.width / box.width)) };
    }
    function sendPointer(kind, at) { program._mandex_pointer(kind, at.x, at.y, at.slop); }

    // A pinch or a two-finger scroll is no selection: a finger's press waits a moment before it
    // reaches the program, and a second finger meanwhile cancels it with nothing typed; one that
    // comes later cancels what the first had not yet typed. Until all fingers are up, none counts.
    const secondFingerMs = 150;
    const fingers = new Map();  // touches down on the picture: where each is now
    let pinch = null;           // two fingers down: {spread (CSS pixels apart at first), done}
    let fingerWait = null;      // a touch's press not yet handed on: {at, moved, timer}
    let cancelled = false;      // a second finger cancelled the press
    function handOn() {
        if (!fingerWait) return;
        clearTimeout(fingerWait.timer);
        sendPointer(0, fingerWait.at);
        if (fingerWait.moved) sendPointer(1, fingerWait.moved);
        fingerWait = null;
    }
    function cancelPress() {
        if (fingerWait) {
            clearTimeout(fingerWait.timer);
            fingerWait = null;
        } else if (pointerId !== null && onScreen()) {
            program._mandex_pointer(3, 0, 0, 0);
        }
        pointerId = null;
    }
    canvas.addEventListener('pointerdown', event => {
        if (event.pointerType === 'touch') fingers.set(event.pointerId, [event.clientX, event.clientY]);
        if (!onScreen()) return;
        if (fingers.size > 1) {
            cancelPress();
            cancelled = true;
            if (fingers.size === 2) pinch = { spread: fingerSpread(), done: false };
            return;
        }
        if (cancelled || pointerId !== null || !event.isPrimary || event.button !== 0) return;
        event.preventDefault();
        pointerId = event.pointerId;
        canvas.setPointerCapture(pointerId); // the moves and the release off the picture too
        if (event.pointerType === 'touch')
            fingerWait = { at: screenPoint(event), moved: null, timer: setTimeout(handOn, secondFingerMs) };
        else
            sendPointer(0, screenPoint(event));
    });
    canvas.addEventListener('pointermove', event => {
        if (fingers.has(event.pointerId)) {
            fingers.set(event.pointerId, [event.clientX, event.clientY]);
            // Two fingers drawn together to a half of their spread: back a view, once.
            if (pinch && !pinch.done && fingers.size === 2 && fingerSpread() < pinch.spread / 2) {
                pinch.done = true;
                goBack();
            }
        }
        if (event.pointerId !== pointerId || !onScreen()) return;
        if (fingerWait) fingerWait.moved = screenPoint(event);
        else sendPointer(1, screenPoint(event));
    });
    function fingerUp(event) {
        fingers.delete(event.pointerId);
        if (fingers.size < 2) pinch = null;
        if (fingers.size === 0) cancelled = false;
    }
    function fingerSpread() {
        const [a, b] = fingers.values();
        return Math.hypot(a[0] - b[0], a[1] - b[1]);
    }

    // The familiar ways to zoom out, as the program's own key: a wheel turned towards the visitor
    // (or a touchpad's pinch, which the browser sends as a wheel) and two fingers pinched in type
    // '-', once a gesture, where the program waits at its picture with a view to go back to (with
    // none, '-' would start a selection).
    function goBack() {
        if ((state === 'ready' || state === 'readyFull') && program._mandex_views_stored() > 0) press('-');
    }
    const wheelGestureMs = 300;  // a wheel's gesture ends when it has been still this long
    let wheelTurned = 0;         // how far it has turned in this gesture (null: gone back already)
    let wheelTimer = 0;
    canvas.addEventListener('wheel', event => {
        if (!onScreen()) return;
        event.preventDefault();
        clearTimeout(wheelTimer);
        wheelTimer = setTimeout(() => { wheelTurned = 0; }, wheelGestureMs);
        if (wheelTurned === null) return;
        wheelTurned += event.deltaY;
        if (wheelTurned > 40) {
            wheelTurned = null;
            goBack();
        }
    }, { passive: false });
    canvas.addEventListener('pointerup', event => {
        fingerUp(event);
        if (event.pointerId !== pointerId) return;
        pointerId = null;
        if (!onScreen()) return;
        handOn();
        sendPointer(2, screenPoint(event));
    });
    // A press the browser takes back fixes nothing; the cursor stays where it was walked to.
    canvas.addEventListener('pointercancel', event => {
        fingerUp(event);
        if (event.pointerId === pointerId) cancelPress();
    });
    // Where the program waits for a key with its text up (a zoom refused, a driver not loaded), a
    // tap or a click there is that key.
    textScreen.addEventListener('pointerdown', event => {
        if (!program || page.exitStatus !== null || event.button !== 0) return;
        event.preventDefault();
        press('Enter');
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

    // The overlay, drawn in the display's own pixels over the picture while the program waits at
    // a cursor: a ring around the cursor, large enough to see beside a fingertip, and while the
    // second corner is chosen the selection's outline from the first corner to the cursor, with,
    // faint and dashed, the rectangle of the screen's shape around it that the zoom stretches it
    // to. Like the loupe it is the page's alone: the program's screen, Save and links never see it.
    const overlayContext = overlay.getContext('2d');
    let overlayDrawn = false;
    function clearOverlay() {
        if (!overlayDrawn) return;
        overlayContext.clearRect(0, 0, overlay.width, overlay.height);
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
    function showOverlay(x, y, anchorX, anchorY) {
        const box = canvas.getBoundingClientRect(), ratio = devicePixelRatio || 1;
        const width = Math.round(box.width * ratio), height = Math.round(box.height * ratio);
        if (overlay.width !== width || overlay.height !== height) {
            overlay.width = width;
            overlay.height = height;
        } else {
            overlayContext.clearRect(0, 0, width, height);
        }
        overlayDrawn = true;
        const sx = width / canvas.width, sy = height / canvas.height; // display pixels a screen pixel
        if (anchorX >= 0) {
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
            // Just outside the corners' pixels, which blink in the program's own colours.
            const out = 2 * ratio, edges = new Path2D();
            edges.rect(x0 * sx - out, y0 * sy - out, (x1 - x0) * sx + 2 * out, (y1 - y0) * sy + 2 * out);
            strokeTwice(edges, ratio);
        }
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

    // ---- The controls.

    // The screen as the same palette PNG as GRAPHDUMP's, named by the time it was taken.
    function save() {
        const path = '/tmp/screen.png';
        let bytes = null;
        if (onScreen() && program._mandex_save_screen(inBuffer(path))) bytes = program.FS.readFile(path);
        else if (page.exitStatus !== null && closed) bytes = closed.picture; // the last picture
        if (!bytes) return;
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
        const link = linkOfKeys(page.exitStatus === null ? typedBytes() : resumeKeys());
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
    // Whether the program ended at a refused zoom (a full history), with or without its message.
    function refusedAtEnd() {
        return page.exitStatus === 1 || (closed !== null && closed.state === 'refusing');
    }
    // Where the program was before it ended, typed again: the bytes it read, less the Esc that
    // ended it; after a refused zoom, those it had read when it last waited at its picture.
    function resumeKeys() {
        if (!closed) return linkKeys;
        if (refusedAtEnd()) return closed.typed.slice(0, readyTyped);
        const read = closed.typed.slice(0, closed.typed.length - closed.waiting);
        return read.endsWith('\x1b') ? read.slice(0, -1) : read;
    }
    resume.addEventListener('click', () => {
        history.replaceState(null, '', linkOfKeys(resumeKeys()));
        location.reload();
    });

    // A button clicked with the mouse or a finger gives the focus back, so that the next Enter or
    // Space is the program's again; one pressed from the keyboard keeps it.
    for (const button of document.querySelectorAll('#bar button'))
        button.addEventListener('click', event => { if (event.detail > 0) button.blur(); });

    // The end: the last picture stays up (or the text the program printed), with Save, Copy link,
    // Resume where I was and Start again.
    function ended(code) {
        page.exitStatus = code;
        clearOverlay();
        const printed = textScreen.textContent !== '';
        canvas.hidden = printed;
        canvas.classList.add('ended');
        textScreen.hidden = !printed;
        keyPad.hidden = help.hidden = true;
        saveButton.hidden = !(closed && closed.picture);
        const refused = refusedAtEnd();
        const how = refused
            ? `mandex has ended: the history was full (${historySize} views) when a zoom began. `
            : 'mandex has ended. ';
        status.textContent = how +
            (refused ? 'Resume where I was brings back the last picture, where \u2212 goes back a view; '
                     : 'Resume where I was brings back where you were; ') +
            'Start again opens the start view' +
            (linkKeys ? '; Replay the link types the link\u2019s keys again.' : '.');
        state = 'ended';
        copyButton.hidden = resume.hidden = restart.hidden = false;
        replay.hidden = !linkKeys;
        resume.focus();
    }

    // ---- The layout (style.css): where the page would be taller than the window, the help gives
    // way; on a phone held upright the keys are as tall as the room the help leaves them.
    const main = document.querySelector('main');
    function fitLayout() {
        help.classList.remove('no-room');
        main.style.setProperty('--help-room', `${help.offsetHeight}px`);
        if (document.documentElement.scrollHeight > innerHeight) {
            help.classList.add('no-room');
            main.style.setProperty('--help-room', '0px');
        }
    }
    addEventListener('resize', fitLayout);
    fitLayout();

    // ---- The site's service worker (sw.js), and a start that fails.

    // The worker keeps the site for offline use, one whole version a page, and makes the page
    // cross-origin isolated where the host does not. On a first visit to such a host it is put in
    // place before the program loads, and the page loads again under it before anything is drawn
    // (once a session: a page it does not serve then starts as it is, as one it has not taken
    // within 10 s, or that a browser refuses it, does). Elsewhere it is registered once the first
    // picture is drawn, so that its downloads wait for the program's; a new version of the site
    // that it finds serves the next visit.
    function keepSite() {
        if (navigator.serviceWorker) navigator.serviceWorker.register('sw.js').catch(() => {});
    }
    const reloadedKey = 'mandex-loaded-again-for-the-site';
    function siteInPlace() {
        const container = navigator.serviceWorker;
        let session = null;
        try { session = sessionStorage; } catch { /* none in this browsing context */ }
        if (!container || !session || isolated || container.controller) {
            session?.removeItem(reloadedKey);
            return Promise.resolve();
        }
        if (session.getItem(reloadedKey)) return Promise.resolve();
        return new Promise(resolve => {
            let done = false;
            const start = () => { done = true; resolve(); };
            setTimeout(() => { if (!done) start(); }, 10000);
            container.register('sw.js').then(registration => {
                const worker = registration && (registration.installing || registration.waiting || registration.active);
                if (!worker) return start(); // refused without an error (a browser's setting)
                const watch = () => {
                    if (done) return;
                    if (worker.state === 'activated') {
                        done = true;
                        session.setItem(reloadedKey, '1');
                        location.reload();
                    } else if (worker.state === 'redundant') {
                        start();
                    }
                };
                worker.addEventListener('statechange', watch);
                watch();
            }, start);
        });
    }

    // A program that cannot start (its script or its WebAssembly not loaded or not compiled, its
    // threads not started) is said in plain words, with a Reload, instead of "Starting..." for ever.
    let starting = true;
    function cannotStart(error) {
        if (!starting) return;
        starting = false;
        console.warn('mandex could not start:', error);
        state = 'failed';
        status.textContent = 'mandex could not start: its program did not load. Reload to try again.';
        keyPad.hidden = magnifier.hidden = saveButton.hidden = copyButton.hidden = help.hidden = true;
        const reload = document.createElement('button');
        reload.id = 'reload';
        reload.textContent = 'Reload';
        reload.addEventListener('click', () => location.reload());
        document.getElementById('bar').prepend(reload);
        reload.focus();
    }
    addEventListener('error', event => {
        if (!(event.error && event.error.name === 'ExitStatus')) cannotStart(event.error ?? event.message);
    });
    // A thread whose script does not load fails the start too; the program's own handler may be
    // set only after that error has come and gone. The render threads start once the first
    // picture is drawn, and a program that ends meanwhile (an early Esc) ends them all: one still
    // loading its script is ended only once it has loaded (or failed to), since ended part-way,
    // its script's load fails and says so on the console.
    if (self.Worker) {
        const Thread = self.Worker;
        self.Worker = class extends Thread {
            #loading = true;
            #ending = false;
            constructor(...args) {
                super(...args);
                const settled = () => {
                    this.#loading = false;
                    if (this.#ending) super.terminate();
                };
                // Listened to before the program's own handler, which is set after this.
                this.addEventListener('message', event => {
                    if (this.#loading && event.data && event.data.cmd === 'loaded') settled();
                });
                this.addEventListener('error', event => {
                    cannotStart(event.message || 'a thread did not load');
                    settled();
                });
            }
            terminate() {
                if (this.#loading) this.#ending = true;
                else super.terminate();
            }
        };
    }

    // ---- The start.

    // The program's WebAssembly is fetched and compiled as it arrives (streamed, which the browser
    // may also keep compiled for the next visit), beside its script's download rather than after
    // it; a host that does not say it is WebAssembly has it compiled once all of it is there.
    const name = isolated ? 'mandex' : 'mandex-plain';
    function compileProgram() {
        return fetch(`${name}.wasm`, { credentials: 'same-origin' }).then(response => {
            if (!response.ok) throw new Error(`cannot load ${name}.wasm (${response.status})`);
            const streamed = WebAssembly.compileStreaming &&
                             /^application\/wasm\b/.test(response.headers.get('Content-Type') ?? '');
            return streamed ? WebAssembly.compileStreaming(response)
                            : response.arrayBuffer().then(bytes => WebAssembly.compile(bytes));
        }).then(module => {
            page.timings.compiled = performance.now();
            return module;
        });
    }
    // The threads' script is asked for beside it: the threads start only once the program has
    // drawn its first picture on its own thread, so a host that has gone away would show only
    // then, as a page on one thread; it fails the start instead.
    function threadsReachable() {
        if (!isolated) return Promise.resolve();
        return fetch('mandex.worker.js', { credentials: 'same-origin' }).then(response => {
            if (!response.ok) throw new Error(`cannot load mandex.worker.js (${response.status})`);
        });
    }
    const script = document.createElement('script');
    script.src = `${name}.js`;
    let compiled = null; // the compiled module, once it is asked for (and the threads' script)
    page.started = new Promise((resolve, reject) => {
        script.onerror = () => reject(new Error('cannot load ' + script.src));
        script.onload = () => {
            createMandex({
                mandexPage: page,
                instantiateWasm(imports, receive) {
                    compiled.then(module => WebAssembly.instantiate(module, imports)
                                                .then(instance => receive(instance, module)))
                            .catch(reject);
                    return {};
                },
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
                page.timings.running = performance.now();
                program.callMain([]);
            }, reject);
        };
    });
    page.started.then(() => { starting = false; }, cannotStart);
    siteInPlace().then(() => {
        compiled = Promise.all([compileProgram(), threadsReachable()]).then(([module]) => module);
        compiled.catch(() => {}); // its failure fails the start, once the script asks for it
        document.body.appendChild(script);
    });
})();

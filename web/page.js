// The page around mandex: loads the program (its render workers as threads where the page is
// cross-origin isolated, on one thread otherwise), shows its screen in the canvas and what it
// prints in a text screen, gives it the page's keys, and says when it has ended. The program calls
// the hooks of `mandexPage` (from the kit's web back end, src/display/web/); the tests use them too.
'use strict';
(() => {
    const isolated = self.crossOriginIsolated === true;
    const canvas = document.getElementById('screen');
    const textScreen = document.getElementById('text');
    const status = document.getElementById('status');
    const restart = document.getElementById('restart');
    let program = null;     // the running program (emscripten's module)
    let context = null;     // the canvas's 2D context
    let image = null;       // the screen as the canvas has it, RGBA
    let keyArrived = null;  // resolves the program's wait for a key
    let idleWaiters = [];   // the tests' waits for the program to wait for a key
    let waiting = false;    // the program waits for a key, and none is queued
    let lastKey = 0;        // when the last key was typed (performance.now())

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

        // The program's hooks.
        nextTurn() {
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
            for (const resolve of idleWaiters.splice(0)) resolve();
            return new Promise(resolve => { keyArrived = resolve; });
        },
        keyOrTime(ms) {
            // The blinking cursor's wait: a key, or the time for its next colour.
            return new Promise(resolve => {
                const timer = setTimeout(() => {
                    keyArrived = null;
                    resolve();
                }, ms);
                keyArrived = () => {
                    clearTimeout(timer);
                    resolve();
                };
            });
        },
        keyQueued() {
            lastKey = performance.now();
            waiting = false;
            if (keyArrived) {
                const resolve = keyArrived;
                keyArrived = null;
                resolve();
            }
        },
        openScreen(width, height) {
            canvas.width = width;
            canvas.height = height;
            context = canvas.getContext('2d', { alpha: false });
            image = new ImageData(width, height);
            textScreen.hidden = true;
            canvas.hidden = false;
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
        },
        closeScreen() {
            canvas.hidden = true;
            textScreen.hidden = false;
        },

        // For the tests and the benchmark.
        idle() {
            return waiting ? Promise.resolve() : new Promise(resolve => idleWaiters.push(resolve));
        },
        type(bytes) {
            for (const ch of bytes) program._mandex_type(ch.charCodeAt(0) & 0xff);
        },
        screen() {
            const at = program._mandex_screen();
            if (!at) return null;
            const width = program._mandex_screen_width(), height = program._mandex_screen_height();
            return { width, height, pixels: Array.from(new Uint16Array(program.HEAPU8.buffer, at, width * height)) };
        },
        text() { return textScreen.textContent; },
    };
    window.mandexPage = page;

    // A string handed to the program in its buffer (the exports are called directly: emscripten's
    // ccall, while the program waits for the page, gives a promise of the program's end instead).
    function inBuffer(text) {
        const at = program._mandex_string_buffer();
        program.stringToUTF8(text, at, 64);
        return at;
    }

    // A key press, from the keyboard or an on-screen key; whether the program took it.
    function press(key, shift = false, ctrl = false, alt = false) {
        if (!program || page.exitStatus !== null) return false;
        return program._mandex_press(inBuffer(key), shift, ctrl, alt) !== 0;
    }

    // The program ends by exit(), which emscripten carries out by throwing its ExitStatus; after a
    // key read has resumed the program, nothing above it catches that: it is the end, not an error.
    addEventListener('unhandledrejection', event => {
        if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
    });
    addEventListener('error', event => {
        if (event.error && event.error.name === 'ExitStatus') event.preventDefault();
    });

    addEventListener('keydown', event => {
        if (event.key === 'PrintScreen') return;
        if (press(event.key, event.shiftKey, event.ctrlKey, event.altKey || event.metaKey))
            event.preventDefault(); // Space and the arrows must not scroll the page
    });
    // Print Screen, where the browser passes it on: as in the window, the page's key, not the program's.
    addEventListener('keyup', event => {
        if (event.key === 'PrintScreen') save();
    });

    const onScreenKeys = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight',
                           space: ' ', enter: 'Enter', minus: '-', star: '*', esc: 'Escape' };
    for (const button of document.querySelectorAll('#keys button')) {
        button.addEventListener('pointerdown', event => {
            event.preventDefault(); // no focus, no double-tap zoom
            press(onScreenKeys[button.dataset.key] || button.dataset.key);
        });
    }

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
    document.getElementById('save').addEventListener('click', save);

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
    document.getElementById('copy-link').addEventListener('click', async () => {
        if (!program) return;
        const typed = program.UTF8ToString(program._mandex_typed(), program._mandex_typed_length());
        const link = linkOfKeys(typed);
        history.replaceState(null, '', link);
        try {
            await navigator.clipboard.writeText(link);
            status.textContent = 'The link to this view is copied.';
        } catch {
            status.textContent = 'The link to this view is in the address bar.';
        }
    });
    restart.addEventListener('click', () => location.reload());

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
                onExit(code) {
                    page.exitStatus = code;
                    canvas.hidden = true;
                    textScreen.hidden = false;
                    status.textContent = `mandex has ended: exit status ${code}`;
                    restart.hidden = false;
                },
            }).then(module => {
                program = module;
                status.textContent = isolated ? `Drawing on ${page.threads} threads`
                                              : 'Drawing on one thread (the page is not cross-origin isolated)';
                page.type(keysOfLink(location.hash));
                resolve();
                program.callMain([]);
            }, reject);
        };
    });
    document.body.appendChild(script);
})();

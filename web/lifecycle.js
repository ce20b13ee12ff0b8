// The program's life: its start (the site's service worker, the program fetched and compiled, a
// start that fails said plainly), its end (the last picture kept, with Resume where I was, Start
// again and Replay the link) and the ways back in.
import { el, historySize, isolated, page, run } from './state.js';
import { tellPlainly, tellProgress } from './status.js';
import { clearOverlay } from './overlay.js';
import { linkKeys, linkOfKeys, refusedAtEnd, resumeKeys } from './links.js';

// ---- The end.

// The program ends by exit(), which emscripten carries out by throwing its ExitStatus; after a
// key read has resumed the program, nothing above it catches that: it is the end, not an error.
function isExit(reason) {
    return reason && reason.name === 'ExitStatus';
}

// The end: the last picture stays up (or the text the program printed), with Save, Copy link,
// Resume where I was and Start again.
function ended(code) {
    page.exitStatus = code;
    clearOverlay();
    const { canvas, textScreen } = el, closed = run.closed;
    const printed = textScreen.textContent !== '';
    canvas.hidden = printed;
    canvas.classList.add('ended');
    textScreen.hidden = !printed;
    el.keyPad.hidden = el.help.hidden = el.back.hidden = true;
    el.saveButton.hidden = !(closed && closed.picture);
    const refused = refusedAtEnd();
    const how = refused
        ? `mandex has ended: the history was full (${historySize} views) when a zoom began. `
        : 'mandex has ended. ';
    tellPlainly('ended', how +
        (refused ? 'Resume where I was brings back the last picture, where \u2212 goes back a view; '
                 : 'Resume where I was brings back where you were; ') +
        'Start again opens the start view' +
        (linkKeys ? '; Replay the link types the link\u2019s keys again.' : '.'));
    for (const button of endControls()) pressedSinceEnd.delete(button);
    el.copyButton.hidden = el.resume.hidden = el.restart.hidden = false;
    el.replay.hidden = !linkKeys;
    el.resume.focus();
}

// The controls shown at the end take a click only from a press that began on them once shown:
// the tap on Esc that ended the program must not land on Start again, now under the same finger.
// A click from the keyboard (no pointer) is always its own.
const endControls = () => [el.resume, el.restart, el.replay, el.copyButton];
const pressedSinceEnd = new WeakSet(); // the end's controls pressed since they were shown
function guardEndControls() {
    for (const button of endControls()) {
        button.addEventListener('pointerdown', () => {
            if (page.exitStatus !== null) pressedSinceEnd.add(button);
        });
        button.addEventListener('click', event => {
            if (page.exitStatus === null || event.detail === 0 || pressedSinceEnd.has(button)) return;
            event.stopImmediatePropagation();
            event.preventDefault();
        });
    }
}

export function listenToEnd() {
    guardEndControls(); // before the controls' own listeners
    addEventListener('unhandledrejection', event => {
        if (isExit(event.reason)) event.preventDefault();
    });
    addEventListener('error', event => {
        if (isExit(event.error)) event.preventDefault();
        else cannotStart(event.error ?? event.message);
    });
    // Start again at the start view, the link left behind; or type the link's keys again.
    // Start again is a new entry in the browser's history: Back comes to where the program was.
    el.restart.addEventListener('click', () => {
        history.replaceState(null, '', linkOfKeys(resumeKeys()));
        location.assign(location.href.split('#')[0]);
    });
    el.replay.addEventListener('click', () => location.reload());
    el.resume.addEventListener('click', () => {
        history.replaceState(null, '', linkOfKeys(resumeKeys()));
        location.reload();
    });
    // A button clicked with the mouse or a finger gives the focus back, so that the next Enter or
    // Space is the program's again; one pressed from the keyboard keeps it.
    for (const button of document.querySelectorAll('#bar button'))
        button.addEventListener('click', event => { if (event.detail > 0) button.blur(); });
}

// ---- The site's service worker (sw.js), and a start that fails.

// The worker keeps the site for offline use, one whole version a page, and makes the page
// cross-origin isolated where the host does not. On a first visit to such a host it is put in
// place before the program loads, and the page loads again under it before anything is drawn
// (once a session: a page it does not serve then starts as it is, as one it has not taken
// within 10 s, or that a browser refuses it, does). Elsewhere it is registered once the first
// picture is drawn and the render threads have loaded, so that its downloads wait for the
// program's; a new version of the site that it finds serves the next visit.
// The render threads, which start just after the first picture, load their scripts first.
export function keepSite() {
    if (!navigator.serviceWorker) return;
    const register = () => navigator.serviceWorker.register('sw.js').catch(() => {});
    if (threadsLoading > 0) afterThreads.push(register);
    else register();
}
let threadsLoading = 0;  // threads whose scripts are still loading
let afterThreads = [];   // what waits for them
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
let starting = true; // until the program runs, or has failed to
function cannotStart(error) {
    if (!starting) return;
    starting = false;
    console.warn('mandex could not start:', error);
    tellPlainly('failed', 'mandex could not start: its program did not load. Reload to try again.');
    el.keyPad.hidden = el.magnifier.hidden = el.saveButton.hidden = el.copyButton.hidden = el.help.hidden = true;
    el.back.hidden = true;
    const reload = document.createElement('button');
    reload.id = 'reload';
    reload.textContent = 'Reload';
    reload.addEventListener('click', () => location.reload());
    el.bar.prepend(reload);
    reload.focus();
}

// A thread whose script does not load fails the start too; the program's own handler may be
// set only after that error has come and gone. The render threads start once the first
// picture is drawn, and a program that ends meanwhile (an early Esc) ends them all: one still
// loading its script is ended only once it has loaded (or failed to), since ended part-way,
// its script's load fails and says so on the console.
export function watchThreads() {
    if (!self.Worker) return;
    const Thread = self.Worker;
    self.Worker = class extends Thread {
        #loading = true;
        #ending = false;
        constructor(...args) {
            super(...args);
            ++threadsLoading;
            const settled = () => {
                if (!this.#loading) return;
                this.#loading = false;
                if (this.#ending) super.terminate();
                if (--threadsLoading === 0) for (const then of afterThreads.splice(0)) then();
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
        response = counted(response);
        const streamed = WebAssembly.compileStreaming &&
                         /^application\/wasm\b/.test(response.headers.get('Content-Type') ?? '');
        return streamed ? WebAssembly.compileStreaming(response)
                        : response.arrayBuffer().then(bytes => WebAssembly.compile(bytes));
    }).then(module => {
        page.timings.compiled = performance.now();
        return module;
    });
}
// The response as it arrives, its bytes counted on the status line (of its length, where the host
// says it and the bytes are not decompressed on the way).
function counted(response) {
    if (!response.body || !self.TransformStream) return response;
    const total = Number(response.headers.get('Content-Length')) || 0;
    let got = 0;
    const counter = new TransformStream({
        transform(chunk, controller) {
            got += chunk.byteLength;
            tellProgress(got, total);
            controller.enqueue(chunk);
        },
    });
    return new Response(response.body.pipeThrough(counter),
                        { status: response.status, statusText: response.statusText, headers: response.headers });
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

// The program made from its script and its compiled module (`compiled()`, a promise);
// `begin(program)` once it is.
function makeProgram(compiled, begin, reject) {
    return () => createMandex({
        mandexPage: page,
        instantiateWasm(imports, receive) {
            compiled().then(module => WebAssembly.instantiate(module, imports)
                                        .then(instance => receive(instance, module)))
                    .catch(reject);
            return {};
        },
        preRun: [module => {
            // What the program prints goes to the text screen, byte for byte.
            const decoder = new TextDecoder('latin1');
            module.FS.init(() => null, c => { el.textScreen.textContent += decoder.decode(new Uint8Array([c])); },
                           c => console.warn(String.fromCharCode(c)));
        }],
        onExit: ended,
    }).then(begin, reject);
}

// Loads the program and runs it, typing `keys` (a link's) first; `onRunning(program)` just
// before its main() runs.
export function start(keys, onRunning) {
    const script = document.createElement('script');
    script.src = `${name}.js`;
    let compiled = null; // the compiled module, once it is asked for (and the threads' script)
    page.started = new Promise((resolve, reject) => {
        script.onerror = () => reject(new Error('cannot load ' + script.src));
        script.onload = makeProgram(() => compiled, program => {
            run.program = program;
            onRunning(program);
            // The link's keys, which a visitor's first key or press drops if still waiting.
            for (const ch of keys) program._mandex_type(ch.charCodeAt(0), 1);
            resolve();
            page.timings.running = performance.now();
            program.callMain([]);
        }, reject);
    });
    page.started.then(() => { starting = false; }, cannotStart);
    siteInPlace().then(() => {
        compiled = Promise.all([compileProgram(), threadsReachable()]).then(([module]) => module);
        compiled.catch(() => {}); // its failure fails the start, once the script asks for it
        document.body.appendChild(script);
    });
}

// The page around mandex: loads the program (its render workers as threads where the page is
// cross-origin isolated, on one thread otherwise), shows its screen in the canvas and what it
// prints in a text screen, gives it the page's keys and pointer, outlines the selection over the
// picture and magnifies its cursor, says what it waits for, and says when it has ended, with a way
// back to where it was. This file only wires the parts together; each says what it holds.
import { offerHooks } from './hooks.js';
import { listenToKeyboard, listenToPad } from './keys.js';
import { listenToPointer } from './pointer.js';
import { listenToGestures } from './gestures.js';
import { clearLoupe } from './overlay.js';
import { followWindow } from './layout.js';
import { listenToEnd, start, watchThreads } from './lifecycle.js';
import { linkKeys, listenToCopyLink } from './links.js';
import { listenToSave } from './save.js';
import { listenToPoster } from './poster.js';
import { atPicture, tell } from './status.js';
import { followHistory } from './history.js';
import { page } from './state.js';

offerHooks();
listenToEnd();
listenToKeyboard();
listenToPad();
listenToPointer();
listenToGestures();
clearLoupe();
listenToSave();
listenToCopyLink();
followHistory(atPicture);
followWindow();
watchThreads();
start(linkKeys, () => tell('drawingFirst'));
listenToPoster();
window.mandexPage = page; // for the tests and the benchmark, its start begun

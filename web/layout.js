// The layout's one measured part (the rest is style.css): where the page would be taller than the
// window, the help gives way; on a phone held upright the keys are as tall as the room the help
// leaves them.
import { el } from './state.js';

export function fitLayout() {
    const { main, help } = el;
    help.classList.remove('no-room');
    main.style.setProperty('--help-room', `${help.offsetHeight}px`);
    if (document.documentElement.scrollHeight > innerHeight) {
        help.classList.add('no-room');
        main.style.setProperty('--help-room', '0px');
    }
}

export function followWindow() {
    addEventListener('resize', fitLayout);
    fitLayout();
}

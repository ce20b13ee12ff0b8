// The terminal behind standard input, as the desktop's signal thread needs it.
#pragma once

// Puts standard input's terminal settings back if raw mode changed them; async-signal-safe.
void restoreTerminal();

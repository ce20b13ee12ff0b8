// The terminal behind standard input, as the desktop's signal thread needs it.
#pragma once

// Puts standard input's terminal settings back if raw mode changed them; async-signal-safe.
void restoreTerminal();
// From now on, writes to the terminal give up `ms` from now at the latest (the program is on its
// way out, and a terminal that reads nothing must not hold it); async-signal-safe.
void endTerminalWritesWithin(int ms);

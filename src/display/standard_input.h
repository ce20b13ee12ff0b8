// Standard input's keys: what the kit reads in text mode, and in graphics mode on a surface with
// no keys of its own. Each platform has one: platform/posix/standard_input.cpp on the desktop (a
// terminal in raw mode, or a pipe or file of key codes), platform/web/standard_input.cpp in the
// page (the keys typed into it).
#pragma once

#include <csignal>
#include <string>

#include "key_source.h"

extern const KeySource standardInputKeys;

// For a surface that talks with the terminal behind standard input (the terminal surface): whether
// standard input is a terminal (in raw mode from then on); its next byte, waiting up to timeoutMs
// (-1 at the end of input, -2 when the time passes first), for the answers to its questions; and
// a hook that is handed the escape sequences the key decoder knows no key for (a mouse's reports),
// without their Esc. While a hook is set, a key read that meets one the hook takes returns -1 (no
// key) instead of waiting for the next; null puts the decoder back as it was.
bool standardInputIsTerminal();
int standardInputByte(int timeoutMs);
// While the terminal is being asked (true): Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes rather than
// signals, for an answer or a key typed meanwhile may hold them; and, asked once, what is left
// unread of standard input when the program ends (answers that came late, keys typed for it) is
// dropped rather than left for the shell.
void askingTerminal(bool asking);
// Writes to the terminal behind standard output, waiting while it takes nothing, but never past a
// signal caught (then false: the next check ends the program) nor, on the program's way out, past
// a moment; false too where the terminal is gone.
bool writeTerminal(const std::string &bytes);
void setUnknownSequenceHook(bool (*hook)(const std::string &sequence));
// Text written to the terminal where its settings are put back (at exit, on a signal, on a crash)
// while it is set, to undo what a surface changed there (the main screen back, the cursor shown):
// a static string, or null for none.
void setTerminalResetText(const char *text);
// Text written to the terminal when the program is continued after a stop (Ctrl-Z, then fg)
// while a reset text is set, to take up a surface's modes again (the reset text was written when
// it stopped), and a flag set then, so that the surface shows its picture again; null for none.
void setTerminalResumeText(const char *text, volatile sig_atomic_t *done);

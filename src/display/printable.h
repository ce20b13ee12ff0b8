// Names from outside the program (paths from the environment, a driver file's name) as a message
// shows them on a terminal or in a window.
#pragma once

#include <string>

// `text` with its printable characters as they are (ASCII and well-formed UTF-8) and every other
// byte as \xNN: control bytes (C0, DEL, C1), bytes that are not UTF-8, and the backslash itself,
// so that no escape sequence reaches the user's terminal and the text reads back unambiguously.
std::string printable(const std::string &text);

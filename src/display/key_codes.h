// The DOS keyboard's codes, as a key read gives them: an ordinary key is its code, an extended
// key is keyExtended followed by its PC scan code. The explorer reads them, the kit's key sources
// make them, and the fuzzers and the tests type them; this is the one table of them.
#pragma once

#include <string>

// Ordinary keys the program or the kit gives a meaning to.
constexpr int keyExtended = 0; // read first for an extended key; its scan code comes next
constexpr int keyBackspace = 8;
constexpr int keyTab = 9;
constexpr int keyEnter = 13;
constexpr int keyEsc = 27;
constexpr int keySpace = 32;
constexpr int keyStar = '*';  // back to the start view
constexpr int keyMinus = '-'; // back to the previous view
constexpr int keyUp10 = '8', keyDown10 = '2', keyLeft10 = '4', keyRight10 = '6'; // ten pixels

// Scan codes of extended keys (PC keyboard, set 1).
constexpr int scanCtrl2 = 3; // Ctrl+2 (Ctrl+@), DOS's extended NUL
constexpr int scanShiftTab = 15;
constexpr int scanF1 = 59; // F1 .. F10 are 59 .. 68
constexpr int scanF2 = 60, scanF3 = 61, scanF4 = 62, scanF5 = 63, scanF6 = 64, scanF7 = 65;
constexpr int scanF8 = 66, scanF9 = 67;
constexpr int scanF10 = 68;
constexpr int scanHome = 71;
constexpr int scanUp = 72;
constexpr int scanPageUp = 73;
constexpr int scanLeft = 75;
constexpr int scanRight = 77;
constexpr int scanEnd = 79;
constexpr int scanDown = 80;
constexpr int scanPageDown = 81;
constexpr int scanInsert = 82;
constexpr int scanDelete = 83;
constexpr int scanF11 = 133;
constexpr int scanF12 = 134;

// The bytes that type an extended key: as standard input takes them off screen, in key scripts.
inline std::string extendedKey(int scan) { return {char(keyExtended), char(scan)}; }

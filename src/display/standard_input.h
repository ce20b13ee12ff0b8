// Standard input's keys: what the kit reads in text mode, and in graphics mode on a surface with
// no keys of its own. Each platform has one: platform/posix/standard_input.cpp on the desktop (a
// terminal in raw mode, or a pipe or file of key codes), platform/web/standard_input.cpp in the
// page (the keys typed into it).
#pragma once

#include "key_source.h"

extern const KeySource standardInputKeys;

// Kitty graphics pictures of the screen: its colours as 24-bit RGB, compressed with zlib and sent
// in base64 chunks; the first picture placed at the cursor, each later one written over a
// rectangle of it (an edit of its frame). Pure, so the tests decode it.
#pragma once

#include <cstdint>
#include <string>

#include "sixel_encode.h"

// The id of the one picture the surface shows.
constexpr int kittyImageId = 1024768;

// Appends the picture's columns x0..x1 of rows y0..y1: the whole picture placed at the cursor
// (without moving it) when `first`, else that rectangle written into the picture shown.
// `rgb` holds three bytes an index.
void appendKittyUpdate(std::string &out, const IndexPicture &picture, int x0, int y0, int x1,
                       int y1, const uint8_t *rgb, bool first);

// Appends the deletion of the picture, and its data with it.
void appendKittyDelete(std::string &out);

// Appends the picture placed again, at the cursor, in place of its placement (p=1): kitty 0.26
// redraws its window for a new placement, not for an edit of the picture's frame.
void appendKittyPlace(std::string &out);

// A poster: the current view as the program would draw it on a screen of width x height (4 : 3,
// up to 32768 x 24576, which keeps mx and my in 16 bits), each pixel by the screen's arithmetic,
// written as a palette PNG band by band, never the whole picture in memory.
#pragma once

#include <functional>
#include <string>

#include "../display/poster_png.h"

// Told the rows written so far, of `rows`, after each band, on the thread that draws; returning
// false gives the poster up.
using PosterProgress = std::function<bool(int done, int rows)>;

// Whether width x height is a poster's size; false with `why` when not.
bool posterSize(int width, int height, std::string &why);

// Writes the poster of the view pmin, qmin, pmax, qmax, with the steps planeStep gives for that
// screen, to `path` as GRAPHDUMP's file is written: whole, or not at all. False with `why`.
bool savePoster(const std::string &path, int width, int height, const PosterProgress &progress,
                std::string &why);

// The same as a new file in `dir`, under the first of nameOf(1) .. nameOf(tries) that is free;
// its path, or "" with `why`.
std::string saveNewPoster(const std::string &dir, const std::function<std::string(int)> &nameOf,
                          int tries, int width, int height, const PosterProgress &progress,
                          std::string &why);

// The poster's colour indices of rows y0 .. y0 + rows - 1, row by row (width each), as
// savePoster draws them: for the tests, which compare them with the plain loop's.
void posterRows(int width, int height, int y0, int rows, uint16_t *out);

// The program's answer to the kit's requests (kitPosterMaker): the poster now, or, asked while a
// picture is being drawn (whose job has the render pool), once that picture is complete.
void answerPosterRequest(const PosterRequest &request);

// fractal(): the picture computed in blocks of columns on all cores with SIMD lanes, and written
// through _putPixel in column order as the blocks complete, so it still grows from the left edge
// and the kit sees the same writes, in the same order, as from the plain loop.
#include <algorithm>
#include <utility>
#include <vector>

#include "fractal.h"
#include "globals.h"
#include "../display/graph.h"
#include "../render/render.h"

namespace {

// Small blocks: even shares, and the picture grows smoothly. A block's columns are one run of the
// kernel (columnRunCounts), whose slowest pixels share the lanes.
constexpr int columnsPerBlock = 4;

// One picture's working data; the buffers keep their size from picture to picture, nothing else.
// They are never freed: exit() during a picture (a closed window) must not free them under the
// workers.
int rows, stride;                                    // rows on screen; rows and the SIMD padding
int columns;                                         // columns on screen
std::vector<float> *qOfRow = new std::vector<float>; // q of each row, padding repeats the last
std::vector<uint8_t> *counts = new std::vector<uint8_t>;    // (count - 1) per pixel, column-major
std::vector<uint8_t> *ownCounts = new std::vector<uint8_t>; // one block's, the writer's own copy
uint16_t colourOfCount[iterationLimit]; // (n - 1) * mc / 255, which equals the long double formula
bool countIsColour;                     // with 256 colours: colourOfCount[n] == n, no lookup

// Where block's counts go: the picture's counts, or the writing thread's own copy of the block.
uint8_t *blockCounts(int block, bool own) {
    return own ? ownCounts->data()
               : counts->data() + size_t(block) * columnsPerBlock * size_t(stride);
}

void computeBlock(int block, bool own) {
    const int x0 = block * columnsPerBlock, x1 = std::min(columns, x0 + columnsPerBlock);
    float p[columnsPerBlock];
    for (int x = x0; x < x1; ++x) p[x - x0] = planeCoord(int16_t(x), dp, pmin);
    columnRunCounts(p, x1 - x0, qOfRow->data(), rows, blockCounts(block, own), size_t(stride));
}

void writeBlock(int block, bool own) {
    const int x0 = block * columnsPerBlock, x1 = std::min(columns, x0 + columnsPerBlock);
    void (*put)(int16_t, int16_t, uint16_t) = graphSys->_putPixel;
    const uint8_t *c = blockCounts(block, own);
    if (countIsColour)
        for (int x = x0; x < x1; ++x, c += stride)
            for (int y = 0; y < rows; ++y) put(int16_t(x), int16_t(y), c[y]);
    else
        for (int x = x0; x < x1; ++x, c += stride)
            for (int y = 0; y < rows; ++y) put(int16_t(x), int16_t(y), colourOfCount[c[y]]);
}

} // namespace

bool pictureBeingDrawn = false;
void (*afterPicture)() = nullptr;

void fractal() {
    awaitRenderHelpers(); // none still writes the last picture's buffers
    columns = mx + 1;
    rows = my + 1;
    stride = rows + escapeRowPadding;
    qOfRow->resize(size_t(stride));
    for (int y = 0; y < stride; ++y)
        (*qOfRow)[size_t(y)] = planeCoord(int16_t(std::min(y, rows - 1)), dq, qmin);
    counts->resize(size_t(columns) * size_t(stride));
    ownCounts->resize(size_t(columnsPerBlock) * size_t(stride));
    countIsColour = true;
    for (int n = 0; n < iterationLimit; ++n) {
        colourOfCount[n] = uint16_t(n * mc / 255);
        countIsColour = countIsColour && colourOfCount[n] == n;
    }
    pictureBeingDrawn = true;
    runInOrder((columns + columnsPerBlock - 1) / columnsPerBlock, computeBlock, writeBlock);
    pictureBeingDrawn = false;
    if (afterPicture) std::exchange(afterPicture, nullptr)(); // a poster asked for meanwhile
}

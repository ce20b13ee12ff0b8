// Posters (poster.h): bands of rows drawn on all cores by the renderer's column runs, each band
// turned into PNG rows and deflated on the thread that drew it, and written in order by the
// calling thread as the bands complete. Helpers run at most a few bands ahead of the writing, so
// that memory stays a few bands whatever the size.
#include <algorithm>
#include <atomic>
#include <vector>

#include "fractal.h"
#include "globals.h"
#include "poster.h"
#include "../display/poster_png.h"
#include "../render/render.h"

namespace {

constexpr int largestPosterWidth = 32768;     // mx = 32767 is the largest int16_t
constexpr size_t bandBytes = size_t(2) << 20; // a band's rows: at most 2 MiB
constexpr int columnsPerTile = 64;            // one run of the kernel, then its rows
constexpr int bandsAheadPerThread = 2;        // how far helpers may run ahead

// One poster's working data. Never freed: a helper may still run a band that the writing thread
// ran again when the job ended (runInOrder), until the next job starts.
int width, height, bandRows, bands, sampleBytes;
float posterDp, posterDq;                                  // the poster's steps
std::vector<float> *pOfColumn = new std::vector<float>;    // p of each column
std::vector<PngBand> *deflated = new std::vector<PngBand>; // each band's, until written
PngBand *ownBand = new PngBand;                            // the writing thread's own copy
uint16_t colourOfCount[iterationLimit];                    // (n - 1) * mc / 255, as on screen
std::atomic<int> written;                                  // bands written so far
std::atomic<bool> stopped;                                 // a failed write, or given up
int bandsAhead;                                            // how far a band may be ahead of them
thread_local bool isWriter = false;                        // on the thread that writes

// The counts of one band, per thread, reused from band to band.
struct BandWork {
    std::vector<float> q;      // q of each row, the padding repeating the last
    std::vector<uint8_t> runs; // (count - 1) of a tile of columns, column-major
    std::vector<uint8_t> rows; // PNG rows: a filter byte, then the samples
};
thread_local BandWork work;

// Fills rows [y0, y0 + n) of the poster, as PNG rows of `sampleBytes` a sample, into work.rows.
void drawRows(int y0, int n) {
    const int stride = n + escapeRowPadding;
    const size_t rowBytes = 1 + size_t(width) * size_t(sampleBytes);
    work.q.resize(size_t(stride));
    for (int i = 0; i < stride; ++i)
        work.q[size_t(i)] = planeCoord(int16_t(y0 + std::min(i, n - 1)), posterDq, qmin);
    work.runs.resize(size_t(columnsPerTile) * size_t(stride));
    work.rows.resize(rowBytes * size_t(n));
    for (int y = 0; y < n; ++y) work.rows[size_t(y) * rowBytes] = 0; // filter: none
    for (int x0 = 0; x0 < width; x0 += columnsPerTile) {
        const int columns = std::min(columnsPerTile, width - x0);
        // The tile's columns as one run (their slowest pixels share the lanes), then row by row
        // out of it while it is in the cache: a column scattered over the band's rows at once
        // would touch a cache line a pixel.
        columnRunCounts(pOfColumn->data() + x0, columns, work.q.data(), n, work.runs.data(),
                        size_t(stride));
        for (int y = 0; y < n; ++y) {
            const uint8_t *c = work.runs.data() + y;
            uint8_t *at =
                work.rows.data() + size_t(y) * rowBytes + 1 + size_t(x0) * size_t(sampleBytes);
            if (sampleBytes == 1)
                for (int j = 0; j < columns; ++j)
                    at[j] = uint8_t(colourOfCount[c[size_t(j) * size_t(stride)]]);
            else
                for (int j = 0; j < columns; ++j) { // PNG samples are big-endian
                    const uint16_t colour = colourOfCount[c[size_t(j) * size_t(stride)]];
                    at[2 * j] = uint8_t(colour >> 8);
                    at[2 * j + 1] = uint8_t(colour);
                }
        }
    }
}

// Sets the poster's size, steps and colours for the view as it is.
void setPoster(int w, int h) {
    awaitRenderHelpers(); // none still runs a band of the last poster
    width = w;
    height = h;
    posterDp = planeStep(pmin, pmax, int16_t(w - 1));
    posterDq = planeStep(qmin, qmax, int16_t(h - 1));
    sampleBytes = mc < 256 ? 1 : 2;
    pOfColumn->resize(size_t(w));
    for (int x = 0; x < w; ++x) (*pOfColumn)[size_t(x)] = planeCoord(int16_t(x), posterDp, pmin);
    for (int n = 0; n < iterationLimit; ++n) colourOfCount[n] = uint16_t(n * mc / 255);
    // Bands of at most bandBytes, at least a few for each thread, and where they are tall enough
    // whole groups of the kernel's rows (escapeRowPadding is three groups of the widest vectors,
    // which fill the lanes of narrower ones too), so that no lanes are idle at a band's end.
    const int threads = renderThreads();
    bandRows =
        std::max(1, std::min({int(bandBytes / size_t(w)), escapeRowPadding, h / (4 * threads)}));
    for (int whole : {escapeRowPadding, escapeRowPadding / 4})
        if (bandRows >= whole) {
            bandRows -= bandRows % whole;
            break;
        }
    bands = (h + bandRows - 1) / bandRows;
    bandsAhead = bandsAheadPerThread * threads;
}

void drawBand(int band, bool own) {
    // A helper waits while its band is too far ahead of the writing (the writing thread never
    // does: it writes).
    for (int w; !isWriter && !stopped.load() && band - (w = written.load()) > bandsAhead;)
        waitWhile(written, w);
    if (stopped.load()) return;
    const int y0 = band * bandRows, n = std::min(bandRows, height - y0);
    drawRows(y0, n);
    deflatePngBand(work.rows.data(), work.rows.size(), band == bands - 1,
                   own ? *ownBand : (*deflated)[size_t(band)]);
}

// The writing thread's state for the job.
int posterFd;
uint32_t adler;
std::string failure;
const PosterProgress *told;

void writeBand(int band, bool own) {
    PngBand &b = own ? *ownBand : (*deflated)[size_t(band)];
    if (!stopped.load() && !writePngBand(posterFd, b, band == bands - 1, adler, failure))
        stopped.store(true);
    if (!own) std::vector<uint8_t>().swap(b.deflated);
    written.store(band + 1);
    wakeAll(written);
    if (!stopped.load() && *told && !(*told)(std::min(height, (band + 1) * bandRows), height)) {
        failure = "given up";
        stopped.store(true);
    }
}

// The whole PNG of the poster on fd.
bool encodePoster(int fd, int w, int h, const PosterProgress &progress, std::string &why) {
    setPoster(w, h);
    deflated->assign(size_t(bands), PngBand{});
    written.store(0);
    stopped.store(false);
    posterFd = fd;
    adler = 1;
    failure.clear();
    told = &progress;
    if (!writePngStart(fd, w, h, mc + 1, why)) return false;
    isWriter = true;
    runInOrder(bands, drawBand, writeBand);
    isWriter = false;
    if (!stopped.load()) return true;
    why = failure;
    return false;
}

} // namespace

bool posterSize(int w, int h, std::string &why) {
    if (w < 4 || w > largestPosterWidth || 3 * w != 4 * h) {
        why = "a poster is 4 : 3, from 4x3 to 32768x24576";
        return false;
    }
    return true;
}

bool savePoster(const std::string &path, int w, int h, const PosterProgress &progress,
                std::string &why) {
    if (!posterSize(w, h, why)) return false;
    return writePngFile(
        path, [&](int fd, std::string &failed) { return encodePoster(fd, w, h, progress, failed); },
        why);
}

std::string saveNewPoster(const std::string &dir, const std::function<std::string(int)> &nameOf,
                          int tries, int w, int h, const PosterProgress &progress,
                          std::string &why) {
    if (!posterSize(w, h, why)) return "";
    return saveNewPngFile(
        dir, nameOf, tries,
        [&](int fd, std::string &failed) { return encodePoster(fd, w, h, progress, failed); }, why);
}

void posterRows(int w, int h, int y0, int rows, uint16_t *out) {
    setPoster(w, h);
    drawRows(y0, rows);
    const size_t rowBytes = 1 + size_t(w) * size_t(sampleBytes);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *at =
                work.rows.data() + size_t(y) * rowBytes + 1 + size_t(x) * size_t(sampleBytes);
            *out++ = sampleBytes == 1 ? at[0] : uint16_t(at[0] << 8 | at[1]);
        }
}

namespace {

PosterRequest *asked = new PosterRequest; // the last one asked for

void drawAskedPoster() {
    const PosterRequest r = *asked;
    std::string why;
    const std::string path =
        saveNewPoster(r.dir, r.nameOf, 1000, r.width, r.height, r.progress, why);
    if (r.done) r.done(path, why);
}

} // namespace

void answerPosterRequest(const PosterRequest &request) {
    *asked = request;
    if (pictureBeingDrawn)
        afterPicture = drawAskedPoster;
    else
        drawAskedPoster();
}

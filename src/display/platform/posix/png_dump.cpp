// The desktop's PNG encoder (png_dump.h), with libpng. libpng reports errors by longjmp, so the
// code between setjmp and the end of writing holds no objects with destructors.
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <zlib.h>
#include <unistd.h>
#include <vector>

#include "../../palette.h"
#include "../../png_dump.h"

static void pngError(png_structp png, png_const_charp msg) {
    auto *why = static_cast<std::string *>(png_get_error_ptr(png));
    *why = msg;
    png_longjmp(png, 1);
}

static void pngWarning(png_structp, png_const_charp) {}

// Straight to the descriptor, so that a failed write is reported by its cause ("No space left on
// device") rather than by libpng's stdio writer's "Write Error".
static void writeBytes(png_structp png, png_bytep data, size_t size) {
    const int fd = *static_cast<int *>(png_get_io_ptr(png));
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) png_error(png, std::strerror(n < 0 ? errno : EIO));
        data += n;
        size -= size_t(n);
    }
}

static void flushNothing(png_structp) {}

// Writes the rows to an open descriptor; false (with `why`) on any libpng error.
static bool writeRows(int fd, png_bytepp rows, int width, int height, int colours,
                      png_colorp palette, std::string &why) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
    if (!png) {
        why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        if (why.empty()) why = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &fd, writeBytes, flushNothing);
    // A dump is written on the way out: favour speed. Run-length matching suits these pictures,
    // wide areas of one colour, and is several times faster than zlib's usual search.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    if (colours <= 256) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (colours <= 256) {
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, colours);
    } else {
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 16, PNG_COLOR_TYPE_GRAY,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool encodeScreenPng(int fd, const uint16_t *pixels, int width, int height, int colours,
                     std::string &why) {
    const bool indexed = colours <= 256;
    const size_t rowBytes = size_t(width) * (indexed ? 1 : 2);
    std::vector<png_byte> data(rowBytes * size_t(height));
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        png_bytep row = data.data() + rowBytes * size_t(y);
        rows[size_t(y)] = row;
        for (int x = 0; x < width; ++x) {
            uint16_t v = pixels[size_t(y) * size_t(width) + size_t(x)];
            if (indexed)
                row[x] = png_byte(v);
            else {
                row[2 * x] = png_byte(v >> 8); // PNG samples are big-endian
                row[2 * x + 1] = png_byte(v);
            }
        }
    }
    std::vector<png_color> palette;
    if (indexed)
        for (int k = 0; k < colours; ++k) {
            Rgb c = displayColour(k, colours);
            palette.push_back({c.r, c.g, c.b});
        }

    return writeRows(fd, rows.data(), width, height, colours, palette.data(), why);
}

// A poster's PNG band by band (poster_png.h) in the page, which has no zlib: each band's rows
// deflated on the thread that drew them as zlib's Z_RLE strategy deflates them on the desktop
// (runs of a byte as matches one byte back), in one block of the fixed Huffman codes, then an
// empty stored block (a sync flush) so that the band ends on a byte boundary and the bands joined
// are one zlib stream, which the last band's final block ends; the Adler-32 of the bands joined
// as zlib's adler32_combine joins them, and each band's chunk's CRC-32 computed where it was
// deflated. Posters are mostly long runs, which the fixed codes cost little more than dynamic
// ones would; the browser's own deflate (CompressionStream) is one stream on one thread, several
// times slower than all the page's threads draw.
#include <algorithm>
#include <array>

#include "../../poster_png.h"
#include "png_chunks.h"

namespace {

constexpr uint32_t adlerBase = 65521; // the largest prime below 2^16

// The Adler-32 of two runs of bytes joined, from each one's and the second one's length.
uint32_t adlerJoined(uint32_t first, uint32_t second, size_t secondSize) {
    const uint64_t rem = secondSize % adlerBase;
    const uint64_t a = ((first & 0xFFFF) + (second & 0xFFFF) + adlerBase - 1) % adlerBase;
    const uint64_t b =
        (rem * (first & 0xFFFF) + (first >> 16) + (second >> 16) + adlerBase - rem) % adlerBase;
    return uint32_t(b << 16 | a);
}

// Deflate's bits, first bit lowest, into a byte vector.
struct Bits {
    std::vector<uint8_t> &out;
    uint64_t pending = 0; // bits not yet written, lowest first
    int count = 0;        // how many

    void put(uint32_t bits, int n) {
        pending |= uint64_t(bits) << count;
        count += n;
        while (count >= 8) {
            out.push_back(uint8_t(pending));
            pending >>= 8;
            count -= 8;
        }
    }
    void toByte() {
        if (count > 0) put(0, 8 - count);
    }
};

// A fixed Huffman code: its bits in the order they are written, and its length.
struct Code {
    uint16_t bits;
    uint8_t length;
};

// The fixed literal/length codes (RFC 1951, 3.2.6), reversed for writing lowest bit first.
const std::array<Code, 288> fixedCodes = [] {
    // Symbols first .. last have the codes from `code` on, of `length` bits.
    constexpr struct {
        int first, last, code, length;
    } ranges[] = {{0, 143, 0x30, 8}, {144, 255, 0x190, 9}, {256, 279, 0, 7}, {280, 287, 0xC0, 8}};
    std::array<Code, 288> codes{};
    for (const auto &r : ranges)
        for (int symbol = r.first; symbol <= r.last; ++symbol) {
            const int code = r.code + symbol - r.first;
            int reversed = 0;
            for (int i = 0; i < r.length; ++i) reversed |= ((code >> i) & 1) << (r.length - 1 - i);
            codes[size_t(symbol)] = {uint16_t(reversed), uint8_t(r.length)};
        }
    return codes;
}();

// The first length of each length code 257 .. 285, and its extra bits.
constexpr uint16_t lengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

void putSymbol(Bits &bits, int symbol) {
    bits.put(fixedCodes[size_t(symbol)].bits, fixedCodes[size_t(symbol)].length);
}

// A match of `length` (3 .. 258) one byte back: its length code and extra bits, then distance
// code 0 (a distance of 1), five zero bits.
void putRun(Bits &bits, int length) {
    int code = 28;
    while (lengthBase[code] > length) --code;
    putSymbol(bits, 257 + code);
    if (lengthExtra[code]) bits.put(uint32_t(length - lengthBase[code]), lengthExtra[code]);
    bits.put(0, 5);
}

} // namespace

void deflatePngBand(const uint8_t *rows, size_t size, bool last, PngBand &band) {
    band.size = size;
    band.adler = adler32Of(rows, size);
    band.deflated.clear();
    band.deflated.reserve(size / 8 + 64);
    Bits bits{band.deflated};
    bits.put(last ? 1 : 0, 1); // BFINAL
    bits.put(1, 2);            // BTYPE 01: the fixed codes
    for (size_t at = 0; at < size;) {
        const uint8_t byte = rows[at++];
        putSymbol(bits, byte);
        size_t run = 0;
        while (at + run < size && rows[at + run] == byte) ++run;
        for (at += run; run >= 3; run -= std::min<size_t>(run, 258))
            putRun(bits, int(std::min<size_t>(run, 258)));
        for (; run > 0; --run) putSymbol(bits, byte); // one or two left over
    }
    putSymbol(bits, 256); // the block's end
    if (!last) {
        bits.put(0, 3); // an empty stored block: BFINAL 0, BTYPE 00, to the byte, 0, ~0
        bits.toByte();
        band.deflated.insert(band.deflated.end(), {0x00, 0x00, 0xFF, 0xFF});
    }
    bits.toByte();
    band.crc = crc32Of(band.deflated.data(), band.deflated.size(),
                       crc32Of(reinterpret_cast<const uint8_t *>("IDAT"), 4));
}

bool writePngStart(int fd, int width, int height, int colours, std::string &why) {
    std::vector<uint8_t> head = pngHead(width, height, colours);
    chunk(head, "IDAT", {0x78, 0x01}); // the zlib header: deflate, 32 KiB window
    return writePngBytes(fd, head.data(), head.size(), why);
}

bool writePngBand(int fd, const PngBand &band, bool last, uint32_t &adler, std::string &why) {
    // One write a band: in the page's poster program a write is carried out by the worker's own
    // thread, a round trip for the thread that writes.
    adler = adlerJoined(adler, band.adler, band.size);
    std::vector<uint8_t> bytes;
    bytes.reserve(band.deflated.size() + 48);
    putBig32(bytes, uint32_t(band.deflated.size()));
    bytes.insert(bytes.end(), {'I', 'D', 'A', 'T'});
    bytes.insert(bytes.end(), band.deflated.begin(), band.deflated.end());
    putBig32(bytes, band.crc);
    if (last) {
        std::vector<uint8_t> check;
        putBig32(check, adler);
        chunk(bytes, "IDAT", check);
        chunk(bytes, "IEND", {});
    }
    return writePngBytes(fd, bytes.data(), bytes.size(), why);
}

// Makes the desktop icon from a picture mandex dumped: the picture, in its display colours,
// centred on a transparent square. Used by the build: mandex_icon picture.png icon.png
#include <cstdio>
#include <png.h>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mandex_icon picture.png icon.png\n");
        return 2;
    }
    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&in, argv[1])) {
        std::fprintf(stderr, "mandex_icon: %s: %s\n", argv[1], in.message);
        return 1;
    }
    in.format = PNG_FORMAT_RGBA; // palette entries expanded to their colours
    const int w = int(in.width), h = int(in.height);
    std::vector<png_byte> picture(PNG_IMAGE_SIZE(in));
    if (!png_image_finish_read(&in, nullptr, picture.data(), 0, nullptr)) {
        std::fprintf(stderr, "mandex_icon: %s: %s\n", argv[1], in.message);
        return 1;
    }
    const int side = w > h ? w : h;
    std::vector<png_byte> icon(size_t(side) * size_t(side) * 4, 0); // transparent
    const int left = (side - w) / 2, top = (side - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x)
            icon[(size_t(y + top) * size_t(side) + size_t(left)) * 4 + size_t(x)] =
                picture[size_t(y) * size_t(w) * 4 + size_t(x)];
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = png_uint_32(side);
    out.height = png_uint_32(side);
    out.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&out, argv[2], 0, icon.data(), 0, nullptr)) {
        std::fprintf(stderr, "mandex_icon: %s: %s\n", argv[2], out.message);
        return 1;
    }
    return 0;
}

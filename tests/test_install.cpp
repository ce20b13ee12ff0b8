// Installed like a desktop program: the executable, its drivers, a desktop entry, an icon made
// from the start view, and a man page.
#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>

#include "support.h"
#include "../src/display/palette.h"

namespace {

// What a command printed (both streams), and its status.
std::pair<int, std::string> run(const std::string &command) {
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Install, PutsTheProgramDesktopEntryIconAndManPageInPlace) {
    TempDir prefix;
    auto [status, out] = run(std::string("'") + CMAKE_EXE + "' --install '" + MANDEX_BUILD_DIR +
                             "' --prefix '" + prefix.path + "'");
    ASSERT_EQ(status, 0) << out;
    for (const char *f :
         {"bin/mandex", "share/mandex/drivers/1024x768.drv",
          "share/mandex/drivers/offscreen/1024x768.drv",
          "share/mandex/drivers/terminal/1024x768.drv", "share/applications/mandex.desktop",
          "share/icons/hicolor/256x256/apps/mandex.png", "share/man/man6/mandex.6.gz",
          "share/doc/mandex/copyright", "share/doc/mandex/changelog.gz",
          "share/metainfo/io.github.mandex.mandex.metainfo.xml"})
        EXPECT_TRUE(std::filesystem::exists(prefix.file(f))) << f;

    auto [valid, why] =
        run("desktop-file-validate '" + prefix.file("share/applications/mandex.desktop") + "'");
    EXPECT_EQ(valid, 0) << why;
    EXPECT_EQ(why, "");

    const std::string manPage = "gzip -dc '" + prefix.file("share/man/man6/mandex.6.gz") + "' | ";
    auto [formatted, warnings] = run(manPage + "groff -man -ww -z");
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(warnings, "");
    auto [shown, page] = run(manPage + "groff -man -Tutf8 -P-c -P-b -P-u");
    for (const char *topic : {"KEYS", "DRIVER FILES", "ENVIRONMENT", "GRAPHDRIVERS", "GRAPHDUMP",
                              "Esc", "Space", "1024x768.drv", "Alt+Enter"})
        EXPECT_NE(page.find(topic), std::string::npos) << topic;

    // The icon is the start view on a transparent square, in the display's colours.
    png_image icon{};
    icon.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(
        &icon, prefix.file("share/icons/hicolor/256x256/apps/mandex.png").c_str()));
    icon.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(icon));
    ASSERT_TRUE(png_image_finish_read(&icon, nullptr, rgba.data(), 0, nullptr));
    ASSERT_EQ(icon.width, 256u);
    ASSERT_EQ(icon.height, 256u);
    const Picture start = render(startView(), 256, 192, 256, true);
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const png_byte *px = &rgba[(size_t(y) * 256 + size_t(x)) * 4];
            if (y < 32 || y >= 224) {
                wrong += px[3] != 0;
                continue;
            }
            const Rgb c = displayColour(start.at(x, y - 32), 256);
            wrong += px[0] != c.r || px[1] != c.g || px[2] != c.b || px[3] != 255;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace

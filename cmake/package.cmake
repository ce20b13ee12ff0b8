# The Debian package: `cpack -G DEB` in a build directory makes mandex_<version>_<arch>.deb from
# what `cmake --install` puts in place, with /usr as its prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mandex)
set(CPACK_PACKAGE_VENDOR "The mandex developers")
set(CPACK_PACKAGE_CONTACT "The mandex developers <mandex@mandex.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "explorer of the Mandelbrot set, exact to the last bit")
set(CPACK_PACKAGE_DESCRIPTION
    "mandex draws the Mandelbrot set over a 1024 x 768, 256-colour screen, column
by column. Pick a rectangle of the picture with a blinking one-pixel cursor
and it is drawn over the whole screen; step back through up to 32 earlier
views, or return to the start view.

Every value is a single-precision float computed with a 64-bit significand
and rounded as it is stored, the same way on every CPU, so each picture is
exact to the last bit.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links (dpkg-shlibdeps), and SDL2, which it opens only when a window is wanted.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

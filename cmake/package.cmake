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
# A cross build makes a package for its target, named as Debian names the target's architecture
# (CPack would name the host's). dpkg-shlibdeps finds the target's libraries in their multiarch
# directories (the arm64 ones that scripts/setup.sh --arm64 installs), telling them from the
# host's by their ELF class and machine, so the dependencies come out as on a native build.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE deb_arch_status)
  if(deb_arch_status EQUAL 0 AND deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
  else()
    message(WARNING "dpkg-architecture (dpkg-dev) found no Debian architecture for "
                    "${CMAKE_LIBRARY_ARCHITECTURE}: the package would be named for this machine")
  endif()
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# The web build (the preset `web`, through emscripten): a static site in <build>/site with the
# page (web/) and the program built twice, mandex.js with the render workers as threads for a
# page that is cross-origin isolated, mandex-plain.js on one thread for any other. Both draw the
# same bits: Extended is the portable arithmetic here (WebAssembly's long double is a quad).

# The program and the kit's core (CMakeLists.txt), with the page's back end: the canvas, and the
# page's own standard input, pointer, PNG writer and signals.
set(web_sources
  ${mandex_program_sources}
  ${mandex_kit_core_sources}
  src/explorer/main.cpp
  src/display/surfaces_web.cpp
  src/display/web/canvas.cpp
  src/display/web/png_dump.cpp
  src/display/web/pointer_input.cpp
  src/display/web/signals.cpp
  src/display/web/standard_input.cpp
  src/display/web/web_key_map.cpp)

# Highway is headers only for us; the host's copy, reached through a directory that holds it alone
# (the host's C library must stay out of the page's sight).
find_path(MANDEX_HWY_HEADERS hwy/highway.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/hwy-include)
file(CREATE_LINK ${MANDEX_HWY_HEADERS}/hwy ${CMAKE_BINARY_DIR}/hwy-include/hwy SYMBOLIC)

set(web_site ${CMAKE_BINARY_DIR}/site)
set(web_exports _main,_mandex_press,_mandex_type,_mandex_typed,_mandex_typed_length,_mandex_screen,_mandex_screen_stride,_mandex_screen_width,_mandex_screen_height,_mandex_save_screen,_mandex_string_buffer,_mandex_keys_waiting,_mandex_pointer,_mandex_cursor_x,_mandex_cursor_y,_mandex_cursor_corner)

# One build of the program for the page; `threads`: with the render workers as threads.
function(mandex_web_program name threads)
  add_executable(${name} ${web_sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/hwy-include)
  # The kernel on Highway's WASM target alone, two lanes of doubles in f64x2 (what Highway 1.0.3
  # lacks for them is src/render/wasm_f64-inl.h): every browser that runs WebAssembly SIMD.
  target_compile_definitions(${name} PRIVATE HWY_COMPILE_ONLY_STATIC)
  target_compile_options(${name} PRIVATE -msimd128)
  target_link_options(${name} PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 # the blocking key reads and the frames yield to the page
    -sEXIT_RUNTIME=1 -sINVOKE_RUN=0 -sMODULARIZE=1 -sEXPORT_NAME=createMandex
    -sINITIAL_MEMORY=67108864
    "-sEXPORTED_FUNCTIONS=[${web_exports}]"
    "-sEXPORTED_RUNTIME_METHODS=[callMain,FS,UTF8ToString,stringToUTF8]"
    "--embed-file=${PROJECT_SOURCE_DIR}/web/1024x768.drv@/1024x768.drv")
  if(threads)
    target_compile_options(${name} PRIVATE -pthread)
    target_link_options(${name} PRIVATE -pthread -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency
                        -sENVIRONMENT=web,worker)
  else()
    # Node too: the build draws the site's icon with it (tools/web_icon.mjs).
    target_link_options(${name} PRIVATE -sENVIRONMENT=web,worker,node)
  endif()
  set_target_properties(${name} PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${web_site})
endfunction()

mandex_web_program(mandex ON)
mandex_web_program(mandex-plain OFF)

# The page itself, beside the program, and its web app manifest.
set(web_page_files index.html page.js style.css manifest.webmanifest)
set(web_page_outputs "")
foreach(file IN LISTS web_page_files)
  add_custom_command(OUTPUT ${web_site}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/web/${file} ${web_site}/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${file})
  list(APPEND web_page_outputs ${web_site}/${file})
endforeach()
add_custom_target(mandex_web_page ALL DEPENDS ${web_page_outputs})

# The renderer's tests in WebAssembly, under node (ctest --preset web): the kernel on each SIMD
# target this build has (WASM and EMU128) against the reference, the renderer's own tests and the
# portable arithmetic's. GoogleTest is built from Debian's sources for it.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -pthread) # its objects share the tests' memory
target_compile_options(gtest_main PRIVATE -pthread)
# The renderer without the kit, for the tests and the kernel's benchmark under node.
set(web_renderer_sources
  tests/helpers.cpp
  src/display/driver_file.cpp
  src/explorer/globals.cpp
  src/explorer/fractal.cpp
  src/explorer/fractal_reference.cpp
  src/render/escape_simd.cpp
  src/render/simd_targets.cpp
  src/render/workers.cpp)
add_executable(mandex_web_tests ${web_renderer_sources}
  tests/support.cpp
  tests/test_extended.cpp
  tests/test_fast.cpp
  tests/test_renderer.cpp)
target_include_directories(mandex_web_tests PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/hwy-include)
# Under node the long tests take their shorter runs, as under an emulator.
target_compile_definitions(mandex_web_tests PRIVATE HWY_COMPILE_ALL_ATTAINABLE MANDEX_EMULATOR="node")
target_compile_options(mandex_web_tests PRIVATE -msimd128 -pthread -Wno-missing-field-initializers)
target_link_libraries(mandex_web_tests PRIVATE gtest_main)
# Threads as the threaded page has them, all started before main so that none waits on node
# (a worker made later would wait for the main thread, which is waiting for it): the render pool
# and a test's own threads, one a core each.
target_link_options(mandex_web_tests PRIVATE -pthread "-sPTHREAD_POOL_SIZE=require('os').cpus().length*2+2" -sEXIT_RUNTIME=1
                    -sINITIAL_MEMORY=268435456 -sENVIRONMENT=node)
set_target_properties(mandex_web_tests PROPERTIES SUFFIX .js
                      CROSSCOMPILING_EMULATOR "${NODE_JS_EXECUTABLE};--no-experimental-fetch")
include(GoogleTest)
enable_testing()
gtest_discover_tests(mandex_web_tests DISCOVERY_TIMEOUT 60 TEST_FILTER -LongRun.*)
gtest_discover_tests(mandex_web_tests DISCOVERY_TIMEOUT 60 TEST_FILTER LongRun.* PROPERTIES LABELS long)

# The kernel alone on the page's target, one thread, and the fallback step's cost, under node:
# scripts/bench-web.sh prints them beside the page's figures.
add_executable(mandex_web_kernel_bench ${web_renderer_sources} bench/web_kernel_bench.cpp)
target_include_directories(mandex_web_kernel_bench PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/hwy-include)
target_compile_definitions(mandex_web_kernel_bench PRIVATE HWY_COMPILE_ONLY_STATIC MANDEX_EMULATOR="node")
target_compile_options(mandex_web_kernel_bench PRIVATE -msimd128)
target_link_options(mandex_web_kernel_bench PRIVATE -sENVIRONMENT=node -sINITIAL_MEMORY=67108864)
set_target_properties(mandex_web_kernel_bench PROPERTIES SUFFIX .js)

# The site's icon, the start view as the desktop's icon shows it, drawn by the page's own program
# under node (tools/web_icon.mjs).
add_custom_command(OUTPUT ${web_site}/icon.png
  COMMAND node --no-experimental-fetch ${PROJECT_SOURCE_DIR}/tools/web_icon.mjs
          $<TARGET_FILE:mandex-plain> ${web_site}/icon.png
  DEPENDS mandex-plain ${PROJECT_SOURCE_DIR}/tools/web_icon.mjs
  COMMENT "Drawing the site's icon")

# The service worker (web/sw.js) with the site's files and version: every file but itself.
set(web_site_files ${web_page_files} icon.png mandex.js mandex.wasm mandex.worker.js
                   mandex-plain.js mandex-plain.wasm)
list(JOIN web_site_files " " web_site_file_words)
add_custom_command(OUTPUT ${web_site}/sw.js
  COMMAND ${CMAKE_COMMAND} -DSITE=${web_site} "-DFILES=${web_site_file_words}"
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/web/sw.js -DOUT=${web_site}/sw.js
          -P ${PROJECT_SOURCE_DIR}/cmake/service_worker.cmake
  DEPENDS mandex mandex-plain ${web_page_outputs} ${web_site}/icon.png ${PROJECT_SOURCE_DIR}/web/sw.js
          ${PROJECT_SOURCE_DIR}/cmake/service_worker.cmake
  COMMENT "Writing the site's service worker" VERBATIM)
add_custom_target(mandex_web_site ALL DEPENDS ${web_site}/icon.png ${web_site}/sw.js)

# The web build (the preset `web`, through emscripten): a static site in <build>/site with the
# page (web/) and the program built twice, mandex.js with the render workers as threads for a
# page that is cross-origin isolated, mandex-plain.js on one thread for any other. Both draw the
# same bits: Extended is the portable arithmetic here (WebAssembly's long double is a quad).

# Highway is headers only for us; the host's copy, reached through a directory that holds it alone
# (the host's C library must stay out of the page's sight).
find_path(MANDEX_HWY_HEADERS hwy/highway.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/hwy-include)
file(CREATE_LINK ${MANDEX_HWY_HEADERS}/hwy ${CMAKE_BINARY_DIR}/hwy-include/hwy SYMBOLIC)
set(MANDEX_HWY_INCLUDE ${CMAKE_BINARY_DIR}/hwy-include)
add_compile_options(-msimd128) # WebAssembly SIMD, which every browser with it runs

# The folders of src/ that the page has, a library each in two builds (cmake/libraries.cmake):
# the program's two, the kit's core, the canvas surface and the page's platform (with the table of
# surfaces).
add_subdirectory(src/explorer)
add_subdirectory(src/render)
add_subdirectory(src/display)
add_subdirectory(src/display/canvas)
add_subdirectory(src/display/platform/web)

set(web_site ${CMAKE_BINARY_DIR}/site)
set(web_exports _main,_mandex_press,_mandex_type,_mandex_typed,_mandex_typed_length,_mandex_screen,_mandex_screen_stride,_mandex_screen_width,_mandex_screen_height,_mandex_save_screen,_mandex_write_cost,_mandex_string_buffer,_mandex_keys_waiting,_mandex_pointer,_mandex_cursor_x,_mandex_cursor_y,_mandex_cursor_corner,_mandex_anchor_x,_mandex_anchor_y,_mandex_views_stored,_mandex_view,_mandex_selection,_mandex_view_colours)

# One build of the program for the page; `threads`: with the render workers as threads.
function(mandex_web_program name threads)
  set(build "")
  if(NOT threads)
    set(build -plain)
  endif()
  add_executable(${name} ${mandex_entry} ${mandex_page_view})
  target_compile_definitions(${name} PRIVATE MANDEX_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name} PRIVATE mandex_explorer${build} mandex_render${build}
                        mandex_platform_web${build})
  target_link_options(${name} PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 # the blocking key reads and the frames yield to the page
    # The kernel, the tasks that run it and the canvas's write never yield: left as compiled,
    # without the checks that Asyncify otherwise adds to whatever could reach an indirect call.
    # Functions kept apart (HWY_NOINLINE) stay apart: Binaryen otherwise inlines every function
    # with one caller, whatever its size.
    -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=1000
    "-sASYNCIFY_REMOVE=['mandex_escape::*','columnRunCounts*','columnCounts*','*computeBlock*','*runOne*','*runClaimed*','*awaitTask*','canvasPutPixel*','markColumn*']"
    -sEXIT_RUNTIME=1 -sINVOKE_RUN=0 -sMODULARIZE=1 -sEXPORT_NAME=createMandex
    -sINITIAL_MEMORY=67108864
    "-sEXPORTED_FUNCTIONS=[${web_exports}]"
    "-sEXPORTED_RUNTIME_METHODS=[callMain,FS,UTF8ToString,stringToUTF8]"
    "--embed-file=${PROJECT_SOURCE_DIR}/web/1024x768.drv@/1024x768.drv")
  if(threads)
    # No pool of workers made ready before main() runs (each takes the browser some 100 ms and
    # the page's own thread a few): main() draws the first picture alone, and a worker is started
    # for each render thread once it is drawn (src/render/workers.cpp).
    target_link_options(${name} PRIVATE -pthread -sENVIRONMENT=web,worker)
  else()
    # Node too: the build draws the site's icon with it (tools/web_icon.mjs).
    target_link_options(${name} PRIVATE -sENVIRONMENT=web,worker,node)
  endif()
  set_target_properties(${name} PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${web_site})
endfunction()

mandex_web_program(mandex ON)
mandex_web_program(mandex-plain OFF)

# The page's poster program, run in a Worker of its own (web/poster-worker.js): the program's
# poster code on threads of its own, a worker for each core made ready as it loads, writing the
# PNG into its memory's file system.
add_executable(mandex-poster ${mandex_poster_entry})
target_link_libraries(mandex-poster PRIVATE mandex_explorer mandex_render mandex_platform_web)
target_link_options(mandex-poster PRIVATE -pthread -sENVIRONMENT=worker --no-entry
  -sMODULARIZE=1 -sEXPORT_NAME=createMandexPoster
  -sINITIAL_MEMORY=67108864 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=1073741824
  -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency+1
  "-sEXPORTED_FUNCTIONS=[_mandex_poster_shared,_mandex_poster_start,_mandex_poster_failure,_mandex_poster_threads,_malloc,_free]"
  "-sEXPORTED_RUNTIME_METHODS=[wasmMemory,FS,stringToUTF8,UTF8ToString]")
set_target_properties(mandex-poster PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${web_site})

# The page itself (its ES modules as they are, no bundling), beside the program, and its web app
# manifest. state.js gets the size of the program's history, the one constant in
# src/explorer/globals.h.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/explorer/globals.h history_line
     REGEX "^constexpr int historySize = [0-9]+;")
string(REGEX MATCH "[0-9]+" MANDEX_HISTORY_SIZE "${history_line}")
if(NOT MANDEX_HISTORY_SIZE)
  message(FATAL_ERROR "no historySize in src/explorer/globals.h")
endif()
configure_file(${PROJECT_SOURCE_DIR}/web/state.js ${CMAKE_BINARY_DIR}/state.js @ONLY)
set(web_page_modules page.js state.js status.js hooks.js keys.js pointer.js gestures.js overlay.js
                     layout.js lifecycle.js links.js history.js numbers.js save.js poster.js)
set(web_page_files index.html ${web_page_modules} poster-worker.js style.css manifest.webmanifest)
set(web_page_outputs "")
foreach(file IN LISTS web_page_files)
  set(source ${PROJECT_SOURCE_DIR}/web/${file})
  if(file STREQUAL state.js)
    set(source ${CMAKE_BINARY_DIR}/state.js)
  endif()
  add_custom_command(OUTPUT ${web_site}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${web_site}/${file}
    DEPENDS ${source})
  list(APPEND web_page_outputs ${web_site}/${file})
endforeach()
add_custom_target(mandex_web_page ALL DEPENDS ${web_page_outputs})

# The renderer's tests in WebAssembly, and the tests' helpers that the kernel's benchmark uses.
add_subdirectory(tests)

# The kernel alone on the page's target, one thread, and the fallback step's cost, under node:
# scripts/bench-web.sh prints them beside the page's figures.
add_executable(mandex_web_kernel_bench bench/web_kernel_bench.cpp)
target_link_libraries(mandex_web_kernel_bench PRIVATE mandex_test_helpers-plain mandex_explorer-plain
                      mandex_render-plain)
target_link_options(mandex_web_kernel_bench PRIVATE -sENVIRONMENT=node -sINITIAL_MEMORY=67108864
                    -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=1000)
set_target_properties(mandex_web_kernel_bench PROPERTIES SUFFIX .js)

# A poster of the start view on the page's threads and on one, under node.
add_executable(mandex_web_poster_bench bench/web_poster_bench.cpp)
target_link_libraries(mandex_web_poster_bench PRIVATE mandex_test_helpers mandex_explorer
                      mandex_render mandex_platform_web)
target_link_options(mandex_web_poster_bench PRIVATE -pthread
                    "-sPTHREAD_POOL_SIZE=require('os').cpus().length+2" -sEXIT_RUNTIME=1
                    -sINITIAL_MEMORY=268435456 -sENVIRONMENT=node)
set_target_properties(mandex_web_poster_bench PROPERTIES SUFFIX .js)

# The site's icon, the start view as the desktop's icon shows it, drawn by the page's own program
# under node (tools/web_icon.mjs).
add_custom_command(OUTPUT ${web_site}/icon.png
  COMMAND node --no-experimental-fetch ${PROJECT_SOURCE_DIR}/tools/web_icon.mjs
          $<TARGET_FILE:mandex-plain> ${web_site}/icon.png
  DEPENDS mandex-plain ${PROJECT_SOURCE_DIR}/tools/web_icon.mjs
  COMMENT "Drawing the site's icon")

# The service worker (web/sw.js) with the site's files and version: every file but itself.
set(web_site_files ${web_page_files} icon.png mandex.js mandex.wasm mandex.worker.js
                   mandex-plain.js mandex-plain.wasm mandex-poster.js mandex-poster.wasm
                   mandex-poster.worker.js)
list(JOIN web_site_files " " web_site_file_words)
add_custom_command(OUTPUT ${web_site}/sw.js
  COMMAND ${CMAKE_COMMAND} -DSITE=${web_site} "-DFILES=${web_site_file_words}"
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/web/sw.js -DOUT=${web_site}/sw.js
          -P ${PROJECT_SOURCE_DIR}/cmake/service_worker.cmake
  DEPENDS mandex mandex-plain mandex-poster ${web_page_outputs} ${web_site}/icon.png ${PROJECT_SOURCE_DIR}/web/sw.js
          ${PROJECT_SOURCE_DIR}/cmake/service_worker.cmake
  COMMENT "Writing the site's service worker" VERBATIM)
add_custom_target(mandex_web_site ALL DEPENDS ${web_site}/icon.png ${web_site}/sw.js)

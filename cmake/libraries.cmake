# A library a folder: each folder of src/ has a CMakeLists.txt that names its own files, once, in
# one mandex_library, and the programs, tests and benchmarks link the folders they use.
#
# In the web build each library is built twice, <name> with the render threads and <name>-plain
# without them, as WebAssembly objects built for shared memory and objects built without it do not
# link into one program. mandex_link links both builds of a library to both builds of others.

function(mandex_library name kind)
  add_library(${name} ${kind} ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(EMSCRIPTEN)
    target_compile_options(${name} PUBLIC -pthread)
    add_library(${name}-plain ${kind} ${ARGN})
    target_include_directories(${name}-plain PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

function(mandex_link name)
  target_link_libraries(${name} PUBLIC ${ARGN})
  if(EMSCRIPTEN)
    list(TRANSFORM ARGN APPEND -plain OUTPUT_VARIABLE plain)
    target_link_libraries(${name}-plain PUBLIC ${plain})
  endif()
endfunction()

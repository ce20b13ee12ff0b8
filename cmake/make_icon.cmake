# Renders the start view with mandex itself on a small screen in memory (keys: none, so the end of
# input quits at once) and makes the desktop icon of it.
#   cmake -DMANDEX=... -DICON_TOOL=... [-DEMULATOR="qemu-aarch64 -L ..."] -DWORK=dir -DOUT=icon.png
#         -P make_icon.cmake
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/1024x768.drv "surface offscreen\nwidth 256\nheight 192\ncolours 256\n")
set(ENV{GRAPHDUMP} ${WORK}/start.png)
execute_process(COMMAND ${emulator} ${MANDEX} WORKING_DIRECTORY ${WORK} INPUT_FILE /dev/null
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandex could not draw the icon's picture (status ${status})")
endif()
execute_process(COMMAND ${emulator} ${ICON_TOOL} ${WORK}/start.png ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandex_icon failed (status ${status})")
endif()

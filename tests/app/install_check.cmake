# `cmake --install` into a fresh prefix: the program, its download helper where the program looks for it, a
# desktop entry that starts it and names its icon, the icon itself and the third-party notice. The installed program runs (without a display it says so and ends with status 1).
# Usage: cmake -DBUILD=<build dir> -DPREFIX=<empty folder> -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(program ${PREFIX}/bin/reelmint)
set(helper ${PREFIX}/libexec/reelmint/reelmint-fetch)
set(entry ${PREFIX}/share/applications/app.reelmint.desktop.desktop)
set(icon ${PREFIX}/share/icons/hicolor/scalable/apps/app.reelmint.desktop.svg)
set(notice ${PREFIX}/share/doc/reelmint/THIRD-PARTY-NOTICES.txt)
foreach(file ${program} ${helper} ${entry} ${icon} ${notice})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(READ ${entry} text)
foreach(expected "\\[Desktop Entry\\]\n" "\nType=Application\n" "\nName=Reelmint\n" "\nExec=reelmint\n"
    "\nIcon=app.reelmint.desktop\n")
  if(NOT text MATCHES "${expected}")
    message(FATAL_ERROR "the desktop entry lacks \"${expected}\"")
  endif()
endforeach()
file(READ ${icon} svg)
if(NOT svg MATCHES "^<svg ")
  message(FATAL_ERROR "the icon is not an SVG picture")
endif()

# The helper runs on its own and refuses what it is not meant for.
execute_process(COMMAND ${helper} RESULT_VARIABLE status OUTPUT_VARIABLE said)
if(NOT status EQUAL 1 OR NOT said MATCHES "^failed other ")
  message(FATAL_ERROR "the installed download helper did not run: status ${status}: ${said}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${program}
  RESULT_VARIABLE status ERROR_VARIABLE said OUTPUT_QUIET)
if(NOT status EQUAL 1 OR NOT said MATCHES "cannot open the display")
  message(FATAL_ERROR "the installed program did not run: status ${status}: ${said}")
endif()

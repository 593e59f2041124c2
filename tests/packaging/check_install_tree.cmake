# Installs the build into a scratch prefix and checks that the menu entry's program and icon are
# the files installed beside it, so a renamed target or icon cannot leave a dead launcher.
# Takes BUILD_DIR, PREFIX, BINDIR and DATADIR.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(entry "${PREFIX}/${DATADIR}/applications/ostrell.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "missing ${entry}")
endif()
file(STRINGS "${entry}" exec REGEX "^Exec=")
file(STRINGS "${entry}" icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" exec "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")

foreach(path "${BINDIR}/${exec}" "${BINDIR}/ostrell-camsim"
             "${DATADIR}/icons/hicolor/scalable/apps/${icon}.svg")
  if(NOT EXISTS "${PREFIX}/${path}" OR IS_DIRECTORY "${PREFIX}/${path}")
    message(FATAL_ERROR "missing ${path}")
  endif()
endforeach()

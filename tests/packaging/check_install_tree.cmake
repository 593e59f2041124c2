# Installs the build into a scratch prefix and checks what a package needs beside the programs:
# the menu entry's program and icon are the files installed beside it, so a renamed target or
# icon cannot leave a dead launcher; every program has its manual page; the licence and the
# changelog are where Debian looks for them, gzipped reproducibly; the JPEG decoder module is where
# an installed program looks for it.
# Takes BUILD_DIR, PREFIX, BINDIR, DATADIR, LIBDIR, MANDIR and VERSION.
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

set(doc "${DATADIR}/doc/ostrell")
foreach(path "${BINDIR}/${exec}" "${BINDIR}/ostrell-camsim" "${BINDIR}/ostrell-capture"
             "${DATADIR}/icons/hicolor/scalable/apps/${icon}.svg"
             "${doc}/copyright" "${doc}/changelog.gz"
             "${LIBDIR}/ostrell/ostrell_jpeg_decoder.so")
  if(NOT EXISTS "${PREFIX}/${path}" OR IS_DIRECTORY "${PREFIX}/${path}")
    message(FATAL_ERROR "missing ${path}")
  endif()
endforeach()

# gzip -n: no flags (so no file name) and no time in the header, so builds are alike byte for
# byte.
function(check_gzipped path)
  file(READ "${path}" header HEX LIMIT 8)
  if(NOT header STREQUAL "1f8b080000000000")
    message(FATAL_ERROR "${path} is not gzipped without name and time: ${header}")
  endif()
endfunction()

file(GLOB programs RELATIVE "${PREFIX}/${BINDIR}" "${PREFIX}/${BINDIR}/*")
foreach(program ${programs})
  set(page "${PREFIX}/${MANDIR}/man1/${program}.1.gz")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "${program} has no manual page ${MANDIR}/man1/${program}.1.gz")
  endif()
  check_gzipped("${page}")
endforeach()

check_gzipped("${PREFIX}/${doc}/changelog.gz")
execute_process(COMMAND gzip -dc "${PREFIX}/${doc}/changelog.gz" OUTPUT_VARIABLE changelog
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT changelog MATCHES "^ostrell \\(${VERSION}\\) ")
  message(FATAL_ERROR "the changelog's first entry is not for version ${VERSION}")
endif()

file(READ "${PREFIX}/${doc}/copyright" copyright)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
   OR NOT copyright MATCHES "\nFiles: \\*\nCopyright: [0-9]+ [^\n]+\nLicense: Expat\n"
   OR NOT copyright MATCHES "\nLicense: Expat\n Permission is hereby granted")
  message(FATAL_ERROR "copyright is not in Debian's machine-readable form:\n${copyright}")
endif()

# What `make install` (cmake --install) puts under the prefix, and the Debian package cpack
# makes of it. DESTDIR stages the tree elsewhere; the programs find their data relative to
# where they are, so a staged or moved tree runs as it is.
include(GNUInstallDirs)

set(TORIVEL_ARM_DIR "${CMAKE_SOURCE_DIR}/build/arm" CACHE PATH "The arm build whose board image is installed")

install(TARGETS torivel-sim torivel-clips RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The Dynarmic core's JIT, loaded from lib/torivel beside the programs' bin, with what
# stands in for LLVM beside it.
if(TARGET torivel_dynarmic)
  install(TARGETS torivel_dynarmic torivel_llvm_stand_in LIBRARY DESTINATION lib/torivel)
endif()

# The clip set the simulator loads, its WAV files, and the inventory torivel-clips makes it from.
install(FILES "${TORIVEL_CLIPS_DIR}/clips.bin" "${TORIVEL_CLIPS_DIR}/clips.manifest"
  DESTINATION "${TORIVEL_DATA_SUBDIR}/clips")
install(DIRECTORY "${TORIVEL_CLIPS_DIR}/" DESTINATION "${TORIVEL_DATA_SUBDIR}/clips" FILES_MATCHING PATTERN "*.wav")
install(FILES "${CMAKE_SOURCE_DIR}/clips/inventory.txt" DESTINATION "${TORIVEL_DATA_SUBDIR}")

set(TORIVEL_ARM_DEBUG_DIR "${CMAKE_SOURCE_DIR}/build/arm-debug" CACHE PATH "The arm-debug build whose unoptimised image is installed")

# The board image, to load at 0x0C100000 on the board, and beside it the same image
# unoptimised, for stepping in a debugger (torivel-sim --image .../torivel-debug.elf).
install(FILES "${TORIVEL_ARM_DIR}/torivel.bin" "${TORIVEL_ARM_DIR}/torivel.elf" "${TORIVEL_ARM_DIR}/torivel.map"
  "${TORIVEL_ARM_DEBUG_DIR}/torivel-debug.bin" "${TORIVEL_ARM_DEBUG_DIR}/torivel-debug.elf"
  "${TORIVEL_ARM_DEBUG_DIR}/torivel-debug.map"
  DESTINATION "${TORIVEL_DATA_SUBDIR}/board")

# The chip's registers for debugger front ends' peripheral view.
install(FILES "${TORIVEL_SVD}" DESTINATION "${TORIVEL_DATA_SUBDIR}")

# The scenarios only: whatever else lies in the folder (a picture a run left there) is not one.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/examples/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples"
  FILES_MATCHING PATTERN "*.scn")
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/docs/scenarios.md"
  "${CMAKE_SOURCE_DIR}/packaging/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

install(FILES "${CMAKE_SOURCE_DIR}/sim/completion/torivel-sim"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

# Man pages, made from the programs' own --help and --version by help2man, with the sections
# their help does not give (EXAMPLES, SEE ALSO) from an include file each; installed
# compressed, as the changelog is.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man is missing (it makes the man pages): run scripts/bootstrap")
endif()
find_program(GZIP gzip REQUIRED)
set(TORIVEL_MAN_DIR "${CMAKE_BINARY_DIR}/man")
set(man_pages "")
foreach(prog IN ITEMS torivel-sim torivel-clips)
  if(prog STREQUAL "torivel-sim")
    set(what "the torivel talking clock on a simulated S3CEV40 board")
    set(include "${CMAKE_SOURCE_DIR}/sim/man/torivel-sim.h2m")
  else()
    set(what "make the clip set the torivel talking clock speaks with")
    set(include "${CMAKE_SOURCE_DIR}/clips/man/torivel-clips.h2m")
  endif()
  set(page "${TORIVEL_MAN_DIR}/${prog}.1")
  # gzip -n: no name or time in the file, so the same page gives the same bytes.
  add_custom_command(OUTPUT "${page}" "${page}.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${TORIVEL_MAN_DIR}"
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section 1 --name "${what}" --include "${include}"
            --output "${page}" "$<TARGET_FILE:${prog}>"
    COMMAND "${GZIP}" -9nkf "${page}"
    DEPENDS ${prog} "${include}"
    COMMENT "Man page of ${prog}"
    VERBATIM)
  list(APPEND man_pages "${page}.gz")
endforeach()
add_custom_command(OUTPUT "${TORIVEL_MAN_DIR}/changelog.gz"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${TORIVEL_MAN_DIR}"
  COMMAND "${GZIP}" -9nc "${CMAKE_SOURCE_DIR}/packaging/changelog" > "${TORIVEL_MAN_DIR}/changelog.gz"
  DEPENDS "${CMAKE_SOURCE_DIR}/packaging/changelog"
  COMMENT "The changelog, compressed")
add_custom_target(man_pages ALL DEPENDS ${man_pages} "${TORIVEL_MAN_DIR}/changelog.gz")
install(FILES ${man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${TORIVEL_MAN_DIR}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "torivel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "talking desk clock firmware for the S3CEV40 board, and its simulator")
set(CPACK_PACKAGE_DESCRIPTION "torivel-sim runs the torivel talking clock's firmware on a simulated S3CEV40 \
board (S3C44B0X), in a window with sound or headless from scenario files; torivel-clips makes its clip set. \
The board image and the clip set for the real board come with it.")
set(CPACK_PACKAGE_CONTACT "torivel maintainers <maintainers@users.noreply.c-seed-192ac991.example>")
# The package's maintainer: whoever makes it, as Debian's tools take it from DEBFULLNAME and
# DEBEMAIL (make package configures again, so they count when it runs); the project's
# maintainers otherwise.
if(NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Unicorn is opened with dlopen when the board image first runs on it, and SDL2, SDL2_ttf and
# libasound when a window opens, so the library scan does not see them: the package names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libunicorn2, libsdl2-2.0-0, libsdl2-ttf-2.0-0, libasound2")
set(CPACK_DEBIAN_COMPRESSION_TYPE "gzip")
include(CPack)

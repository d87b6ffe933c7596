# The memory map's plain constants for the build: every "constexpr uint32_t NAME = 0x...;"
# line of memory_map.h becomes the variable MAP_<NAME> (a hexadecimal string, as written).
function(torivel_read_memory_map)
  set(header "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/memory_map.h")
  file(STRINGS "${header}" lines REGEX "^constexpr uint32_t [A-Z0-9_]+ = 0x[0-9A-Fa-f]+;")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^constexpr uint32_t ([A-Z0-9_]+) = (0x[0-9A-Fa-f]+);.*" "\\1;\\2" pair "${line}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    set(MAP_${name} "${value}" PARENT_SCOPE)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
endfunction()

# The linker script with the image's load address and limit from the map, written to out.
function(torivel_configure_linker_script out)
  torivel_read_memory_map()
  if(NOT MAP_IMAGE_BASE OR NOT MAP_IMAGE_LIMIT)
    message(FATAL_ERROR "memory_map.h: no IMAGE_BASE or IMAGE_LIMIT literal")
  endif()
  set(IMAGE_BASE "${MAP_IMAGE_BASE}")
  set(IMAGE_LIMIT "${MAP_IMAGE_LIMIT}")
  configure_file("${CMAKE_SOURCE_DIR}/firmware/target/torivel.ld" "${out}" @ONLY)
endfunction()

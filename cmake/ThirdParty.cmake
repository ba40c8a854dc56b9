# The libraries the program links, for its third-party notice (tools/third_party_notices.mjs). Each find of a
# library that the program itself links declares it here, beside the find, with the version CMake found, its
# licence and the library files; the notice is written from these at build time.
add_custom_target(reelmint_third_party)

# reelmint_third_party(<name> VERSION <version> LICENSE <SPDX expression> [URL <home page>] [FILES <library>...]
#   [MATCH <regex>])
# A FILES entry may name an imported target instead of a file. MATCH keeps only the files whose name matches: a
# pkg-config module lists the libraries it pulls in as well.
function(reelmint_third_party name)
  cmake_parse_arguments(ARG "" "VERSION;LICENSE;URL;MATCH" "FILES" ${ARGN})
  set(resolved)
  foreach(file IN LISTS ARG_FILES)
    if(TARGET ${file})
      get_target_property(location ${file} IMPORTED_LOCATION)
      get_target_property(configurations ${file} IMPORTED_CONFIGURATIONS)
      foreach(configuration IN LISTS configurations)
        if(NOT location)
          get_target_property(location ${file} IMPORTED_LOCATION_${configuration})
        endif()
      endforeach()
      if(location)
        list(APPEND resolved ${location})
      endif()
    else()
      list(APPEND resolved ${file})
    endif()
  endforeach()
  set(ARG_FILES ${resolved})
  if(ARG_MATCH)
    list(FILTER ARG_FILES INCLUDE REGEX "${ARG_MATCH}")
  endif()
  if(NOT ARG_LICENSE)
    message(FATAL_ERROR "reelmint_third_party(${name}): the licence is missing")
  endif()
  set(files "")
  foreach(file IN LISTS ARG_FILES)
    if(NOT files STREQUAL "")
      string(APPEND files ",")
    endif()
    string(APPEND files "\"${file}\"")
  endforeach()
  set_property(TARGET reelmint_third_party APPEND PROPERTY NOTICE_ENTRIES
    "{\"name\":\"${name}\",\"version\":\"${ARG_VERSION}\",\"license\":\"${ARG_LICENSE}\",\"url\":\"${ARG_URL}\",\"files\":[${files}]}")
endfunction()

# Writes the declared libraries as a JSON array to <output> when the build is generated (so declarations made in
# folders configured later are included).
function(reelmint_write_third_party output)
  file(GENERATE OUTPUT ${output}
    CONTENT "[$<JOIN:$<TARGET_PROPERTY:reelmint_third_party,NOTICE_ENTRIES>,$<COMMA>\n>]\n")
endfunction()

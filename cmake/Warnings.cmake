# Our own targets build with every useful warning as an error; third-party headers come in as SYSTEM.
function(reelmint_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror
    # GCC 12 reports -Wrestrict inside libstdc++'s own std::string code at -O2 and above (GCC bug 105329),
    # a false positive we cannot fix at our call sites.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()

# A static library for one layer: reelmint_module(core SOURCES ... LINKS ...)
function(reelmint_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(reelmint_${name} STATIC ${ARG_SOURCES})
  target_include_directories(reelmint_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(reelmint_${name} PUBLIC ${ARG_LINKS})
  reelmint_warnings(reelmint_${name})
endfunction()

# A GoogleTest suite: reelmint_test(core_json LABEL unit SOURCES ... LINKS ...). COST, about the seconds each of its
# tests takes, makes ctest start a suite of long tests early even in a fresh build tree, which has no timings yet.
function(reelmint_test name)
  cmake_parse_arguments(ARG "" "LABEL;COST" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  reelmint_warnings(${name})
  set(cost)
  if(ARG_COST)
    set(cost COST ${ARG_COST})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} ${cost} DISCOVERY_TIMEOUT 60)
endfunction()

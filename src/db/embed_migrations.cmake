# Turns migrations/<version>_<description>.sql into a C++ table of their exact bytes, so the program never reads
# them at run time and the checksums are taken over the very text that was built in. The checksums are taken here
# too: hashing at start-up would wake the whole crypto library for text that never changes after the build.
#   cmake -DMIGRATIONS_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_migrations.cmake
file(GLOB files LIST_DIRECTORIES false "${MIGRATIONS_DIR}/*.sql")
list(SORT files COMPARE NATURAL)

set(tables "")
set(rows "")
set(previous -1)
set(index 0)
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  if(NOT name MATCHES "^([0-9]+)_([A-Za-z0-9_]+)\\.sql$")
    message(FATAL_ERROR "migration file name must be <version>_<description>.sql: ${name}")
  endif()
  set(version "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^0+([0-9])" "\\1" version "${version}")
  if(NOT version GREATER previous)
    message(FATAL_ERROR "migration versions must increase: ${name}")
  endif()
  set(previous ${version})

  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # 16 bytes per source line keeps the generated file readable.
  string(REGEX REPLACE "(................................)" "\\1|" chunked "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${chunked}")
  string(REPLACE "|" "\"\n    \"" escaped "${escaped}")

  file(SHA384 "${file}" digest)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " digest_bytes "${digest}")
  string(REGEX REPLACE ", $" "" digest_bytes "${digest_bytes}")

  string(APPEND tables "// ${name}\nconstexpr char kSql${index}[] = \"${escaped}\";\nstatic_assert(sizeof kSql${index} == ${size} + 1);\n\n")
  string(APPEND rows "    EmbeddedMigration { ${version}, \"${description}\", std::string_view(kSql${index}, ${size}),\n        { ${digest_bytes} } },\n")
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  message(FATAL_ERROR "no migrations found in ${MIGRATIONS_DIR}")
endif()

set(content "// Generated at build time from the migrations folder; edit the .sql files instead.
#include \"db/embedded_migrations.hpp\"

#include <array>

namespace reelmint::db {
namespace {

${tables}constexpr std::array<EmbeddedMigration, ${index}> kMigrations {
${rows}};

} // namespace

std::span<const EmbeddedMigration> embedded_migrations() noexcept { return kMigrations; }

} // namespace reelmint::db
")

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")

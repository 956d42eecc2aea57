# Turns the page build (DIST) into a C++ source (OUTPUT) defining
# kiln::embedded_assets(), one byte array per file.
# Usage: cmake -DDIST=<folder> -DOUTPUT=<file.cc> -P embed_assets.cmake

if(NOT EXISTS "${DIST}/index.html")
  message(FATAL_ERROR "embed_assets: ${DIST}/index.html is missing; the page build did not run")
endif()

file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
string(REPEAT "0x..," 24 line)  # CMake regular expressions have no {n}
foreach(file IN LISTS files)
  if(file MATCHES "[\"\\\\]")
    message(FATAL_ERROR "embed_assets: unsupported file name ${file}")
  endif()
  file(READ "${DIST}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Short lines keep the generated file readable.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  if(size EQUAL 0)
    set(bytes "0")
  endif()
  string(APPEND arrays "constexpr unsigned char kFile${index}[] = {\n${bytes}};\n")
  string(APPEND table "    {\"/${file}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from the page build by cmake/embed_assets.cmake; do not edit.
#include \"app/assets.h\"

namespace kiln {
namespace {

${arrays}
constexpr EmbeddedAsset kAssets[] = {
${table}};

}  // namespace

std::span<const EmbeddedAsset> embedded_assets() { return kAssets; }

}  // namespace kiln
")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

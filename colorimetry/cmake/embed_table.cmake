# Turns one data file into a C++ source that holds its bytes, so that the
# library needs no file at run time. Called at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed_table.cmake
# Bytes, not a raw string literal: some compilers cap the length of a literal
# far below the size of the 1-nm sample table.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line per 32 bytes keeps the generated file readable by editors.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <string_view>

namespace colorimetry::embedded {
namespace {
constexpr unsigned char kBytes[] = {
${bytes}0x00};
}  // namespace
std::string_view ${SYMBOL}() {
    return {reinterpret_cast<const char*>(kBytes), ${byte_count}};
}
}  // namespace colorimetry::embedded
")

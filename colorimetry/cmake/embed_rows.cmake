# Turns a large sample table (a CSV of whole-nanometre rows, one column per
# sample) into a C++ source that holds its values as doubles, row by row and
# padded with zeros to a multiple of PAD samples: the layout the sample sums
# read. Nothing is parsed at run time, and the read-only pages come from the
# program file a few at a time instead of being filled one by one.
#   cmake -DINPUT=<file.csv> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DPAD=<n> -P embed_rows.cmake
# The compiler reads each decimal literal to the nearest double, as the CSV
# parser does: the values are the same to the bit (a test compares them).
file(STRINGS "${INPUT}" lines)
list(POP_FRONT lines header)
string(REPLACE "," ";" names "${header}")
list(LENGTH names columns)
math(EXPR samples "${columns} - 1")
math(EXPR stride "(${samples} + ${PAD} - 1) / ${PAD} * ${PAD}")
math(EXPR padding "${stride} - ${samples}")
set(zeros "")
foreach(i RANGE 1 ${padding})
    if(padding GREATER 0)
        string(APPEND zeros "0,")
    endif()
endforeach()
set(values "")
set(wavelengths "")
set(rows 0)
foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        continue()
    endif()
    string(REPLACE "," ";" cells "${line}")
    list(LENGTH cells count)
    if(NOT count EQUAL columns)
        message(FATAL_ERROR "${INPUT}: a row with ${count} cells instead of ${columns}")
    endif()
    list(POP_FRONT cells nm)
    foreach(cell IN LISTS cells)
        if(cell STREQUAL "")
            message(FATAL_ERROR "${INPUT}: a blank cell at ${nm} nm")
        endif()
    endforeach()
    list(JOIN cells "," row)
    string(APPEND values "${row},${zeros}\n")
    string(APPEND wavelengths "${nm},")
    math(EXPR rows "${rows} + 1")
endforeach()
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.
#include \"embedded_tables.hpp\"

namespace colorimetry::embedded {
namespace {
constexpr double kWavelengths[${rows}] = {${wavelengths}};
alignas(64) constexpr double kValues[${rows} * ${stride}] = {
${values}};
}  // namespace
TableRows ${SYMBOL}_rows() {
    return {kWavelengths, ${samples}, ${stride}, kValues};
}
}  // namespace colorimetry::embedded
")

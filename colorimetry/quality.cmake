# Colour-quality methods: NIST CQS 7.4, ANSI/IES TM-30-18 with its CAM02-UCS
# model, and the spectral similarity index. Paths are relative to colorimetry/.
set(COLORIMETRY_QUALITY_SOURCES
    src/cam02_ucs.cpp
    src/cqs.cpp
    src/ssi.cpp
    src/tm30.cpp)
set(COLORIMETRY_QUALITY_TESTS)

# SSI rounds its result with the project's ties-to-even helper. The library
# target is defined after this file is read, hence the deferred call.
cmake_language(DEFER CALL target_link_libraries colorimetry PRIVATE tavrelo::common)

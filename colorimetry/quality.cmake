# Colour-quality methods: NIST CQS 7.4, ANSI/IES TM-30-18 with its CAM02-UCS
# model, and the spectral similarity index. Paths are relative to colorimetry/.
set(COLORIMETRY_QUALITY_SOURCES
    src/cam02_ucs.cpp
    src/cqs.cpp
    src/matrix3.hpp
    src/ssi.cpp
    src/tm30.cpp)
set(COLORIMETRY_QUALITY_TESTS
    tests/cqs_tm30_ssi_input_test.cpp
    tests/cqs_tm30_ssi_reference_test.cpp
    tests/ssi_test.cpp
    tests/tm30_test.cpp)

# SSI rounds its result with the project's ties-to-even helper. The library
# target is defined after this file is read, hence the deferred call.
cmake_language(DEFER CALL target_link_libraries colorimetry PRIVATE tavrelo::common)

if(BUILD_TESTING)
    # Arbitrary spectra through TM-30, CQS and SSI; each input costs about
    # 0.1 ms, so a few thousand runs stay within a second or two.
    tavrelo_add_fuzz(NAME colorimetry_quality_fuzz
        SOURCE tests/cqs_tm30_ssi_fuzz.cpp
        LIBS colorimetry::colorimetry
        RUNS 3000)
endif()

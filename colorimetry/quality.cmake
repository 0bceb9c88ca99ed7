# Colour-quality methods: NIST CQS 7.4, ANSI/IES TM-30-18 with its CAM02-UCS
# model, and the spectral similarity index. Paths are relative to colorimetry/.
set(COLORIMETRY_QUALITY_SOURCES
    src/cam02_ucs.cpp
    src/cqs.cpp
    src/matrix3.hpp
    src/sample_sums.cpp
    src/ssi.cpp
    src/tm30.cpp)
set(COLORIMETRY_QUALITY_TESTS
    tests/cam02_ucs_test.cpp
    tests/cqs_tm30_ssi_input_test.cpp
    tests/cqs_tm30_ssi_reference_test.cpp
    tests/previous_comparison_test.cpp
    tests/sample_sums_test.cpp
    tests/ssi_test.cpp
    tests/tm30_test.cpp)

# No fused multiply-add in the sample sums: every vector width gives the same
# bits (see src/sample_sums.cpp).
set_source_files_properties(src/sample_sums.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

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

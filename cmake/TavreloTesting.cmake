# Test helpers: one GoogleTest binary per test file group, registered with CTest.

if(CMAKE_CROSSCOMPILING AND WIN32)
    # GoogleTest from Debian's sources, built with the same toolchain.
    set(TAVRELO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${TAVRELO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # (it names its targets GTest::gtest, GTest::gmock... itself)
else()
    find_package(GTest REQUIRED)
endif()
include(CTest)

# What runs a built program in a test command that is not the program
# itself (a script given its path): Wine in a Windows cross build, nothing
# otherwise.
set(TAVRELO_TEST_RUNNER ${CMAKE_CROSSCOMPILING_EMULATOR})

# What every test of this machine's own build runs under: a PID namespace
# of its own, so that no process a test starts outlives it
# (cmake/testbed/with-own-pids.sh). Not for a cross build: its tests share
# one Wine server, which must outlive each of them.
if(CMAKE_CROSSCOMPILING)
    set(TAVRELO_TEST_REAPER "")
else()
    set(TAVRELO_TEST_REAPER ${PROJECT_SOURCE_DIR}/cmake/testbed/with-own-pids.sh)
endif()

# tavrelo_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [LABELS <labels...>] [ENVIRONMENT <VAR=value...>]
#                   [WRAPPER <command...>] [TIMEOUT <seconds>])
# The binary links GTest::gtest_main unless it provides its own main (NO_MAIN).
function(tavrelo_add_gtest)
    cmake_parse_arguments(T "NO_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;WRAPPER" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock tavrelo::warnings)
    if(NOT T_NO_MAIN)
        target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    endif()
    if(T_WRAPPER OR TAVRELO_TEST_REAPER)
        add_test(NAME ${T_NAME}
                 COMMAND ${TAVRELO_TEST_REAPER} ${T_WRAPPER} $<TARGET_FILE:${T_NAME}>)
    else()
        # By target name, so that a cross build runs it through its emulator.
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if(T_ENVIRONMENT)
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
endfunction()

# tavrelo_add_fuzz(NAME <name> SOURCE <harness.cpp> LIBS <targets...> [RUNS <n>]
#                  [CORPUS <seed files...>])
# The harness defines LLVMFuzzerTestOneInput. It is always built against our
# seeded random driver and run by CTest (under the sanitizers in CI); with
# TAVRELO_LIBFUZZER and clang it is also built as a real libFuzzer binary.
function(tavrelo_add_fuzz)
    cmake_parse_arguments(F "" "NAME;SOURCE;RUNS" "LIBS;CORPUS" ${ARGN})
    if(NOT F_RUNS)
        set(F_RUNS 20000)
    endif()
    add_executable(${F_NAME} ${F_SOURCE})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} tavrelo::fuzz_driver tavrelo::warnings)
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} --runs=${F_RUNS} ${F_CORPUS})
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
    if(TAVRELO_LIBFUZZER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_executable(${F_NAME}_libfuzzer ${F_SOURCE})
        target_compile_options(${F_NAME}_libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${F_NAME}_libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${F_NAME}_libfuzzer PRIVATE ${F_LIBS})
    endif()
endfunction()

# Build switches shared by every target of the project.

option(TAVRELO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAVRELO_WERROR "Treat compiler warnings as errors" OFF)
option(TAVRELO_LIBFUZZER "Also build libFuzzer binaries (needs clang)" OFF)

add_library(tavrelo_warnings INTERFACE)
add_library(tavrelo::warnings ALIAS tavrelo_warnings)
target_compile_options(tavrelo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough
    $<$<BOOL:${TAVRELO_WERROR}>:-Werror>)

if(TAVRELO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    # GCC's flow analysis sees the sanitizers' instrumentation and reports
    # uninitialised values that are not (e.g. inside std::regex); GCC's own
    # manual warns that -fsanitize=address gives such false positives.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
    add_link_options(-fsanitize=address,undefined)
endif()

# The hardening Debian builds its own packages with (dpkg-buildflags with
# hardening=+all): the release build is the one the package ships.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT TAVRELO_SANITIZE AND NOT WIN32)
    add_compile_definitions(_FORTIFY_SOURCE=2)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

find_package(Threads REQUIRED)
if(CMAKE_CROSSCOMPILING AND WIN32)
    # Debian ships the header-only JSON library for the build machine only:
    # its headers are copied alone, so that no other header of /usr/include
    # reaches the Windows compiler.
    find_path(TAVRELO_HOST_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    file(COPY ${TAVRELO_HOST_NLOHMANN_DIR}/nlohmann
         DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                               ${CMAKE_BINARY_DIR}/host-headers)
else()
    find_package(nlohmann_json 3.10 REQUIRED)
endif()

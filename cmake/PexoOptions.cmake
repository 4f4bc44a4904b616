# Warnings and sanitizers shared by the library, its tests and its benchmarks.

option(PEXO_WERROR "Treat warnings as errors (the test scripts turn it on)" OFF)

function(pexo_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           -Wnon-virtual-dtor -Woverloaded-virtual)
    if(PEXO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A benchmark build that time-stamps each request's hand-overs between the
# server's jobs (base/hop_trace.h, bench/hop_table.py). Never on in a release.
option(PEXO_TRACE_HOPS "Time-stamp the server's hand-overs for the benchmark" OFF)
if(PEXO_TRACE_HOPS)
    add_compile_definitions(PEXO_TRACE_HOPS)
endif()

# The fuzz build instruments everything for libFuzzer's coverage and runs it
# under AddressSanitizer and UndefinedBehaviorSanitizer.
option(PEXO_BUILD_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang++)" OFF)
if(PEXO_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PEXO_BUILD_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++-14)")
    endif()
    set(PEXO_SANITIZE "address,undefined")
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(PEXO_SANITIZE)
    set(_pexo_san_flags -fsanitize=${PEXO_SANITIZE} -fno-omit-frame-pointer)
    if(NOT PEXO_SANITIZE STREQUAL "thread")
        list(APPEND _pexo_san_flags -fno-sanitize-recover=all)
    endif()
    add_compile_options(${_pexo_san_flags})
    add_link_options(${_pexo_san_flags})
endif()

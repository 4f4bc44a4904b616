# scripts/run installs the build set, which holds what building needs and
# nothing of the tests; the test set holds what the tests need.
#   cmake -DSOURCE_DIR=<checkout> -P deps_check.cmake
cmake_policy(SET CMP0057 NEW) # if(IN_LIST)

function(packages set variable)
    execute_process(COMMAND bash ${SOURCE_DIR}/scripts/deps --list ${set}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "scripts/deps --list ${set} failed (${result}): ${err}")
    endif()
    string(STRIP "${out}" out)
    string(REPLACE "\n" ";" out "${out}")
    set(${variable} "${out}" PARENT_SCOPE)
endfunction()

file(STRINGS ${SOURCE_DIR}/scripts/run run_lines REGEX "^scripts/deps")
if(NOT run_lines STREQUAL "scripts/deps build")
    message(FATAL_ERROR "scripts/run installs through \"${run_lines}\", not \"scripts/deps build\"")
endif()

# ... so its build leaves out the tests, which need more (GoogleTest).
file(STRINGS ${SOURCE_DIR}/scripts/run configure REGEX "^cmake -S")
if(NOT configure MATCHES "-DPEXO_BUILD_TESTS=OFF")
    message(FATAL_ERROR "scripts/run builds the tests, which the build set cannot: ${configure}")
endif()

packages(build build_set)
if(NOT build_set STREQUAL "cmake;ninja-build;g++;pkg-config")
    message(FATAL_ERROR "the build set is \"${build_set}\"")
endif()

packages(test test_set)
foreach(needed IN ITEMS cmake g++ libgtest-dev curl php-cgi chromium libbenchmark-dev locales)
    if(NOT needed IN_LIST test_set)
        message(FATAL_ERROR "the test set lacks ${needed}: ${test_set}")
    endif()
endforeach()

# Run by CTest: the README's quick start stays true. Takes the program, the
# command that compiles it and the output it shows from README.md's "Quick
# start" section, installs the library into a scratch prefix, runs the
# command there as written and compares what the program prints.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
    endif()
    set(last_output "${out}" PARENT_SCOPE)
endfunction()

# The text of the fenced block of the given language that starts at or after
# offset `from` in `text`; `next` gets the offset after it.
function(fenced_block text from language result next)
    string(SUBSTRING "${text}" ${from} -1 rest)
    string(FIND "${rest}" "```${language}\n" open)
    if(open EQUAL -1)
        message(FATAL_ERROR "README quick start: no ${language} block")
    endif()
    string(LENGTH "```${language}\n" opener)
    math(EXPR body_start "${open} + ${opener}")
    string(SUBSTRING "${rest}" ${body_start} -1 body)
    string(FIND "${body}" "```\n" close)
    string(SUBSTRING "${body}" 0 ${close} block)
    set(${result} "${block}" PARENT_SCOPE)
    math(EXPR after "${from} + ${body_start} + ${close} + 4")
    set(${next} ${after} PARENT_SCOPE)
endfunction()

file(READ ${README} readme)
string(FIND "${readme}" "## Quick start\n" section)
if(section EQUAL -1)
    message(FATAL_ERROR "README.md has no quick start")
endif()
fenced_block("${readme}" ${section} sh install_steps at)
fenced_block("${readme}" ${at} cpp program at)
fenced_block("${readme}" ${at} sh build_steps at)
fenced_block("${readme}" ${at} text expected at)
file(WRITE ${WORK_DIR}/quickstart.cpp "${program}")

# The compile command as the README writes it, against the scratch prefix;
# LD_LIBRARY_PATH stands in for the ldconfig run of a real installation.
string(REGEX MATCH "(^|\n)(c\\+\\+ [^\n]*)" _ "${build_steps}")
set(compile "${CMAKE_MATCH_2}")
if(NOT compile)
    message(FATAL_ERROR "README quick start: no c++ command")
endif()
string(REPLACE "c++ " "${CXX} " compile "${compile}")
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(sh -c "${compile}")
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
run(${WORK_DIR}/quickstart)

string(STRIP "${last_output}" got)
string(STRIP "${expected}" expected)
if(NOT got STREQUAL expected)
    message(FATAL_ERROR "the quick start prints\n${got}\nwhere README.md shows\n${expected}")
endif()
message("README quick start: built with \"${compile}\" and printed what README.md shows")

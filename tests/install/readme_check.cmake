# Run by CTest: a quick start of README.md stays true. Takes the program and
# the command that compiles it from the README section SECTION (its first
# cpp block, and the first sh block after it that holds a "c++" line),
# installs the library into a scratch prefix, writes the program under the
# name the command compiles and runs the command there as written. Then
# either compares what the program prints with the section's text block
# after the command (no BROWSER_SCRIPT), or runs the browser test
#   NODE RUNNER BROWSER_SCRIPT <the built program>
# (tests/browser/run.mjs), which starts the program and drives it in Chromium.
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
        message(FATAL_ERROR "README \"${SECTION}\": no ${language} block")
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
string(FIND "${readme}" "## ${SECTION}\n" section)
if(section EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"${SECTION}\"")
endif()
fenced_block("${readme}" ${section} cpp program at)
set(compile "")
while(NOT compile)
    fenced_block("${readme}" ${at} sh build_steps at)
    string(REGEX MATCH "(^|\n)(c\\+\\+ [^\n]*)" _ "${build_steps}")
    set(compile "${CMAKE_MATCH_2}")
endwhile()

# The compile command as the README writes it, against the scratch prefix;
# LD_LIBRARY_PATH stands in for the ldconfig run of a real installation.
string(REGEX MATCH "[^ ]+\\.cpp" source "${compile}")
string(REGEX MATCH "-o ([^ ]+)" _ "${compile}")
set(binary "${CMAKE_MATCH_1}")
if(NOT source OR NOT binary)
    message(FATAL_ERROR "README \"${SECTION}\": no source or no -o in \"${compile}\"")
endif()
file(WRITE ${WORK_DIR}/${source} "${program}")
string(REPLACE "c++ " "${CXX} " command "${compile}")
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(sh -c "${command}")
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)

if(BROWSER_SCRIPT)
    run(${NODE} ${RUNNER} ${BROWSER_SCRIPT} ${WORK_DIR}/${binary})
    message("README \"${SECTION}\": built with \"${compile}\"; ${last_output}")
    return()
endif()

fenced_block("${readme}" ${at} text expected at)
run(${WORK_DIR}/${binary})
string(STRIP "${last_output}" got)
string(STRIP "${expected}" expected)
if(NOT got STREQUAL expected)
    message(FATAL_ERROR "the quick start prints\n${got}\nwhere README.md shows\n${expected}")
endif()
message("README \"${SECTION}\": built with \"${compile}\" and printed what README.md shows")

# Run by CTest: a quick start of README.md stays true. Takes the program and
# the command that compiles it from the README section SECTION (its first
# cpp block, and the first sh block after it that holds a "c++" line),
# installs the library into a scratch prefix, writes the program under the
# name the command compiles and runs the command there as written. Then
# either compares what the program prints with the section's text block
# after the command (no BROWSER_SCRIPT), or runs the browser test
#   NODE RUNNER BROWSER_SCRIPT <the built program>
# (tests/browser/run.mjs), which starts the program and drives it in Chromium.
# A section that holds a "cmake --install" command installs with it, as
# written but into the scratch prefix and from BUILD_DIR; with STRIPPED the
# library it installs must have no symbol table left (READELF tells).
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

# The section's own install command, if it has one: its words with the build
# folder and the prefix replaced, and without sudo.
string(SUBSTRING "${readme}" ${section} -1 section_text)
string(FIND "${section_text}" "\n## " section_end)
string(SUBSTRING "${section_text}" 0 ${section_end} section_text)
set(install ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(written "${install}")
if(section_text MATCHES "(^|\n)(sudo )?cmake (--install [^\n]*)")
    set(written "${CMAKE_MATCH_2}cmake ${CMAKE_MATCH_3}")
    separate_arguments(words UNIX_COMMAND "${CMAKE_MATCH_3}")
    set(install ${CMAKE_COMMAND})
    set(replace "")
    foreach(word IN LISTS words)
        if(replace STREQUAL "--install")
            set(word ${BUILD_DIR})
        elseif(replace STREQUAL "--prefix")
            set(word ${prefix})
            set(prefixed ON)
        endif()
        set(replace ${word})
        list(APPEND install ${word})
    endforeach()
    if(NOT prefixed) # never into the machine's own folders
        message(FATAL_ERROR "README \"${SECTION}\": no --prefix in \"${written}\"")
    endif()
endif()
run(${install})
if(STRIPPED)
    file(GLOB library ${prefix}/lib/libpexo.so.*.*)
    run(${READELF} -S --wide ${library})
    if(last_output MATCHES "\\.symtab")
        message(FATAL_ERROR "README \"${SECTION}\": \"${written}\" leaves the library unstripped")
    endif()
endif()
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

# A configure that requires the browser tests fails when any of their tools
# is missing, and names it; one that does not require them only warns.
#   cmake -DSOURCE_DIR=<checkout> -P browser_tools_check.cmake
include(${SOURCE_DIR}/cmake/PexoBrowserTests.cmake)

if(DEFINED REPORT)
    # The second half: run in a process of its own, since a failed
    # configure ends the script.
    pexo_browser_tools_missing(missing /nonexistent/node /nonexistent/chromium /nonexistent)
    pexo_report_browser_tools("${missing}" ${REPORT})
    return()
endif()

pexo_browser_tools_missing(missing /nonexistent/node /nonexistent/chromium /nonexistent)
foreach(tool IN ITEMS "node" "playwright-core" "/nonexistent/chromium")
    if(NOT missing MATCHES "${tool}")
        message(FATAL_ERROR "${tool} is not reported missing: ${missing}")
    endif()
endforeach()

foreach(required IN ITEMS ON OFF)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DREPORT=${required}
                            -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_VARIABLE out)
    if(required AND result EQUAL 0)
        message(FATAL_ERROR "a required run passed without node and chromium: ${err}")
    endif()
    if(NOT required AND NOT result EQUAL 0)
        message(FATAL_ERROR "a run that does not require the browser tests failed: ${err}")
    endif()
    if(NOT err MATCHES "missing: node, playwright-core.*/nonexistent/chromium")
        message(FATAL_ERROR "the message does not name what is missing: ${err}")
    endif()
endforeach()

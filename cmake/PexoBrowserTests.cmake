# What the browser tests (tests/browser/run.mjs) need: node, playwright-core
# from npm (scripts/deps test runs npm ci in tests/browser) and Debian's
# chromium. The test build and tests/scripts/browser_tools_check.cmake share
# these two functions.

# pexo_browser_tools_missing(<variable> <node> <chromium> <node_modules>):
# sets the variable to the list of what is missing (empty when nothing is).
function(pexo_browser_tools_missing variable node chromium modules)
    set(missing)
    if(NOT node OR NOT EXISTS "${node}")
        list(APPEND missing "node")
    endif()
    if(NOT EXISTS "${modules}/playwright-core/package.json")
        list(APPEND missing "playwright-core (npm ci in tests/browser; needs npm)")
    endif()
    if(NOT EXISTS "${chromium}")
        list(APPEND missing "${chromium}")
    endif()
    set(${variable} "${missing}" PARENT_SCOPE)
endfunction()

# pexo_report_browser_tools(<missing> <required>): with something missing,
# a required run fails here (a CI run must not pass without its browser
# tests); otherwise the browser tests are left out with a warning.
function(pexo_report_browser_tools missing required)
    if(NOT missing)
        return()
    endif()
    list(JOIN missing ", " what)
    if(required)
        message(FATAL_ERROR "The browser tests cannot run, missing: ${what}. "
                            "scripts/deps test installs them (PEXO_REQUIRE_BROWSER_TESTS is on).")
    endif()
    message(WARNING "The browser tests are left out, missing: ${what} (scripts/deps test).")
endfunction()

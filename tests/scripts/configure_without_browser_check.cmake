# The whole project configures with its tests but without the browser tools,
# warning that the browser tests are left out; a configure that requires them
# fails instead. node is made missing through its cached path.
#   cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -DGENERATOR=<generator>
#         -DCXX=<compiler> -P configure_without_browser_check.cmake
foreach(required IN ITEMS OFF ON)
    set(build ${WORK_DIR}/required-${required})
    file(REMOVE_RECURSE ${build})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
                -DCMAKE_CXX_COMPILER=${CXX} -DPEXO_BUILD_TESTS=ON
                -DPEXO_NODE=/nonexistent/node -DPEXO_REQUIRE_BROWSER_TESTS=${required}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT err MATCHES "missing: node")
        message(FATAL_ERROR "required=${required}: the missing node is not named:\n${err}")
    endif()
    if(required AND result EQUAL 0)
        message(FATAL_ERROR "a configure that requires the browser tests passed without node")
    endif()
    if(NOT required)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "a configure without the browser tools failed:\n${err}")
        endif()
        if(NOT err MATCHES "The browser tests are left out")
            message(FATAL_ERROR "no warning that the browser tests are left out:\n${err}")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

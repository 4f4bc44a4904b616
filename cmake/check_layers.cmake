# The layering test: every file of a layer's folder, and of its tests, may
# include only its own layer and the layers it names (LAYER_MAP, written at
# configure time: one "layer:allowed,allowed" line per layer).
#   cmake -DSOURCE_DIR=<project> -DLAYER_MAP=<file> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LAYER_MAP} lines)
set(layers "")
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([^:]+):(.*)$" _ "${line}")
    list(APPEND layers ${CMAKE_MATCH_1})
    string(REPLACE "," ";" allowed_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

set(failures 0)
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files
        ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.def
        ${SOURCE_DIR}/tests/${layer}/*.h ${SOURCE_DIR}/tests/${layer}/*.cpp)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_]+/")
        foreach(include IN LISTS includes)
            string(REGEX MATCH "[\"<]([a-z_]+)/" _ "${include}")
            set(target ${CMAKE_MATCH_1})
            if(NOT target IN_LIST layers OR target STREQUAL layer)
                continue()
            endif()
            if(NOT target IN_LIST allowed_${layer})
                file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
                message("${shown}: layer ${layer} includes ${target}, which it does not use: ${include}")
                math(EXPR failures "${failures} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} include(s) across the layers")
endif()
list(LENGTH layers count)
message("layers: ${count}, every include points down")

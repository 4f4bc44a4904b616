# The library is built in layers, one folder each, and every layer names the
# layers it uses: an include of any other layer fails the layering test, and a
# layer's tests link only that layer and what it uses, so a reference to a
# higher layer does not link either. libpexo.so.1 is made of all of them.
#
#   pexo_add_layer(<folder> [USES <layer>...] SOURCES <file>...
#                  [INTERNAL_HEADERS <file>...] [HEADERS <file>...])
#
# builds the layer's objects once (pexo_<folder>_objects), a static library of
# them for the tests (pexo_<folder>), and adds them to the shared library;
# HEADERS are installed under include/pexo/<folder>/.

# What every layer and everything built against one sees: the language level,
# 64-bit file offsets and time_t (public, so applications see the same types)
# and the project root as the include root ("base/logger.h").
add_library(pexo_settings INTERFACE)
target_compile_features(pexo_settings INTERFACE cxx_std_17)
target_compile_definitions(pexo_settings INTERFACE _FILE_OFFSET_BITS=64 _TIME_BITS=64)
target_include_directories(pexo_settings INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(pexo_settings INTERFACE Threads::Threads m)

set_property(GLOBAL PROPERTY PEXO_LAYERS "")

function(pexo_add_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 L "" "" "USES;SOURCES;INTERNAL_HEADERS;HEADERS")
    if(L_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "pexo_add_layer(${name}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
    endif()
    get_property(known GLOBAL PROPERTY PEXO_LAYERS)
    foreach(used IN LISTS L_USES)
        if(NOT used IN_LIST known)
            message(FATAL_ERROR "layer ${name} uses ${used}, which is not a layer below it")
        endif()
    endforeach()

    add_library(pexo_${name}_objects OBJECT ${L_SOURCES} ${L_INTERNAL_HEADERS})
    set_target_properties(pexo_${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(pexo_${name}_objects PUBLIC pexo_settings)
    pexo_warnings(pexo_${name}_objects)

    add_library(pexo_${name} STATIC $<TARGET_OBJECTS:pexo_${name}_objects>)
    target_link_libraries(pexo_${name} PUBLIC pexo_settings)
    foreach(used IN LISTS L_USES)
        target_link_libraries(pexo_${name} PUBLIC pexo_${used})
    endforeach()

    target_sources(pexo PRIVATE $<TARGET_OBJECTS:pexo_${name}_objects>)
    if(L_HEADERS)
        target_sources(pexo PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}
                       FILES ${L_HEADERS})
    endif()

    set_property(GLOBAL APPEND PROPERTY PEXO_LAYERS ${name})
    set_property(GLOBAL PROPERTY PEXO_LAYER_USES_${name} ${L_USES})
endfunction()

# The layers and what each may include, one line per layer ("model:base"),
# for the layering test.
function(pexo_write_layer_map file)
    get_property(layers GLOBAL PROPERTY PEXO_LAYERS)
    set(text "")
    foreach(layer IN LISTS layers)
        get_property(uses GLOBAL PROPERTY PEXO_LAYER_USES_${layer})
        # What a layer uses, it may include, and what those use in turn.
        set(allowed ${uses})
        foreach(used IN LISTS uses)
            get_property(more GLOBAL PROPERTY PEXO_LAYER_ALLOWED_${used})
            list(APPEND allowed ${more})
        endforeach()
        list(REMOVE_DUPLICATES allowed)
        set_property(GLOBAL PROPERTY PEXO_LAYER_ALLOWED_${layer} ${allowed})
        list(JOIN allowed "," joined)
        string(APPEND text "${layer}:${joined}\n")
    endforeach()
    file(WRITE ${file} "${text}")
endfunction()

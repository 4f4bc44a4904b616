# Installs the library, its public headers (under include/pexo, keeping the
# folder layout: #include <base/logger.h>), a CMake package (find_package(pexo))
# and a pkg-config file (pkg-config --cflags --libs pexo).
include(CMakePackageConfigHelpers)

set(PEXO_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/pexo)
set(PEXO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/pexo)

target_include_directories(pexo PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${PEXO_INSTALL_INCLUDEDIR}>)

install(TARGETS pexo EXPORT pexoTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${PEXO_INSTALL_INCLUDEDIR})
install(EXPORT pexoTargets NAMESPACE pexo:: DESTINATION ${PEXO_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/pexoConfig.cmake.in
    ${PROJECT_BINARY_DIR}/pexoConfig.cmake INSTALL_DESTINATION ${PEXO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pexoConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pexoConfig.cmake ${PROJECT_BINARY_DIR}/pexoConfigVersion.cmake
    DESTINATION ${PEXO_INSTALL_CMAKEDIR})

file(RELATIVE_PATH PEXO_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(cmake/pexo.pc.in ${PROJECT_BINARY_DIR}/pexo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pexo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# gumbo, a browser-grade HTML parser (Debian's libgumbo-dev): the measure of
# what a page shows for the tests, the fuzz targets and the benchmarks
# (fuzz/page_text_oracle.h), never linked into the library. Found once,
# through pkg-config, as the target PkgConfig::GUMBO. A cross build finds the
# target's own gumbo: cmake/toolchain-armhf.cmake points pkg-config at the
# armhf multiarch folder (scripts/deps armhf installs libgumbo-dev:armhf).
if(NOT TARGET PkgConfig::GUMBO)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET GLOBAL gumbo)
    # pkg-config names the library by -l alone when find_library misses it;
    # a build that linked whatever -lgumbo meets could take the host's.
    if(NOT GUMBO_LINK_LIBRARIES MATCHES "/")
        message(FATAL_ERROR "gumbo: no library file for this target where pkg-config points "
                            "(${GUMBO_LDFLAGS}): scripts/deps test installs it, scripts/deps "
                            "armhf the cross build's")
    endif()
endif()

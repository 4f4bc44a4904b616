# Cross-builds for 32-bit ARM Linux (Debian armhf) with Debian's cross compiler;
# programs built here (the tests) run under qemu-arm with the armhf libraries.
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(PEXO_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${PEXO_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PEXO_ARM_TRIPLE}-g++)

# The cross compiler's own root, and Debian's multiarch folders for armhf
# packages installed beside the host's (libgumbo-dev:armhf, which the tests
# use): "/" with the library architecture searches /usr/lib/arm-linux-gnueabihf.
set(CMAKE_LIBRARY_ARCHITECTURE ${PEXO_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${PEXO_ARM_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the armhf packages' .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PEXO_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# The loader of the cross root must load the C and C++ libraries of the same
# root: the armhf libc6 that multiarch packages bring along lies in
# /lib/arm-linux-gnueabihf, which the loader would search first, and its
# version need not be the loader's. Multiarch libraries (libgumbo.so.1) are
# still found where the loader looks next.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${PEXO_ARM_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${PEXO_ARM_TRIPLE}/lib)

# GCC notes every function whose argument passing changed in GCC 7.1 on ARM;
# the whole library is built with one compiler, so the note tells us nothing.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

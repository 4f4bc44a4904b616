# Cross-builds for 32-bit ARM Linux (Debian armhf) with Debian's cross compiler;
# programs built here (the tests) run under qemu-arm with the armhf libraries.
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(PEXO_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${PEXO_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PEXO_ARM_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PEXO_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${PEXO_ARM_TRIPLE})

# GCC notes every function whose argument passing changed in GCC 7.1 on ARM;
# the whole library is built with one compiler, so the note tells us nothing.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

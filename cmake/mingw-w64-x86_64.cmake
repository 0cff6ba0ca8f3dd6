# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads
# flavour): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake.
# Headers and libraries come from the MinGW sysroot only, never from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(IXCAM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${IXCAM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IXCAM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${IXCAM_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${IXCAM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

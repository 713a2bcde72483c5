# CMake toolchain for the Windows build, cross-compiled on Debian with mingw-w64 (posix thread
# model, so std::thread and std::mutex work through winpthreads). scripts/build-windows.sh
# passes it together with the dependency cache that it fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVA_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLVA_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVA_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVA_MINGW_HOST}-windres)

# Libraries and headers come from the mingw sysroot and the dependency cache only, never from
# this machine's own /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVA_MINGW_HOST})
if(TOLVA_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TOLVA_WINDOWS_DEPS}/prefix)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

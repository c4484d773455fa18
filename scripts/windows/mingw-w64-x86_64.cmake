# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the g++ with
# POSIX threads (std::thread and std::mutex need them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs and tests built here run under Wine (CTest, test discovery).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(INTRO_WINE wine)
  if(INTRO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${INTRO_WINE})
  endif()
endif()

# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers
# (g++-mingw-w64-x86-64), in their POSIX thread model (std::thread, which the
# tests use): used for the library's Windows build
# (scripts/allegro-win.sh) and the game's (scripts/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZORKO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORKO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORKO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORKO_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZORKO_MINGW})
# Programs from this machine, headers and libraries from the Windows side only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs run under wine (ctest, gtest_discover_tests).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

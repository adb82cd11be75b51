# Cross-building the Windows programs with mingw-w64 (the posix thread model, for std::thread and
# std::mutex), linked statically so each .exe stands alone. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STB_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw-w64 tree only; programs run at build time from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${STB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs of the compiler's run time beside the programs: libgcc, libstdc++ and winpthread go inside.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and other programs of the build run under Wine.
find_program(STB_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(STB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${STB_WINE})
endif()

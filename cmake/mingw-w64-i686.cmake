# Cross build for Windows with mingw-w64 (posix thread model): a 32-bit program, the one file that runs on
# 32-bit and 64-bit Windows, from Windows XP on.
#
# Everything is linked statically, so the program needs no DLL beyond those of the system; tests run
# under Wine through scripts/wine-run, which CMake uses as the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
# Without the cross compilers there is no Windows build: say which package brings them.
foreach(compiler C CXX RC)
  find_program(mingw_found ${CMAKE_${compiler}_COMPILER} NO_CACHE)
  if(NOT mingw_found)
    message(FATAL_ERROR "the cross compiler ${CMAKE_${compiler}_COMPILER} not found: install the Debian package "
                        "mingw-w64\n  apt-get install mingw-w64    (or scripts/deps.sh, which installs every "
                        "package the build needs)")
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLL beside the program: the medium carries one file. No time stamp
# in the program's header, so that two builds of one source give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# The release build is made small (the system's LZ32 does the heavy work, not our code) and carries its
# debug information, which the medium's copy leaves in the build tree (tools/medium/MediumProgram.cmake).
set(CMAKE_C_FLAGS_RELEASE "-Os -g -DNDEBUG" CACHE STRING "Flags of the Windows release build")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -g -DNDEBUG" CACHE STRING "Flags of the Windows release build")

# The Wine prefix lives in the build folder, so a build never touches ~/.wine and a fresh build starts
# from a fresh prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run;--prefix;${CMAKE_BINARY_DIR}/wineprefix")

# Debian has no GoogleTest built for Windows; find_package(GTest) finds the one built from its sources.
set(GTest_DIR "${CMAKE_CURRENT_LIST_DIR}/mingw-gtest" CACHE PATH "GoogleTest for the Windows build")

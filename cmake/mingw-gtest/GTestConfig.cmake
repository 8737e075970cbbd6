# find_package(GTest) in the Windows build: the GoogleTest targets built from Debian's sources by the
# cross compiler (cmake/WineTesting.cmake), so every test folder finds GoogleTest the same way on both
# platforms.
include(${CMAKE_CURRENT_LIST_DIR}/../WineTesting.cmake)
set(GTest_FOUND TRUE)

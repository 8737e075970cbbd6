# The boundary with the host: the table every host call of the layer goes through, the file helpers over
# it (the codec's reader and writer on a descriptor, a file replaced whole), and the starting of other
# programs. tools/lzpack writes its files through it too, also where the Windows build makes lzpack for
# the machine that builds (tools/medium/host), which includes this file.
find_package(Threads REQUIRED)
add_library(platform_posix_sys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Sys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SysFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PosixStart.cpp)
target_link_libraries(platform_posix_sys PUBLIC platform_api lz Threads::Threads)

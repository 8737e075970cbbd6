# The DDE transport and program start of the POSIX services (included from src/platform/posix).
add_library(platform_posix_dde STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PosixDde.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DdeWire.cpp)
target_include_directories(platform_posix_dde PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
target_compile_features(platform_posix_dde PUBLIC cxx_std_20)
find_package(Threads REQUIRED)
target_link_libraries(platform_posix_dde PUBLIC Threads::Threads)
target_link_libraries(platform_posix_dde PUBLIC platform_posix_names)

# The registry store of the POSIX services (included from src/platform/posix).
add_library(platform_posix_registry STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PosixRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegFile.cpp)
target_include_directories(platform_posix_registry PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
target_compile_features(platform_posix_registry PUBLIC cxx_std_20)
target_link_libraries(platform_posix_registry PUBLIC platform_posix_names)

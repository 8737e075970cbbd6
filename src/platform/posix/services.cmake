# The WinServices of the POSIX build, assembled from the parts above.
if(TARGET platform_posix_registry AND TARGET platform_posix_dde)
  add_library(platform_posix STATIC ${CMAKE_CURRENT_LIST_DIR}/PosixServices.cpp)
  target_link_libraries(platform_posix PUBLIC platform_posix_fs platform_posix_registry platform_posix_dde)
endif()

# The setup program (included from src/CMakeLists.txt): the program block over the host of the platform.
if(WIN32)
  return()  # the Windows program has a host of its own
endif()

if(NOT TARGET vcl_fltk OR NOT TARGET platform_posix)
  message(STATUS "setup: left out until the POSIX services and the FLTK backend are both in the tree")
  return()
endif()

add_executable(setup Setup.cpp HostPosix.cpp)
target_link_libraries(setup PRIVATE setupmn vcl_fltk platform_posix setup_res)
if(NOT SETUP_SANITIZE)
  # The medium runs on machines other than this one: only the C library and X come from the system.
  target_link_options(setup PRIVATE -static-libstdc++ -static-libgcc)
endif()

# The sample medium needs lzpack, which joins the build later (tools/): define it once every folder is in.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include ${PROJECT_SOURCE_DIR}/tools/medium/Medium.cmake)

# The setup program (included from src/CMakeLists.txt): the program block over the host of the platform.
if(WIN32)
  # INSTALL.EXE: the GUI subsystem, statically linked, its application title "Install" taken from its name.
  enable_language(RC)
  add_executable(setup WIN32 Setup.cpp HostWin32.cpp WinRuntime.cpp ${PROJECT_SOURCE_DIR}/res/setup.rc)
  set_target_properties(setup PROPERTIES OUTPUT_NAME INSTALL SUFFIX .EXE)
  # The resource script names its pictures relative to its own folder.
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/res/setup.rc APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/res)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/res/setup.rc APPEND PROPERTY OBJECT_DEPENDS
               ${PROJECT_SOURCE_DIR}/res/setup.ico)
  target_link_libraries(setup PRIVATE setupmn vcl_win32 platform_win32 setup_res)
  include(${PROJECT_SOURCE_DIR}/tools/medium/MediumWindows.cmake)
  return()
endif()

add_executable(setup Setup.cpp HostPosix.cpp)
target_link_libraries(setup PRIVATE setupmn vcl_fltk platform_posix setup_res)
if(NOT SETUP_SANITIZE)
  # The medium runs on machines other than this one: only the C library and X come from the system.
  target_link_options(setup PRIVATE -static-libstdc++ -static-libgcc)
endif()

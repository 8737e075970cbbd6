# The Windows medium (included by src/CMakeLists.txt in the Windows build, once INSTALL.EXE is defined):
#   build/windows/medium/  INSTALL.EXE and the packed files: what the Wine end-to-end tests install from
#   dist/windows/          written by the target `medium` (make medium)
# The packed files are those of the POSIX medium: the same manifest, the same content, the same lzpack,
# built here for the host.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/Manifest.cmake)

set(host_lzpack_dir ${CMAKE_BINARY_DIR}/host-lzpack)
set(host_lzpack ${host_lzpack_dir}/lzpack/lzpack)
ExternalProject_Add(host_lzpack
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/host
  BINARY_DIR ${host_lzpack_dir}
  CMAKE_ARGS -DSETUP_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_lzpack_dir} --target lzpack
  BUILD_BYPRODUCTS ${host_lzpack}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# What the end-to-end tests need to know of this medium: where it is, what it installs, what expands it.
string(REPLACE ";" "\n" manifest_lines "${medium_manifest}")
file(WRITE ${CMAKE_BINARY_DIR}/medium-manifest.txt "${manifest_lines}\n")
set_property(GLOBAL PROPERTY SETUP_WINDOWS_MEDIUM ${medium_dir})
set_property(GLOBAL PROPERTY SETUP_WINDOWS_MANIFEST ${CMAKE_BINARY_DIR}/medium-manifest.txt)
set_property(GLOBAL PROPERTY SETUP_HOST_LZPACK ${host_lzpack})

medium_pack_files(windows_medium_files ${host_lzpack} "host_lzpack;${host_lzpack}")

# A stripped copy, not a link: the program takes its source folder from its own path.
include(${CMAKE_CURRENT_LIST_DIR}/MediumProgram.cmake)
medium_program(setup ${medium_dir}/INSTALL.EXE)
add_custom_target(medium_build ALL DEPENDS ${windows_medium_files} ${medium_dir}/INSTALL.EXE)

medium_publish(windows SIGN INSTALL.EXE)

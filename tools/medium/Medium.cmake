# The sample installation medium (included from tools/, once the setup program and every tool is known).
#   build/posix/medium/  made with the build: what the end-to-end tests install from
#   dist/posix/          written by the target `medium` (make medium)
# Each packed file is the sample content of the file it installs as, packed by lzpack; the table follows
# the install manifest of the setup program, in its order.
include(${CMAKE_CURRENT_LIST_DIR}/Manifest.cmake)

medium_pack_files(medium_files $<TARGET_FILE:lzpack> lzpack)

# The programs are copies, not links: the setup program takes its source folder from its own path.
set(medium_programs setup lzpack progman)
set(medium_copies)
foreach(program ${medium_programs})
  add_custom_command(
    OUTPUT ${medium_dir}/${program}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${medium_dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}> ${medium_dir}/${program}
    DEPENDS ${program}
    VERBATIM)
  list(APPEND medium_copies ${medium_dir}/${program})
endforeach()
add_custom_target(medium_build ALL DEPENDS ${medium_files} ${medium_copies})

add_custom_target(medium
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_SOURCE_DIR}/dist/posix
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${medium_dir} ${PROJECT_SOURCE_DIR}/dist/posix
  COMMAND ${CMAKE_COMMAND} -E echo "Sample medium written to ${PROJECT_SOURCE_DIR}/dist/posix"
  DEPENDS medium_build
  VERBATIM)

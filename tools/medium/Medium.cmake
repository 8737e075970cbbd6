# The sample installation medium (included from tools/, once the setup program and every tool is known).
#   build/posix/medium/  made with the build: what the end-to-end tests install from
#   dist/posix/          written by the target `medium` (make medium)
# Each packed file is the sample content of the file it installs as, packed by lzpack; the table follows
# the install manifest of the setup program, in its order.
include(${CMAKE_CURRENT_LIST_DIR}/Manifest.cmake)

medium_pack_files(medium_files $<TARGET_FILE:lzpack> lzpack)

# The programs are stripped copies, not links: the setup program takes its source folder from its own path.
include(${CMAKE_CURRENT_LIST_DIR}/MediumProgram.cmake)
set(medium_programs setup lzpack progman)
set(medium_copies)
foreach(program ${medium_programs})
  medium_program(${program} ${medium_dir}/${program})
  list(APPEND medium_copies ${medium_dir}/${program})
endforeach()
add_custom_target(medium_build ALL DEPENDS ${medium_files} ${medium_copies})

medium_publish(posix)

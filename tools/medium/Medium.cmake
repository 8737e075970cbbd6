# The sample installation medium (included at the end of the top-level folder, once every tool is known).
#   build/posix/medium/  made with the build: what the end-to-end tests install from
#   dist/posix/          written by the target `medium` (make medium)
# Each packed file is the sample content of the file it installs as, packed by lzpack; the table follows
# the install manifest of the setup program, in its order.
set(medium_dir ${CMAKE_BINARY_DIR}/medium)
set(medium_content ${CMAKE_CURRENT_LIST_DIR}/content)
set(medium_manifest
  "startup.da_|startup.dat"
  "amvo.ex_|amvo.exe"
  "docicon.ic_|docicon.ico"
  "amvo.hl_|amvo.hlp"
  "amvo4.sy_|amvo4.sym"
  "arialfm.tt_|arialfm.ttf"
  "arialfmb.tt_|arialfmb.ttf"
  "arialfmo.tt_|arialfmo.ttf"
  "arialfbo.tt_|arialfbo.ttf"
  "vide.am_|symbol/Jeu de symboles vide.amk"
  "co10.am_|symbol/Carte CO 10 000.amk"
  "co15.am_|symbol/Carte CO 15 000.amk"
  "ville.am_|symbol/Plan de ville.amk"
  "tourist.am_|symbol/Carte touristique.amk"
  "geolog.am_|symbol/Carte Géologique.amk"
  "dirnord.am_|Direction Nord.amk"
  "logoamvo.am_|Logo AMVO.amk")

if(NOT TARGET lzpack OR NOT TARGET setup)
  message(STATUS "medium: left out until lzpack and setup are both in the tree")
  return()
endif()

set(medium_files)
foreach(entry ${medium_manifest})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 packed)
  list(GET parts 1 source)
  add_custom_command(
    OUTPUT ${medium_dir}/${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${medium_dir}
    COMMAND $<TARGET_FILE:lzpack> ${medium_content}/${source} ${medium_dir}/${packed}
    DEPENDS lzpack ${medium_content}/${source}
    COMMENT "Packing ${packed}"
    VERBATIM)
  list(APPEND medium_files ${medium_dir}/${packed})
endforeach()

# The programs are copies, not links: the setup program takes its source folder from its own path.
set(medium_programs setup lzpack)
if(TARGET progman)
  list(APPEND medium_programs progman)
endif()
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

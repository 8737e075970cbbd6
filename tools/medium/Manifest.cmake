# The install manifest, written here once: packed name | target name, in the program's order. The build
# packs the medium from it and generates the program's own table (InstallManifest) from it, with each
# file's expanded length and SHA-256 taken from the content folder (GenerateManifest.cmake).
#
# The content folder holds the product's files under the target names ("/" between folders, UTF-8 names):
# MEDIUM_CONTENT, a publisher's own (make medium CONTENT=DIR), or the sample content in content/ when it is
# empty.
set(MEDIUM_CONTENT "" CACHE PATH "the folder of the product's files the medium carries (empty: the sample content)")
if(MEDIUM_CONTENT STREQUAL "")
  set(medium_content ${CMAKE_CURRENT_LIST_DIR}/content)
else()
  get_filename_component(medium_content "${MEDIUM_CONTENT}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
endif()
set(medium_dir ${CMAKE_BINARY_DIR}/medium)
set(medium_tools_dir ${CMAKE_CURRENT_LIST_DIR})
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

# Adds a command per manifest entry that packs its sample content with `packer --best` (a path or generator
# expression; `packer_deps` are what it is built from) into medium_dir; the packed files go to `out_var`.
function(medium_pack_files out_var packer packer_deps)
  set(files)
  foreach(entry ${medium_manifest})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 packed)
    list(GET parts 1 source)
    add_custom_command(
      OUTPUT ${medium_dir}/${packed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${medium_dir}
      COMMAND ${packer} --best ${medium_content}/${source} ${medium_dir}/${packed}
      DEPENDS ${packer_deps} ${medium_content}/${source}
      COMMENT "Packing ${packed}"
      VERBATIM)
    list(APPEND files ${medium_dir}/${packed})
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Adds the target `target` that writes `output`: the C++ table `name` of the manifest, with the lengths and
# digests of the files in `content`, checked against the manifest (tools/medium/GenerateManifest.cmake).
# It runs at every build; the file changes only when the table does.
function(medium_generate_manifest target output content name)
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${target}-entries.txt)
  string(REPLACE ";" "\n" lines "${medium_manifest}")
  file(CONFIGURE OUTPUT ${entries} CONTENT "${lines}\n" @ONLY)
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -DENTRIES=${entries} -DCONTENT=${content} -DOUTPUT=${output} -DNAME=${name}
            -P ${medium_tools_dir}/GenerateManifest.cmake
    BYPRODUCTS ${output}
    COMMENT "The install manifest of ${content}"
    VERBATIM)
endfunction()

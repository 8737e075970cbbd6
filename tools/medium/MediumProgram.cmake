# The programs of a medium as they ship: linked without the functions nothing calls, stripped, with their
# debug information kept in the build tree (build/<preset>/debug/NAME.debug, which the program names in
# its .gnu_debuglink section, so a debugger given the program finds it there or beside the program).
# A sanitizer build keeps its symbols: its reports and suppressions need the function names.
include_guard(GLOBAL)

set(medium_debug_dir ${CMAKE_BINARY_DIR}/debug)

# medium_program(TARGET DESTINATION): writes TARGET's program to DESTINATION, as it ships.
function(medium_program target destination)
  get_filename_component(name ${destination} NAME)
  get_filename_component(folder ${destination} DIRECTORY)
  set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS -Wl,--gc-sections)
  if(SETUP_SANITIZE OR NOT CMAKE_OBJCOPY)
    add_custom_command(
      OUTPUT ${destination}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${destination}
      DEPENDS ${target}
      VERBATIM)
    return()
  endif()
  # objcopy stamps a Windows program it writes with the time of day, unless SOURCE_DATE_EPOCH says
  # otherwise: 0, as the linker leaves it (--no-insert-timestamp), so that two builds give the same bytes.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(
    OUTPUT ${destination} ${medium_debug_dir}/${name}.debug
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder} ${medium_debug_dir}
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}> debug/${name}.debug
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=debug/${name}.debug $<TARGET_FILE:${target}>
            ${destination}
    DEPENDS ${target}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Stripping ${name} for the medium"
    VERBATIM)
endfunction()

# medium_publish(PLATFORM [SIGN name...]): the target `medium`, which writes dist/PLATFORM from the build's
# medium folder (Publish.cmake), signing the programs SIGN names when the environment gives a certificate
# (MEDIUM_SIGN_PKCS12, MEDIUM_SIGN_PASSWORD_FILE, MEDIUM_SIGN_TIMESTAMP_URL: make medium sets them), and the
# test medium.sizes, the programs' budgets on the medium as built.
function(medium_publish platform)
  cmake_parse_arguments(ARG "" "" "SIGN" ${ARGN})
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Publish.cmake)
  string(REPLACE ";" "," sign "${ARG_SIGN}")
  add_custom_target(medium
    COMMAND ${CMAKE_COMMAND} -DMEDIUM=${medium_dir} -DDIST=${PROJECT_SOURCE_DIR}/dist/${platform} -DSIGN=${sign}
            -P ${script}
    DEPENDS medium_build
    VERBATIM)
  set_property(GLOBAL PROPERTY SETUP_MEDIUM_PUBLISH_SCRIPT ${script})
  if(NOT SETUP_SANITIZE AND CMAKE_OBJCOPY)
    add_test(NAME medium.sizes COMMAND ${CMAKE_COMMAND} -DMEDIUM=${medium_dir} -P ${script})
    # What a build in another folder would write differently: the path of this one (make reproducible
    # compares two whole builds).
    add_test(NAME medium.no-build-path
             COMMAND sh -c "! grep -rlaF -- \"$1\" \"$2\" \"$3\"" sh ${PROJECT_SOURCE_DIR} ${medium_dir}
                     ${medium_debug_dir})
    set_tests_properties(medium.sizes medium.no-build-path PROPERTIES LABELS medium)
  endif()
endfunction()

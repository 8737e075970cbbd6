# GoogleTest for the Windows build, and tests that run under Wine.
#
# Debian ships GoogleTest as source only for other targets, so the cross compiler builds it here from
# /usr/src/googletest. gtest_discover_tests would start Wine at build time to list the tests; the tests
# are found in the sources instead (gtest_add_tests), which needs no emulator until ctest runs.
include_guard(GLOBAL)
include(GoogleTest)

include(${CMAKE_CURRENT_LIST_DIR}/Require.cmake)
# Every Windows test runs under Wine (scripts/wine-run).
require_program(WINE_PROGRAM wine wine)

if(NOT TARGET gtest)
  set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built by the cross compiler")
  if(EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    set(googletest_sources TRUE)
  endif()
  require_found(googletest_sources googletest "GoogleTest's sources (${GOOGLETEST_SOURCE_DIR})")
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # gtest uses the Win32 primitives on Windows
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# wine_add_gtest(TARGET [WINDOW] [TIMEOUT seconds] [PREFIX name-prefix] SOURCES src...)
# Registers every TEST/TEST_F of the sources as a ctest test run under Wine, labelled wine and named
# PREFIX followed by the case's name. WINDOW gives each run a display of its own (needed by anything
# that creates a window, DDE included).
function(wine_add_gtest target)
  cmake_parse_arguments(ARG "WINDOW" "TIMEOUT;PREFIX" "SOURCES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_add_tests(TARGET ${target} SOURCES ${ARG_SOURCES} TEST_PREFIX "${ARG_PREFIX}" TEST_LIST tests)
  set(env "")
  if(ARG_WINDOW)
    set(env WINE_RUN_WINDOW=1)
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}" LABELS wine
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# windows_check_imports(TARGET [FUNCTIONS list] [PREFIX name-prefix]): a test, named PREFIX followed by
# imports.TARGET, that the program imports only DLLs every Windows system has; with FUNCTIONS, exactly
# the functions of that reviewed list, none of them newer than XP.
function(windows_check_imports target)
  cmake_parse_arguments(ARG "" "FUNCTIONS;PREFIX" "" ${ARGN})
  find_program(MINGW_OBJDUMP NAMES ${MINGW_TRIPLET}-objdump REQUIRED)
  set(functions "")
  if(ARG_FUNCTIONS)
    set(functions -DFUNCTIONS=${ARG_FUNCTIONS})
  endif()
  add_test(NAME ${ARG_PREFIX}imports.${target}
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${MINGW_OBJDUMP} -DPROGRAM=$<TARGET_FILE:${target}> ${functions}
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckImports.cmake)
endfunction()

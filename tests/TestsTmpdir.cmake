# Before a ctest run (CTestCustom.cmake): the folders of runs whose ctest has ended go, then this run's is
# made. cmake -DRUN=<tmp>/run-<pid> -P TestsTmpdir.cmake
get_filename_component(base "${RUN}" DIRECTORY)
file(GLOB runs LIST_DIRECTORIES true "${base}/run-*")
foreach(run IN LISTS runs)
  string(REGEX REPLACE "^.*/run-" "" pid "${run}")
  if(NOT pid MATCHES "^[0-9]+$" OR NOT EXISTS "/proc/${pid}")
    file(REMOVE_RECURSE "${run}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${RUN}")

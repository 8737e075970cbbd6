# The resources of INSTALL.EXE as the medium carries them, read back from the file with wrestool: the
# icon, the version resource in French (its values are read by Windows' own reader under Wine, in
# ProgramResourcesTest.cpp), and the application manifest the loader reads: elevated, every Windows from
# Vista to 11 named, aware of the system's DPI, the classic common controls.
#   cmake -DWRESTOOL=wrestool -DPROGRAM=INSTALL.EXE -P CheckResources.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${WRESTOOL} -l ${PROGRAM} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wrestool cannot read the resources of ${PROGRAM}")
endif()
foreach(resource "--type=14 --name='MAINICON'" "--type=16 --name=1 --language=1036" "--type=24 --name=1 ")
  string(FIND "${listing}" "${resource}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${PROGRAM} has no resource ${resource}; it has:\n${listing}")
  endif()
endforeach()
string(REGEX MATCHALL "--type=24 " manifests "${listing}")
list(LENGTH manifests count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${PROGRAM} carries ${count} manifests; the loader reads one")
endif()

execute_process(COMMAND ${WRESTOOL} -x --raw -t 24 -n 1 ${PROGRAM} OUTPUT_VARIABLE manifest RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR manifest STREQUAL "")
  message(FATAL_ERROR "wrestool cannot extract the manifest of ${PROGRAM}")
endif()
# What the loader would not see: comments.
string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" manifest "${manifest}")
string(REGEX REPLACE "[ \t\r\n]+" " " manifest "${manifest}")

# Each element the program needs, with its namespace where Windows looks for it.
set(wanted
  "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
  "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"> <security> <requestedPrivileges> <requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"
  "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"> <application>"
  "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>")
# The identifiers of Vista, 7, 8, 8.1 and 10 (which 11 shares).
foreach(os e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a
           4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78
           8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a)
  list(APPEND wanted "<supportedOS Id=\"{${os}}\"/>")
endforeach()
set(missing "")
foreach(element IN LISTS wanted)
  string(FIND "${manifest}" "${element}" at)
  if(at LESS 0)
    string(APPEND missing "\n  ${element}")
  endif()
endforeach()
# The themed controls would draw the buttons' captions in the theme's colour, not the window's.
foreach(unwanted "Microsoft.Windows.Common-Controls" "highestAvailable" "asInvoker" "PerMonitor")
  string(FIND "${manifest}" "${unwanted}" at)
  if(at GREATER_EQUAL 0)
    string(APPEND missing "\n  (not wanted) ${unwanted}")
  endif()
endforeach()
string(REGEX MATCHALL "<requestedExecutionLevel " levels "${manifest}")
list(LENGTH levels count)
if(NOT count EQUAL 1)
  string(APPEND missing "\n  one requestedExecutionLevel, not ${count}")
endif()
if(NOT missing STREQUAL "")
  message(FATAL_ERROR "the manifest of ${PROGRAM} lacks:${missing}\nIt reads:\n${manifest}")
endif()
message(STATUS "manifest and version resource of ${PROGRAM} as wanted")

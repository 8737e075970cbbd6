cmake_minimum_required(VERSION 3.25)
# Fails when PROGRAM imports a DLL that is not part of Windows itself (a libgcc, libstdc++ or
# winpthread DLL left dynamic, for instance), or one that Windows does not always take from its own
# folder: an import of a DLL outside the system's known DLLs (LZ32, COMCTL32) is first looked for beside
# the program, where a planted copy would run with the installer's rights; such a DLL is loaded by its
# full path in the system folder instead. The second check is for the shipped program (the one given
# FUNCTIONS); test programs may import them.
#
# With FUNCTIONS (a file of "dll function" lines, # comments), the functions PROGRAM imports must be
# exactly those of the file: a function missing from it fails the check until someone has made sure that
# Windows XP's DLL exports it and added it; a function the program no longer imports must leave the file,
# so that it stays the program's list. Functions that came with a later Windows fail in every case, listed
# or not.
set(system_dlls advapi32 comctl32 comdlg32 gdi32 kernel32 lz32 msvcrt ole32 shell32 user32)
# With FUNCTIONS (the shipped program's check), only the known DLLs among them.
set(searched_dlls comctl32 lz32)

# Exports the program might pick up from a newer toolchain or library that Windows XP (SP3) lacks, with
# the Windows that brought them.
set(after_xp
  "kernel32 GetTickCount64|Vista" "kernel32 InitializeSRWLock|Vista" "kernel32 AcquireSRWLockExclusive|Vista"
  "kernel32 AcquireSRWLockShared|Vista" "kernel32 ReleaseSRWLockExclusive|Vista"
  "kernel32 ReleaseSRWLockShared|Vista" "kernel32 TryAcquireSRWLockExclusive|7"
  "kernel32 TryAcquireSRWLockShared|7" "kernel32 InitializeConditionVariable|Vista"
  "kernel32 SleepConditionVariableCS|Vista" "kernel32 SleepConditionVariableSRW|Vista"
  "kernel32 WakeConditionVariable|Vista" "kernel32 WakeAllConditionVariable|Vista"
  "kernel32 InitOnceExecuteOnce|Vista" "kernel32 InitOnceBeginInitialize|Vista"
  "kernel32 InitOnceComplete|Vista" "kernel32 FlsAlloc|Vista" "kernel32 FlsFree|Vista"
  "kernel32 FlsGetValue|Vista" "kernel32 FlsSetValue|Vista" "kernel32 GetSystemTimePreciseAsFileTime|8"
  "kernel32 CreateSymbolicLinkA|Vista" "kernel32 CreateSymbolicLinkW|Vista"
  "kernel32 GetFinalPathNameByHandleA|Vista" "kernel32 GetFinalPathNameByHandleW|Vista"
  "kernel32 GetFileInformationByHandleEx|Vista" "kernel32 SetFileInformationByHandle|Vista"
  "kernel32 CancelIoEx|Vista" "kernel32 GetErrorMode|Vista" "kernel32 GetLocaleInfoEx|Vista"
  "kernel32 LocaleNameToLCID|Vista" "kernel32 CompareStringEx|Vista" "kernel32 LCMapStringEx|Vista"
  "kernel32 GetCurrentProcessorNumber|Vista" "kernel32 QueryFullProcessImageNameA|Vista"
  "kernel32 QueryFullProcessImageNameW|Vista" "kernel32 CreateEventExA|Vista" "kernel32 CreateEventExW|Vista"
  "kernel32 CreateMutexExA|Vista" "kernel32 CreateMutexExW|Vista" "kernel32 CreateSemaphoreExA|Vista"
  "kernel32 CreateSemaphoreExW|Vista" "kernel32 InitializeCriticalSectionEx|Vista"
  "kernel32 SetThreadErrorMode|7" "kernel32 GetThreadErrorMode|7"
  "kernel32 WerRegisterRuntimeExceptionModule|7" "kernel32 GetNumaNodeProcessorMaskEx|7"
  "kernel32 GetLogicalProcessorInformationEx|7" "kernel32 GetActiveProcessorCount|7"
  "advapi32 RegDeleteTreeA|Vista" "advapi32 RegDeleteTreeW|Vista" "advapi32 RegGetValueA|Vista"
  "advapi32 RegGetValueW|Vista" "advapi32 RegSetKeyValueA|Vista" "advapi32 RegSetKeyValueW|Vista"
  "advapi32 RegCopyTreeA|Vista" "advapi32 RegLoadMUIStringA|Vista"
  "user32 SetProcessDPIAware|Vista" "user32 ChangeWindowMessageFilter|Vista"
  "user32 ChangeWindowMessageFilterEx|7" "user32 GetDpiForWindow|10" "user32 GetDpiForSystem|10"
  "user32 SetProcessDpiAwarenessContext|10" "user32 AddClipboardFormatListener|Vista"
  "msvcrt _fseeki64|Vista" "msvcrt _ftelli64|Vista" "msvcrt _get_errno|Vista" "msvcrt _set_errno|Vista"
  "msvcrt _wfopen_s|Vista" "msvcrt fopen_s|Vista" "msvcrt strerror_s|Vista" "msvcrt _vscprintf_p|Vista"
  "msvcrt _aligned_msize|Vista" "msvcrt _gmtime64_s|Vista" "msvcrt _localtime64_s|Vista")

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM}: no imports found; not a Windows program?")
endif()
foreach(line ${imports})
  string(REGEX REPLACE "DLL Name: *([^ \r]+)\\.[dD][lL][lL].*" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(FUNCTIONS AND dll IN_LIST searched_dlls)
    message(FATAL_ERROR "${PROGRAM} imports ${dll}.dll, which is not one of the system's known DLLs: Windows "
                        "would look for it beside the program first; load it from the system folder by its full path")
  endif()
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "${PROGRAM} imports ${dll}.dll, which Windows does not have")
  endif()
  message(STATUS "imports ${dll}.dll")
endforeach()

if(NOT FUNCTIONS)
  return()
endif()

# "dll function" for every function of the import tables: after each "DLL Name:" line, one line per
# function with its address, hint and name (an import by ordinal has no name and shows as one).
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(imported)
set(dll "")
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: *([^ \r]+)\\.[dD][lL][lL]")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
  elseif(dll AND line MATCHES "^\t[0-9a-fA-F]+\t +([0-9]+) +([^ \t\r]+)")
    list(APPEND imported "${dll} ${CMAKE_MATCH_2}")
  elseif(dll AND line MATCHES "^\t[0-9a-fA-F]+\t +([0-9]+) *\r?$")
    list(APPEND imported "${dll} ordinal ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[^\t]" AND NOT line MATCHES "^ *vma:")
    set(dll "")
  endif()
endforeach()
list(REMOVE_DUPLICATES imported)
list(LENGTH imported count)
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM}: no imported functions found in objdump's listing")
endif()

file(STRINGS ${FUNCTIONS} listed_lines)
set(listed)
foreach(line IN LISTS listed_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line MATCHES "^([A-Za-z0-9_]+)(\\.[dD][lL][lL])? +([^ ]+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" listed_dll)
    list(APPEND listed "${listed_dll} ${CMAKE_MATCH_3}")
  elseif(line)
    message(FATAL_ERROR "${FUNCTIONS}: not a \"dll function\" line: ${line}")
  endif()
endforeach()

set(faults 0)
foreach(entry IN LISTS after_xp)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 function)
  list(GET parts 1 since)
  if(function IN_LIST imported)
    string(REPLACE " " ".dll!" shown "${function}")
    message(SEND_ERROR "${PROGRAM} imports ${shown}, which came with Windows ${since}: "
                       "the program would not start on Windows XP")
    math(EXPR faults "${faults} + 1")
  elseif(function IN_LIST listed)
    message(SEND_ERROR "${FUNCTIONS} lists ${function}, which came with Windows ${since}")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
foreach(function IN LISTS imported)
  if(NOT function IN_LIST listed)
    string(REPLACE " " ".dll!" shown "${function}")
    message(SEND_ERROR "${PROGRAM} imports ${shown}, which is not in ${FUNCTIONS}: add it once Windows XP's "
                       "DLL is known to export it")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
foreach(function IN LISTS listed)
  if(NOT function IN_LIST imported)
    message(SEND_ERROR "${FUNCTIONS} lists ${function}, which ${PROGRAM} no longer imports: remove it")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} import fault(s)")
endif()
message(STATUS "${count} imported functions, each in ${FUNCTIONS}")

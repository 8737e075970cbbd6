# The content folder of `make medium CONTENT=DIR` as the build checks it: a folder that lacks a file of the
# manifest, holds one it does not name, or names one in another case stops the build naming the file; a
# complete one gives the program's table, each digest sha256sum's.
#   cmake -DCONTENT=<a complete folder> -DENTRIES=<the manifest's entries> -DGENERATOR=<GenerateManifest.cmake>
#         -DSHA256SUM=<sha256sum> -DWORK=<scratch folder> -P ContentCheckTest.cmake
cmake_minimum_required(VERSION 3.21)

# Runs the generator on `folder`; `result` gets its exit code, `output` what it said.
function(generate folder result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DENTRIES=${ENTRIES} -DCONTENT=${folder} -DOUTPUT=${WORK}/out.cpp
                          -P ${GENERATOR}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_refused case expected)
  generate(${WORK}/${case} code text)
  string(REGEX REPLACE "[ \n]+" " " text "${text}")  # CMake wraps its messages
  if(code EQUAL 0)
    message(FATAL_ERROR "${case}: the build went on")
  endif()
  string(FIND "${text}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${case}: the message does not say \"${expected}\":\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
foreach(case missing extra case_differs)
  file(COPY ${CONTENT}/ DESTINATION ${WORK}/${case})
endforeach()
file(REMOVE "${WORK}/missing/symbol/Plan de ville.amk")
file(WRITE ${WORK}/extra/symbol/readme.txt "not a file of the product")
file(RENAME ${WORK}/case_differs/amvo.exe ${WORK}/case_differs/AMVO.EXE)
expect_refused(missing "missing: symbol/Plan de ville.amk")
expect_refused(extra "not in the manifest: symbol/readme.txt")
expect_refused(case_differs "missing: amvo.exe")
expect_refused(case_differs "not in the manifest: AMVO.EXE")
expect_refused(nonexistent "does not exist")

generate(${CONTENT} code text)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "a complete folder was refused:\n${text}")
endif()
file(READ ${WORK}/out.cpp table)
execute_process(COMMAND ${SHA256SUM} "${CONTENT}/symbol/Carte Géologique.amk" OUTPUT_VARIABLE line
                COMMAND_ERROR_IS_FATAL ANY)
string(SUBSTRING "${line}" 0 64 digest)
string(FIND "${table}" "// ${digest}" at)
if(at LESS 0)
  message(FATAL_ERROR "the table lacks sha256sum's digest ${digest} of symbol/Carte Géologique.amk")
endif()
file(REMOVE_RECURSE ${WORK})

# Publishes a medium (cmake -DMEDIUM=folder -DDIST=folder [-DSIGN=names] -P Publish.cmake): DIST becomes a
# copy of MEDIUM, with SHA256SUMS beside the files (`sha256sum -c SHA256SUMS` in DIST checks them), after
# a size report of the programs against their budgets. Without DIST, only the report and the budgets are
# checked (the test medium.sizes). A program over its budget fails either way.
#
# SIGN names the programs of the medium that take an Authenticode signature. They are signed in DIST,
# before SHA256SUMS is written, when the environment gives the publisher's certificate:
#   MEDIUM_SIGN_PKCS12         the certificate and its private key, a PKCS#12 file
#   MEDIUM_SIGN_PASSWORD_FILE  the file holding its password (osslsigncode reads it there, so the password
#                              is on no command line)
#   MEDIUM_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time stamp server, so that the signature outlives the
#                              certificate
# (make medium sets them from its SIGN_PKCS12, SIGN_PASSWORD_FILE and SIGN_TIMESTAMP_URL, the errors name
# those.) Without a certificate nothing is signed. The budgets count the programs as built, without their
# signature (MEDIUM keeps them unsigned).
cmake_minimum_required(VERSION 3.25)

# Budgets of the programs the media carry, in bytes; beside each, its size before the programs were
# stripped and made smaller (a 64-bit INSTALL.EXE then).
set(budget_INSTALL.EXE 262144)
set(before_INSTALL.EXE "891 KB as shipped, 320 KB stripped")
set(budget_setup 1048576)
set(before_setup "7.2 MB as shipped, 858 KB stripped")

if(NOT IS_DIRECTORY "${MEDIUM}")
  message(FATAL_ERROR "no medium at ${MEDIUM}")
endif()
file(GLOB_RECURSE files RELATIVE ${MEDIUM} LIST_DIRECTORIES false ${MEDIUM}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)

set(over 0)
set(total 0)
message("Programs of ${MEDIUM}:")
foreach(name IN LISTS files)
  file(SIZE ${MEDIUM}/${name} size)
  math(EXPR total "${total} + ${size}")
  if(DEFINED budget_${name})
    set(verdict "within")
    if(size GREATER budget_${name})
      set(verdict "OVER")
      math(EXPR over "${over} + 1")
    endif()
    math(EXPR kb "(${size} + 512) / 1024")
    math(EXPR budget_kb "${budget_${name}} / 1024")
    message("  ${name}: ${size} bytes (${kb} KB), ${verdict} its budget of ${budget_kb} KB; before: ${before_${name}}")
  endif()
endforeach()
list(LENGTH files count)
message("  ${count} files, ${total} bytes in all")
if(over GREATER 0)
  message(FATAL_ERROR "${over} program(s) over budget")
endif()

if(NOT DIST)
  return()
endif()

# Whether to sign, checked before anything is written.
set(pkcs12 "$ENV{MEDIUM_SIGN_PKCS12}")
set(password_file "$ENV{MEDIUM_SIGN_PASSWORD_FILE}")
set(timestamp_url "$ENV{MEDIUM_SIGN_TIMESTAMP_URL}")
set(to_sign "")
if(SIGN STREQUAL "")
  # A medium without a program that takes a signature (the Linux one) leaves the settings to the other.
elseif(NOT pkcs12 STREQUAL "")
  if(password_file STREQUAL "")
    message(FATAL_ERROR "a certificate (SIGN_PKCS12) is given without the file holding its password "
                        "(SIGN_PASSWORD_FILE)")
  endif()
  foreach(file IN ITEMS "${pkcs12}" "${password_file}")
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      message(FATAL_ERROR "no file ${file} to sign with")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE osslsigncode)
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "signing needs osslsigncode: install the Debian package osslsigncode\n"
                        "  apt-get install osslsigncode    (or scripts/deps.sh)")
  endif()
  string(REPLACE "," ";" to_sign "${SIGN}")
elseif(NOT password_file STREQUAL "" OR NOT timestamp_url STREQUAL "")
  message(FATAL_ERROR "a password file (SIGN_PASSWORD_FILE) or a time stamp server (SIGN_TIMESTAMP_URL) is given "
                      "without the certificate (SIGN_PKCS12)")
endif()

file(REMOVE_RECURSE ${DIST})
file(MAKE_DIRECTORY ${DIST})
foreach(name IN LISTS files)
  get_filename_component(folder ${DIST}/${name} DIRECTORY)
  file(COPY ${MEDIUM}/${name} DESTINATION ${folder})
endforeach()

# The signature is appended to the program as its certificate table: SHA-256, named by the program's
# description; with a time stamp where a server is given.
foreach(name IN LISTS to_sign)
  set(program ${DIST}/${name})
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "no ${name} in ${MEDIUM} to sign")
  endif()
  set(timestamp "")
  if(NOT timestamp_url STREQUAL "")
    set(timestamp -ts ${timestamp_url})
  endif()
  execute_process(
    COMMAND ${OSSLSIGNCODE} sign -pkcs12 ${pkcs12} -readpass ${password_file} -h sha256
            -n "Installation d'AMVO 6" ${timestamp} -in ${program} -out ${program}.signed
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    # No medium rather than one that looks finished with an unsigned program.
    file(REMOVE_RECURSE ${DIST})
    message(FATAL_ERROR "osslsigncode could not sign ${name} with ${pkcs12}:\n${output}")
  endif()
  file(RENAME ${program}.signed ${program})
  file(CHMOD ${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                    WORLD_EXECUTE)
  file(SIZE ${MEDIUM}/${name} unsigned)
  file(SIZE ${program} signed)
  math(EXPR signature "${signed} - ${unsigned}")
  message("  ${name} signed: ${signed} bytes, of which the signature ${signature} (outside the budget)")
endforeach()

set(sums "")
foreach(name IN LISTS files)
  file(SHA256 ${DIST}/${name} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${DIST}/SHA256SUMS "${sums}")
message("Medium written to ${DIST}, with SHA256SUMS")

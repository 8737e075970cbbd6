# Parts the build cannot do without stop the configure step, naming the Debian package that brings them
# (scripts/deps.sh installs them all; `make test` and `make demo` run it first).
include_guard(GLOBAL)

# require_found(VARIABLE PACKAGE WHAT): stops when VARIABLE is false or ends in -NOTFOUND.
function(require_found variable package what)
  if(NOT ${variable})
    message(FATAL_ERROR "${what} not found: install the Debian package ${package}\n"
                        "  apt-get install ${package}    (or scripts/deps.sh, which installs every package the "
                        "build needs)")
  endif()
endfunction()

# require_program(VARIABLE PROGRAM PACKAGE): finds PROGRAM into VARIABLE, or stops naming PACKAGE.
function(require_program variable program package)
  find_program(${variable} ${program})
  require_found(${variable} ${package} "the program ${program}")
endfunction()

# The libraries the module needs to load (its NEEDED entries) are those the list names, each with
# its Debian package, so that none comes in unnoticed, and the list names no other.
#   cmake -DMODULE=<PolyMobbet.clap> -DLIST=<needed-libraries.txt> [-DSANITIZED=ON]
#     -P check_needed.cmake
# SANITIZED: a sanitizer tree's module, which may need the sanitizers' runtime (gcc links it in;
# clang leaves it to the program): that runtime is not listed.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
set(needed "")
foreach(entry ${entries})
  string(REGEX REPLACE ".*\\[(.+)\\]$" "\\1" name "${entry}")
  if(SANITIZED AND name MATCHES "^lib(a|t|l|ub)san\\.so")
    continue()
  endif()
  list(APPEND needed ${name})
endforeach()

file(STRINGS ${LIST} lines)
set(listed "")
foreach(line ${lines})
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]*$")
    message(FATAL_ERROR "${LIST}: not a library and its Debian package: \"${line}\"")
  endif()
  list(APPEND listed ${CMAKE_MATCH_1})
endforeach()

set(faults "")
foreach(name ${needed})
  if(NOT name IN_LIST listed)
    string(APPEND faults "the module needs ${name}, which ${LIST} does not list: add it there "
      "with its Debian package (dpkg -S ${name}) if every stock Debian 12 desktop installs that "
      "package, else load it where it is used\n")
  endif()
endforeach()
foreach(name ${listed})
  if(NOT name IN_LIST needed)
    string(APPEND faults "${LIST} lists ${name}, which the module no longer needs: take it out "
      "there and in the README\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
list(LENGTH needed count)
message(STATUS "the module needs ${count} libraries, each listed in ${LIST}")

# What the module exports: clap_entry, the one symbol hosts look up, and nothing else.
#   cmake -DMODULE=<PolyMobbet.clap> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
# The defined dynamic symbols, as nm names them (with @version where there is one).
string(REGEX MATCHALL "[^\n]+" lines "${text}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "clap_entry")
  string(REPLACE ";" "\n  " names "${names}")
  message(FATAL_ERROR "the module must export clap_entry alone; it exports:\n  ${names}")
endif()

message(STATUS "module exports: clap_entry alone")

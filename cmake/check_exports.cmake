# What the two shared objects export (src/module/*.map). The module: clap_entry, the one symbol
# hosts look up, and otherwise only symbols of our namespaces, for its editor library, which links
# against it (no C++ runtime, no other library's symbols, no symbol versions). The editor library
# (EDITOR): tessiline_editor_library alone.
#   cmake -DMODULE=<PolyMobbet.clap> -DEDITOR=<PolyMobbet-editor.so> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

# The defined dynamic symbols of `file`, as nm names them (with @version where there is one).
function(exported_names file out)
  execute_process(COMMAND nm -D --defined-only ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Mangled names of entities in the namespaces the module exports (the engine, DSP and curve
# libraries are hidden): functions, variables and members; local statics and guards; vtables,
# type information, VTTs and thunks; thread-local wrappers.
set(ours_forms "N|NK|ZN|ZNK|GVZN|GVZNK|GVN|TVN|TIN|TSN|TTN|Thn[0-9]+_N|Tv[0-9n_]+_N|THN|TWN")
set(ours "^_Z(${ours_forms})(9tessiline|10polymobbet)")

exported_names(${MODULE} module_names)
set(bad "")
set(shared 0)
foreach(name ${module_names})
  if(name STREQUAL "clap_entry")
  elseif(name MATCHES "${ours}")
    math(EXPR shared "${shared} + 1")
  else()
    list(APPEND bad ${name})
  endif()
endforeach()
if(NOT "clap_entry" IN_LIST module_names)
  message(FATAL_ERROR "the module does not export clap_entry")
endif()
if(bad)
  string(REPLACE ";" "\n  " bad "${bad}")
  message(FATAL_ERROR "the module exports symbols outside our namespaces, or versioned:\n  ${bad}")
endif()
message(STATUS "module exports: clap_entry and ${shared} symbols of our namespaces")

exported_names(${EDITOR} editor_names)
if(NOT editor_names STREQUAL "tessiline_editor_library")
  message(FATAL_ERROR "the editor library exports: ${editor_names}")
endif()
message(STATUS "editor library exports: ${editor_names}")

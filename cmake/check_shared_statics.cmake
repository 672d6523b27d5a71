# Lists the mutable statics (.data, .bss, .tdata, .tbss: variables, function-local statics, their
# guards, thread-locals) that the module and its editor library both define, and fails on any
# outside the allow-list below, each entry with its reason. The editor library links against the
# module and uses its one copy of our code and statics; what remains twice must be listed here.
# Fails too where either object holds an unwinder of its own.
#   cmake -DMODULE=<PolyMobbet.clap> -DEDITOR=<PolyMobbet-editor.so>
#         -DRUNTIME=<the static runtime's archives and start files, :-separated>
#         -P check_shared_statics.cmake
cmake_minimum_required(VERSION 3.25)

set(mutable_section "(\\.bss|\\.data|\\.tbss|\\.tdata)")

# What nm says `file` defines, in its System V format (a row a line:
# name|value|class|type|size|line|section).
function(nm_rows file out)
  execute_process(COMMAND nm -f sysv --defined-only ${file} OUTPUT_VARIABLE text
    RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${file}")
  endif()
  set(${out} "\n${text}" PARENT_SCOPE)
endfunction()

# The names of `rows` in the sections `sections` matches whole.
function(defined_in rows sections out)
  string(REGEX MATCHALL "[^|\n]+\\|[^|\n]*\\|[^|\n]*\\|[^|\n]*\\|[^|\n]*\\|[^|\n]*\\|${sections}\n"
    matched "${rows}")
  string(REGEX REPLACE " *\\|[^;]*" "" names "${matched}")
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Whether `rows` define `name` in a section whose name starts with what `sections` matches.
function(defines rows name sections out)
  string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" quoted "${name}")
  if(rows MATCHES "\n${quoted} *\\|[^\n]*\\|${sections}")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

nm_rows(${MODULE} module_rows)
nm_rows(${EDITOR} editor_rows)
defined_in("${module_rows}" "${mutable_section}" module_statics)
defined_in("${editor_rows}" "${mutable_section}" editor_statics)
set(in_both "")
foreach(name ${module_statics})
  if(name IN_LIST editor_statics)
    list(APPEND in_both ${name})
  endif()
endforeach()

# What the static C and C++ runtime defines: each object links its own copy.
set(runtime_rows "")
string(REPLACE ":" ";" runtime_files "${RUNTIME}")
foreach(file ${runtime_files})
  nm_rows(${file} rows)
  string(APPEND runtime_rows "${rows}")
endforeach()

# The allow-list: a reason, and which names it covers.
set(reason_runtime "the static C++ runtime's own (libstdc++, libgcc's helpers, the start \
files): each object links a copy (-static-libstdc++) and keeps its symbols local, so a host never \
binds to them; the module's code runs on the module's copy, the editor library's window and \
drawing on its own. Both allocate through the process's malloc and unwind through its one \
libgcc_s, so an object or an exception one makes the other may free or catch")
set(reason_unwind "an unwind table's pointer to a personality routine or a caught type \
(DW.ref.*), set once as the object loads")
set(reason_linker "the linker's and the start files' marks of each object's own sections")

set(allowed_runtime "")
set(allowed_unwind "")
set(allowed_linker "")
set(bad "")
foreach(name ${in_both})
  defines("${runtime_rows}" "${name}" "(${mutable_section}|\\*COM\\*)" of_runtime)
  if(name MATCHES "^DW\\.ref\\.")
    list(APPEND allowed_unwind ${name})
  elseif(of_runtime)
    list(APPEND allowed_runtime ${name})
  elseif(name MATCHES "^(__bss_start|_edata|_end|__TMC_END__)$")
    list(APPEND allowed_linker ${name})
  else()
    list(APPEND bad ${name})
  endif()
endforeach()

# One unwinder for both: with a static copy in each, the catching side's copy would run on a
# state only the throwing side's had set up, and abort.
foreach(part module editor)
  defines("${${part}_rows}" _Unwind_RaiseException "\\.text" unwinder)
  if(unwinder)
    string(TOUPPER ${part} file)
    message(FATAL_ERROR "${${file}} holds an unwinder of its own: link it without -static-libgcc")
  endif()
endforeach()

# Readable names where c++filt is at hand.
find_program(CXXFILT c++filt)
function(readable names out)
  if(CXXFILT AND names)
    execute_process(COMMAND ${CXXFILT} ${names} OUTPUT_VARIABLE text)
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "\n" "\n    " text "${text}")
  else()
    string(REPLACE ";" "\n    " text "${names}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

list(LENGTH in_both count)
message(STATUS "mutable statics both objects define: ${count}")
foreach(group runtime unwind linker)
  list(LENGTH allowed_${group} n)
  if(n GREATER 0)
    readable("${allowed_${group}}" text)
    message(STATUS "${n}, allowed: ${reason_${group}}:\n    ${text}")
  endif()
endforeach()
if(bad)
  readable("${bad}" text)
  message(FATAL_ERROR "defined in both the module and its editor library, and not allowed \
(the editor library must use the module's copy: see src/module/exports.map):\n    ${text}")
endif()

# Lists the mutable statics (.data, .bss, .tdata, .tbss: variables, function-local statics, their
# guards, thread-locals) that the module and its editor library both define, and fails on any
# outside the allow-list below, each entry with its reason. The editor library links against the
# module and uses its one copy of our code and statics; what remains twice must be listed here.
# Fails too where either object holds a C++ runtime or an unwinder of its own, or does not load
# the system's C++ runtime: both run on the process's one libstdc++.so.6 and libgcc_s.
#   cmake -DMODULE=<PolyMobbet.clap> -DEDITOR=<PolyMobbet-editor.so>
#         -DSTART_FILES=<the start files every shared object links, :-separated>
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

# What the start files define: every shared object links its own.
set(start_rows "")
string(REPLACE ":" ";" start_files "${START_FILES}")
foreach(file ${start_files})
  nm_rows(${file} rows)
  string(APPEND start_rows "${rows}")
endforeach()

# The allow-list: a reason, and which names it covers.
set(reason_start "the start files' own (crtbeginS.o, crtendS.o), in every shared object: the \
handle its destructors are registered under (__dso_handle) and the mark that they have run \
(completed.0)")
set(reason_unwind "an unwind table's pointer to a personality routine or a caught type \
(DW.ref.*), set once as the object loads")
set(reason_linker "the linker's and the start files' marks of each object's own sections")

set(allowed_start "")
set(allowed_unwind "")
set(allowed_linker "")
set(bad "")
foreach(name ${in_both})
  defines("${start_rows}" "${name}" "(${mutable_section}|\\*COM\\*)" of_start_files)
  if(name MATCHES "^DW\\.ref\\.")
    list(APPEND allowed_unwind ${name})
  elseif(of_start_files)
    list(APPEND allowed_start ${name})
  elseif(name MATCHES "^(__bss_start|_edata|_end|__TMC_END__)$")
    list(APPEND allowed_linker ${name})
  else()
    list(APPEND bad ${name})
  endif()
endforeach()

# One C++ runtime and one unwinder for both, the process's: with a static copy in each, an
# exception thrown in the one and caught in the other would leave each copy's count of uncaught
# exceptions wrong, an error code made in one would compare unequal in the other, and the catching
# side's unwinder would run on a state only the throwing side's had set up, and abort.
foreach(part module editor)
  string(TOUPPER ${part} file)
  execute_process(COMMAND readelf -d ${${file}} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc
    ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${${file}}")
  endif()
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libstdc\\+\\+\\.so\\.6\\]")
    message(FATAL_ERROR "${${file}} does not load the system's C++ runtime (libstdc++.so.6): link \
it without -static-libstdc++")
  endif()
  defines("${${part}_rows}" __cxa_throw "\\.text" runtime)
  if(runtime)
    message(FATAL_ERROR "${${file}} holds a C++ runtime of its own: link it without \
-static-libstdc++")
  endif()
  defines("${${part}_rows}" _Unwind_RaiseException "\\.text" unwinder)
  if(unwinder)
    message(FATAL_ERROR "${${file}} holds an unwinder of its own: link it without -static-libgcc")
  endif()
endforeach()
message(STATUS "both load the system's C++ runtime (libstdc++.so.6); neither holds a runtime or \
an unwinder of its own")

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
foreach(group start unwind linker)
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

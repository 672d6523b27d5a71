# The layering gate against the ways around a reading of include lines and link names: each form
# is put into a scratch copy of the tree, one at a time, and the gate must name the folder and the
# rule it breaks; the copy as it is must pass.
# cmake -DROOT=<repository> -DWORK=<scratch folder> -DGENERATOR=<generator> -DMAKE=<its program>
#   -DCXX=<C++ compiler> -P layering_forms.cmake
# Cheap on purpose: one configure at -O0 without the tests, then one engine object built again for
# each include form (through the compiler cache) and a configure again for each CMake form; the
# build folder stays between runs.

set(tree ${WORK}/tree)
set(build ${WORK}/build)

# The copy, afresh: what was put into the last one goes with it. The build folder stays.
file(REMOVE_RECURSE ${tree})
file(GLOB tops RELATIVE ${ROOT} ${ROOT}/*)
foreach(top ${tops})
  if(NOT top MATCHES "^(\\.|build)")
    file(COPY ${ROOT}/${top} DESTINATION ${tree})
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

function(configure)
  run("configuring the copy" ${CMAKE_COMMAND} -S ${tree} -B ${build} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DPOLYMOBBET_TESTS=OFF)
endfunction()

# The one object the include forms change: engine's smallest source.
set(source engine/src/path.cpp)
function(build_object)
  if(GENERATOR MATCHES "Ninja")
    run("building ${source}" ${MAKE} -C ${build} engine/CMakeFiles/engine.dir/src/path.cpp.o)
  else()
    run("building ${source}" ${MAKE} -C ${build}/engine src/path.cpp.o)
  endif()
endfunction()

# The gate over the copy: `expect` empty for a pass, else what its refusal must say.
function(gate form expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -DBUILD=${build}
    -P ${tree}/cmake/check_layering.cmake RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # As one line: an error message comes wrapped.
  string(REGEX REPLACE "[ \t\n]+" " " flat "${out}")
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${form}: the gate refused the copy as it is:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${form}: the gate let it pass:\n${out}")
  elseif(NOT flat MATCHES "${expect}")
    message(FATAL_ERROR "${form}: the gate failed without saying \"${expect}\":\n${out}")
  endif()
  message(STATUS "${form}: ok")
endfunction()

configure()
# Built again from the copy (a hit in the compiler cache): a run stopped halfway leaves a form in it.
file(REMOVE ${build}/engine/CMakeFiles/engine.dir/src/path.cpp.o)
build_object()
gate("the copy as it is" "")

# The include forms: the source gets `lines`; an extra file and its text may come with them.
set(header tessiline/src/file_text.hpp)
set(above "tessiline is on floor 3, above floor 2")
file(READ ${tree}/${source} original_source)
function(include_form name lines)
  if(ARGC GREATER 2)
    file(WRITE ${tree}/${ARGV2} "${ARGV3}\n")
  endif()
  file(WRITE ${tree}/${source} "${original_source}${lines}\n")
  build_object()
  gate("${name}" "${source} \\(engine\\): opens ${header} \\(${above}\\)")
endfunction()
include_form("an include through ./" "#include \"./${header}\"")
include_form("an include through ../" "#include \"../../${header}\"")
include_form("an include through a macro" "#define PM_LEAK \"${header}\"\n#include PM_LEAK")
include_form("an include inside an .inl file" "#include \"engine/src/leak.inl\""
  engine/src/leak.inl "#include \"${header}\"")
file(WRITE ${tree}/${source} "${original_source}")
build_object()

# The CMake forms, each configured on its own: engine's CMakeLists.txt gets `line`.
file(READ ${tree}/engine/CMakeLists.txt original_lists)
function(cmake_form name line expect)
  file(WRITE ${tree}/engine/CMakeLists.txt "${original_lists}${line}\n")
  configure()
  gate("${name}" "${expect} \\(${above}\\)")
endfunction()
cmake_form("a link behind a generator expression"
  "target_link_libraries(engine PUBLIC $<BUILD_INTERFACE:tessiline>)"
  "engine \\(engine\\) links tessiline")
cmake_form("another folder's source"
  "target_sources(engine PRIVATE \${PROJECT_SOURCE_DIR}/tessiline/src/preset_number.cpp)"
  "engine \\(engine\\) compiles tessiline/src/preset_number.cpp")
file(WRITE ${tree}/engine/CMakeLists.txt "${original_lists}")

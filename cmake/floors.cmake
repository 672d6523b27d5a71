# The floors: every folder of the tree that holds code, lowest first. A folder uses (includes,
# links) only its own code and folders on lower floors, never a peer on its own floor or anything
# above it. Floor 0 is open to every folder. "only" narrows a folder to the lower folders it
# names besides floor 0 (none: floor 0, the standard library and its system packages alone);
# "not" takes lower folders out. cmake/check_layering.cmake checks the tree against this table:
# every include line of the sources, and in a built tree every file the compiler opened and every
# source and link of every target; each folder's CMakeLists.txt says its floor.
set(PM_FLOORS
  # What every floor shares: the one exception type for a broken internal rule.
  "tessiline-base 0"
  "clap-abi 1 only"
  "curves 1 only"
  "dsp 1 only"
  "tessiline-bridge 1 only"
  "tessiline-model 1 only"
  "tessiline-text 1 only"
  # The audio code: nothing of the plug-in, host or editor.
  "engine 2 only dsp curves"
  "tessiline-core 2"
  "tessiline 3 not engine"
  # The only folder that includes X11, xcb or xkbcommon headers.
  "tessiline-host-native 4 not engine"
  "tessiline-clap 5"
  # The host's support library: hosts any CLAP plug-in, links none of the product.
  "tools/host_support 5"
  "src 6"
  "tools/embed 7 only"
  "tools/skinpack 7"
  "tools/artgen 7"
  "tools/factory_search 7"
  "tools/gui_script 7"
  "bench 7"
  "fuzz 7"
  "tools/host 8")

# The window system's header folders, and the one folder that may include them.
set(PM_WINDOW_SYSTEM_HEADERS "X11|xcb|xkbcommon")
set(PM_WINDOW_SYSTEM_FOLDER "tessiline-host-native")

# The table as PM_FLOOR_<folder>, PM_FLOOR_MODE_<folder> ("only", "not" or empty) and
# PM_FLOOR_LIST_<folder>, and PM_FLOOR_FOLDERS.
set(PM_FLOOR_FOLDERS "")
foreach(row ${PM_FLOORS})
  string(REPLACE " " ";" fields "${row}")
  list(GET fields 0 name)
  list(APPEND PM_FLOOR_FOLDERS ${name})
  list(GET fields 1 PM_FLOOR_${name})
  set(PM_FLOOR_MODE_${name} "")
  set(PM_FLOOR_LIST_${name} "")
  list(LENGTH fields n)
  if(n GREATER 2)
    list(GET fields 2 PM_FLOOR_MODE_${name})
    if(n GREATER 3)
      list(SUBLIST fields 3 -1 PM_FLOOR_LIST_${name})
    endif()
  endif()
endforeach()

# The folder of the table a path from the repository root lies in ("tools/host/src/cli.cpp" ->
# "tools/host", "engine/src/voice.hpp" -> "engine"); empty when none.
function(pm_folder_of path out)
  if(path MATCHES "^tools/")
    string(REGEX MATCH "^tools/[^/]+" folder "${path}")
  else()
    string(REGEX MATCH "^[^/]+" folder "${path}")
  endif()
  if(NOT DEFINED PM_FLOOR_${folder} OR NOT path MATCHES "/")
    set(folder "")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# Whether folder `from` may use folder `to`: `out` is empty when it may, else says why not.
function(pm_floor_refusal from to out)
  set(why "")
  set(list ${PM_FLOOR_LIST_${from}})
  if(from STREQUAL to OR PM_FLOOR_${to} EQUAL 0)
  elseif(NOT PM_FLOOR_${to} LESS PM_FLOOR_${from})
    if(PM_FLOOR_${to} EQUAL PM_FLOOR_${from})
      set(why "${to} is a peer on floor ${PM_FLOOR_${from}}")
    else()
      set(why "${to} is on floor ${PM_FLOOR_${to}}, above floor ${PM_FLOOR_${from}}")
    endif()
  elseif(PM_FLOOR_MODE_${from} STREQUAL "only" AND NOT to IN_LIST list)
    if(list)
      string(REPLACE ";" ", " named "${list}")
      set(why "${from} uses ${named} only")
    else()
      set(why "${from} uses no other folder")
    endif()
  elseif(PM_FLOOR_MODE_${from} STREQUAL "not" AND to IN_LIST list)
    set(why "${from} never uses ${to}")
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Writes what the layering gate (cmake/check_layering.cmake) checks of the built tree, as this
# configuration resolves it, into <build>/layering/targets-<config>.txt: every target of the
# table's folders with its folder, source and binary folders, file, objects, sources and links,
# one value a line, generator expressions evaluated (a link written $<BUILD_INTERFACE:x> is a link
# to x, a source $<TARGET_OBJECTS:x> is x's objects). Called once, after the last folder.
function(pm_write_floors_manifest)
  set(out "root ${PROJECT_SOURCE_DIR}\nbuild ${PROJECT_BINARY_DIR}\n")
  string(APPEND out "generator ${CMAKE_GENERATOR}\nmake ${CMAKE_MAKE_PROGRAM}\n")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${dir})
    pm_folder_of("${here}/" folder)
    if(NOT folder)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(binary_dir ${t} BINARY_DIR)
      string(APPEND out "target ${t}\nfolder ${folder}\nsource_dir ${dir}\n"
        "binary_dir ${binary_dir}\n")
      set(props INTERFACE_LINK_LIBRARIES)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND props LINK_LIBRARIES SOURCES)
        string(APPEND out "object $<JOIN:$<TARGET_OBJECTS:${t}>,\nobject >\n")
        if(NOT type STREQUAL "OBJECT_LIBRARY")
          string(APPEND out "file $<TARGET_FILE:${t}>\n")
        endif()
      endif()
      foreach(prop ${props})
        if(prop STREQUAL "SOURCES")
          set(key source)
        else()
          set(key link)
        endif()
        string(APPEND out
          "${key} $<JOIN:$<TARGET_GENEX_EVAL:${t},$<TARGET_PROPERTY:${t},${prop}>>,\n${key} >\n")
      endforeach()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/layering/targets-$<CONFIG>.txt CONTENT "${out}")
endfunction()

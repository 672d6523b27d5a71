# The floors: every folder of the tree that holds code, lowest first. A folder uses (includes,
# links) only its own code and folders on lower floors, never a peer on its own floor or anything
# above it. Floor 0 is open to every folder. "only" narrows a folder to the lower folders it
# names besides floor 0 (none: floor 0, the standard library and its system packages alone);
# "not" takes lower folders out. cmake/check_layering.cmake checks every include against this
# table, pm_check_link_floors every link; each folder's CMakeLists.txt says its floor.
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

# Checks every target the folders of the table define against the table: each library it links
# from another folder must be one its floor allows. Called once, after the last folder is added.
function(pm_check_link_floors)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(bad "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${dir})
    pm_folder_of("${here}/" from)
    if(NOT from)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
      foreach(dep ${links} ${interface_links})
        if(NOT TARGET ${dep})
          continue()
        endif()
        get_target_property(imported ${dep} IMPORTED)
        if(imported)
          continue()
        endif()
        get_target_property(dep_dir ${dep} SOURCE_DIR)
        file(RELATIVE_PATH there ${PROJECT_SOURCE_DIR} ${dep_dir})
        pm_folder_of("${there}/" to)
        if(to)
          pm_floor_refusal(${from} ${to} why)
          if(why)
            list(APPEND bad "${target} (${from}) links ${dep} (${why})")
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  if(bad)
    list(REMOVE_DUPLICATES bad)
    string(REPLACE ";" "\n" bad "${bad}")
    message(FATAL_ERROR "a target links across its floors (cmake/floors.cmake):\n${bad}")
  endif()
endfunction()

# Runs scripts/browser_drag.txt through "polymobbet-host gui --offscreen --script" over a user
# preset folder it fills first: Q00 to Q15 in the folder Q, each its own text, and an empty
# folder Dest. Checks that a held scroll-bar thumb under a right click, a drag whose window was
# hidden, a drag whose release was lost before the next press and a drag a menu opened over
# opened no menu and moved nothing, that a drag with a search typed meanwhile moved the preset pressed, Q03, and that
# every file is there byte for byte as written.
# -DHOST=<polymobbet-host> -DSCRIPT=<browser_drag.txt> -DDATA=<a folder of its own>
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)
file(REMOVE_RECURSE "${DATA}")
set(root "${DATA}/Orvane Labs/Poly-Mobbet/Presets")
file(MAKE_DIRECTORY "${root}/Dest")
set(names "")
foreach(i RANGE 0 15)
  if(i LESS 10)
    set(i "0${i}")
  endif()
  list(APPEND names "Q${i}")
  file(WRITE "${root}/Q/Q${i}.preset" "name = Q${i}\np1 = 0.25\n")
  file(SHA256 "${root}/Q/Q${i}.preset" sum_Q${i})
endforeach()

run_gui_script(out --preset "Cheery Potato")

# The listings, one a print (each after the browser's line), each joined into one line of its
# records without their sizes and checksums.
string(REGEX MATCHALL "(overlay|folder|user)\t[^\n]*" records "${out}")
set(listings "")
set(listing "")
foreach(record IN LISTS records)
  if(record MATCHES "^overlay")
    if(NOT listing STREQUAL "")
      list(APPEND listings "${listing}")
    endif()
    set(listing "")
    continue()
  endif()
  string(REGEX REPLACE "^([a-z]+\t[^\t]*).*" "\\1" entry "${record}")
  string(APPEND listing "${entry}|")
endforeach()
list(APPEND listings "${listing}")

set(untouched "folder\tDest|")
set(moved "user\tDest/Q03|")
foreach(name IN LISTS names)
  string(APPEND untouched "user\tQ/${name}|")
  if(NOT name STREQUAL "Q03")
    string(APPEND moved "user\tQ/${name}|")
  endif()
endforeach()
set(expected "${untouched}" "${untouched}" "${untouched}" "${untouched}" "${untouched}"
  "${moved}")
if(NOT listings STREQUAL expected)
  string(REPLACE ";" "\n" listings "${listings}")
  message(FATAL_ERROR "the listings were\n${listings}\nin:\n${out}")
endif()

# The browser after each step: a click on Dest opened it where nothing was dropped, no menu
# opened over the held thumb and the list stayed where the thumb left it, the value menu opened
# over the drag of Q06 (its row selected).
set(at_q "overlay\tbrowser \\[161 64 520 320\\] at User · Q folders 14 presets 16")
set(at_dest "overlay\tbrowser \\[161 64 520 320\\] at User · Dest folders 14 presets 0\n")
set(steps
  "^${at_q}\n"
  "${at_q} scroll ([0-9.]+)\n${at_q} scroll ([0-9.]+)\n"
  "${at_dest}"
  "${at_dest}"
  "${at_q} selected 6\noverlay\tlist [0-9]+ rows [^\n]*\n"
  "${at_dest}"
  "overlay\tbrowser \\[161 64 520 320\\] at User · Dest folders 14 presets 6 search \"q1\"\n")
expect_in_order("${out}" ${steps})
string(REGEX MATCH "${at_q} scroll ([0-9.]+)\n${at_q} scroll ([0-9.]+)\n" scrolled "${out}")
if(NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2 OR CMAKE_MATCH_1 STREQUAL "")
  message(FATAL_ERROR "the list scrolled after the thumb's release:\n${out}")
endif()

# On the disk: the same files, byte for byte, Q03 in Dest, and nothing else.
file(GLOB_RECURSE left LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
set(expected_files "Dest/Q03.preset")
foreach(name IN LISTS names)
  if(NOT name STREQUAL "Q03")
    list(APPEND expected_files "Q/${name}.preset")
  endif()
endforeach()
list(SORT left)
list(SORT expected_files)
if(NOT left STREQUAL expected_files)
  message(FATAL_ERROR "the user folder holds\n${left}\nnot\n${expected_files}")
endif()
foreach(f IN LISTS expected_files)
  get_filename_component(name "${f}" NAME_WE)
  file(SHA256 "${root}/${f}" sum)
  if(NOT sum STREQUAL sum_${name})
    message(FATAL_ERROR "${f} is not the text ${name} was written with")
  endif()
endforeach()

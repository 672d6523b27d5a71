# Runs scripts/browser_organise.txt through "polymobbet-host gui --offscreen --script" over an
# empty user preset folder and checks the listing it printed after each step, the browser's
# messages, and what it left on the disk.
# -DHOST=<polymobbet-host> -DSCRIPT=<browser_organise.txt> -DDATA=<a folder of its own>
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)
file(REMOVE_RECURSE "${DATA}")
run_gui_script(out --preset "Cheery Potato")

# The listings, one a step, without sizes and checksums; the text itself never changes.
string(REGEX MATCHALL "(user|folder)\t[^\t\n]*(\t[^\n]*)?" records "${out}")
set(listing "")
set(sums "")
foreach(record IN LISTS records)
  string(REGEX REPLACE "^([a-z]+\t[^\t]*).*" "\\1" entry "${record}")
  string(APPEND listing "${entry}|")
  if(record MATCHES "^user\t[^\t]+\t[0-9]+ bytes\t([0-9a-f]+)$")
    list(APPEND sums "${CMAKE_MATCH_1}")
  endif()
endforeach()
string(CONCAT expected
  "user\tQuokka Lantern|"
  "user\tQuokka Beacon|"
  "user\tQuokka Beacon|folder\tPads|"
  "user\tPads/Quokka Beacon|"
  "folder\tPads|user\t(none)|")
if(NOT listing STREQUAL expected)
  message(FATAL_ERROR "the listings were\n${listing}\nnot\n${expected}\nin:\n${out}")
endif()
list(REMOVE_DUPLICATES sums)
list(LENGTH sums distinct)
if(NOT distinct EQUAL 1)
  message(FATAL_ERROR "the preset's text changed on the way: ${sums}\n${out}")
endif()

# Regular expressions, each found after the one before.
set(steps
  "status\tSaved “Quokka Lantern”"
  "prompt\tPreset Name\tQuokka Lantern"
  "preset\tQuokka Beacon\tnot modified"
  "prompt\tFolder Name\tNew Folder"
  "overlay\tbrowser \\[161 64 520 320\\] at User · Pads folders 13 presets 0\n"
  "overlay\tlist 1 rows \\[450 103 150 24\\]"
  "pair\tpreset.place\tuser:Pads"
  "preset\tCheery Potato\tnot modified"
  "preset\tQuokka Beacon\tnot modified"
  "pair\tpreset.place\tuser:Pads"
  "search \"beacon\"\n"
  "overlay\tconfirm \\[291 187 260 74\\] \"Delete “Quokka Beacon”\\?\" Delete"
  "presets 0 search \"beacon\" message \"Deleted “Quokka Beacon”\"\npreset\tQuokka Beacon\tnot modified\npair\tpage.fx\t0\npair\tpreset.name\tQuokka Beacon\npair\tpreset.comment\t[^\n]*\nfolder\tPads\tempty\nuser\t\\(none\\)")
expect_in_order("${out}" ${steps})

# On the disk: the folder Pads, empty, and nothing else.
set(root "${DATA}/Orvane Labs/Poly-Mobbet/Presets")
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
if(NOT left STREQUAL "Pads")
  message(FATAL_ERROR "the user folder holds \"${left}\", not the empty folder Pads")
endif()

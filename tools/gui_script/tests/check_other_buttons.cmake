# Runs scripts/other_buttons.txt through "polymobbet-host gui --offscreen --script" over a user
# preset folder it fills first: Alpha in the root, Beta in Pads and 20 presets in Many. Checks
# that no right or middle click opened, closed, chose or confirmed anything but a row's menu,
# that the thumb drag scrolled the list, and that every file is there byte for byte as written.
# -DHOST=<polymobbet-host> -DSCRIPT=<other_buttons.txt> -DDATA=<a folder of its own>
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)
file(REMOVE_RECURSE "${DATA}")
set(root "${DATA}/Orvane Labs/Poly-Mobbet/Presets")
set(files "Alpha.preset" "Pads/Beta.preset")
foreach(i RANGE 10 29)
  list(APPEND files "Many/P ${i}.preset")
endforeach()
set(written "")
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME_WE)
  file(WRITE "${root}/${f}" "name = ${name}\np1 = 0.25\n")
  file(SHA256 "${root}/${f}" sum)
  list(APPEND written "${f} ${sum}")
endforeach()

run_gui_script(out --preset "Cheery Potato")

# Regular expressions, each found after the one before; each spans the lines of a few prints.
set(browser "overlay\tbrowser \\[161 64 520 320\\] at User · Uncategorised folders 14 presets 1 selected 0\n")
set(preset_menu "overlay\tlist 3 rows \\[450 103 150 60\\]\n")
set(move_menu "overlay\tlist 2 rows \\[450 103 150 42\\]\n")
set(delete_alpha "overlay\tconfirm \\[291 187 260 74\\] \"Delete “Alpha”\\?\" Delete\n")
set(folder_menu "overlay\tlist 2 rows \\[250 319 150 42\\]\n")
set(delete_pads "overlay\tconfirm \\[291 187 260 74\\] \"Delete “Pads” and its preset\\?\" Delete\n")
set(save_as "overlay\tsave as \\[281 159 280 130\\] name \"Alpha\" folder \"Uncategorised\" prompt\n")
set(replace "overlay\tconfirm \\[291 187 260 74\\] \"Replace “Alpha”\\?\" Replace\n")
set(many "overlay\tbrowser \\[161 64 520 320\\] at User · Many folders 14 presets 20")
set(wave "param\tWave\t2\tSawtooth\n")
set(slot "param\tMod 1 On\t1\tOn\nparam\tMod 1 Source\t7\tSpread\nparam\tMod 1 Depth\t1\t100 %\n")
set(steps
  # The faceplate's buttons: nothing opened, the changed sound neither saved nor replaced.
  "^preset\tAlpha\tmodified\noverlay\t\\(none\\)\npreset\tAlpha\tmodified\n"
  # The browser's buttons and close box.
  "${browser}preset\tAlpha\tmodified\n"
  # Each menu and confirmation before and after the clicks on its rows or buttons.
  "${browser}${preset_menu}${browser}${preset_menu}"
  "${browser}${move_menu}${browser}${move_menu}"
  "${browser}${delete_alpha}${browser}${delete_alpha}"
  "${browser}${folder_menu}${browser}${folder_menu}"
  "${browser}${delete_pads}${browser}${delete_pads}${browser}"
  "${browser}${save_as}${browser}${save_as}prompt\t\\(none\\)\n"
  "${browser}${save_as}overlay\tlist 3 rows \\[343 218 208 60\\] selected 0\n"
  "prompt\tSave Preset As\tAlpha\n${browser}${replace}${browser}${replace}${browser}"
  # The thumb dragged 30 points of its 72 of travel, then past the end; the track pages up.
  "${many}\n${many} scroll 42.5\n${many} scroll 102\n${many}\npreset\tAlpha\tmodified\n"
  "${wave}overlay\tlist 5 rows [^\n]* selected 2\noverlay\tlist 5 rows [^\n]* selected 2\n${wave}"
  "${slot}overlay\ttable 8 rows [^\n]*\n${slot}overlay\t\\(none\\)\npreset\tAlpha\tmodified\n")
expect_in_order("${out}" ${steps})

# Both listings show all 22 presets, the same each time.
string(REGEX MATCHALL "user\t[^\n]*" listed "${out}")
list(LENGTH listed count)
if(NOT count EQUAL 44)
  message(FATAL_ERROR "the listings hold ${count} presets, not twice 22:\n${out}")
endif()
list(SUBLIST listed 0 22 first)
list(SUBLIST listed 22 22 last)
if(NOT first STREQUAL last)
  message(FATAL_ERROR "the presets changed between the listings:\n${out}")
endif()

# On the disk: the same files, byte for byte, and nothing else.
file(GLOB_RECURSE left LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
list(SORT left)
set(expected_files ${files})
list(SORT expected_files)
if(NOT left STREQUAL expected_files)
  message(FATAL_ERROR "the user folder holds\n${left}\nnot\n${expected_files}")
endif()
foreach(entry IN LISTS written)
  string(REGEX REPLACE " [0-9a-f]+$" "" f "${entry}")
  file(SHA256 "${root}/${f}" sum)
  if(NOT entry STREQUAL "${f} ${sum}")
    message(FATAL_ERROR "${f} changed")
  endif()
endforeach()

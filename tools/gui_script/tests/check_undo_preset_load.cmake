# Runs scripts/undo_load_${CASE}.txt through "polymobbet-host gui --offscreen --script" from the
# factory preset Cheery Potato over a user preset folder it fills first: Alpha, Alpha Copy (the
# same values) and Beta in the root. Checks what the bar and the saved state say after each undo
# and redo, and what is left on the disk: every file byte for byte as written, but for the one a
# case saves, which holds the sound saved there.
# -DHOST=<polymobbet-host> -DSCRIPTS=<the scripts' folder> -DDATA=<a folder of its own>
# -DCASE=save|resave|steps|rename
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)
file(REMOVE_RECURSE "${DATA}")
set(root "${DATA}/Orvane Labs/Poly-Mobbet/Presets")
file(WRITE "${root}/Alpha.preset" "name = Alpha\np4 = 0.25\n")
file(WRITE "${root}/Alpha Copy.preset" "name = Alpha Copy\np4 = 0.25\n")
file(WRITE "${root}/Beta.preset" "name = Beta\np4 = 0.75\n")
set(written "")
foreach(f "Alpha.preset" "Alpha Copy.preset" "Beta.preset")
  file(SHA256 "${root}/${f}" sum)
  list(APPEND written "${f}=${sum}")
endforeach()

set(SCRIPT "${SCRIPTS}/undo_load_${CASE}.txt")
run_gui_script(out --preset "Cheery Potato")

set(alpha_bar "preset\tAlpha\tnot modified\n")
set(beta_bar "preset\tBeta\tnot modified\n")
set(copy_bar "preset\tAlpha Copy\tnot modified\n")
set(copy_edited "preset\tAlpha Copy\tmodified\n")
set(user_pairs "pair\tpage.fx\t0\npair\tpreset.name\t")
set(fine_edited "param\tFine\t0.0599[0-9]*\t3.0 ct\n")
set(fine "param\tFine\t0\t0.0 ct\n")
set(saved "")
set(files "Alpha Copy.preset;Alpha.preset;Beta.preset")
if(CASE STREQUAL "save")
  set(steps
    "^${beta_bar}param\tBalance\t0.75\t"
    # The undo: Alpha, unmodified, with its sound, in the user root.
    "${alpha_bar}param\tBalance\t0.25\t25 %\n${user_pairs}Alpha\npair\tpreset.place\tuser:\n"
    # SAVE writes Alpha; Beta stays as it was.
    "status\tSaved “Alpha”\n${alpha_bar}user\tAlpha\t[0-9]+ bytes\t[0-9a-f]+\n"
    "user\tAlpha Copy\t[0-9]+ bytes\t[0-9a-f]+\nuser\tBeta\t22 bytes\t[0-9a-f]+\n"
    # The redo: Beta and its sound again.
    "${beta_bar}param\tBalance\t0.75\t75 %\n${user_pairs}Beta\npair\tpreset.place\tuser:\n$")
  set(saved "Alpha.preset")
  set(saved_sound "\nname = Alpha\n.*\np4 = 0.25  # Balance\n")
elseif(CASE STREQUAL "resave")
  set(steps
    "^status\tSaved “Beta”\n${beta_bar}"
    # Undo: Beta as loaded, which its file no longer holds, then Alpha as loaded.
    "preset\tBeta\tmodified\n${alpha_bar}"
    # Redo: Beta as loaded, then as saved.
    "preset\tBeta\tmodified\n${beta_bar}${fine_edited}$")
  set(saved "Beta.preset")
  set(saved_sound "\nname = Beta\n.*\np4 = 0.75  # Balance\n.*\np7 = 0.0599[0-9]*  # Fine\n")
elseif(CASE STREQUAL "steps")
  set(steps
    # Alpha Copy's undo: Alpha; the next one the factory preset, with its place and comment.
    "^${alpha_bar}${user_pairs}Alpha\npair\tpreset.place\tuser:\n"
    "preset\tCheery Potato\tnot modified\nparam\tBalance\t0.139[0-9]*\t14 %\n"
    "${user_pairs}Cheery Potato\npair\tpreset.comment\t[^\n]+\npair\tpreset.place\tfactory:Keys\n"
    # Two redos: Alpha Copy.
    "${copy_bar}${user_pairs}Alpha Copy\npair\tpreset.place\tuser:\n"
    # A factory preset over it, undone: the user place again.
    "preset\t[^\n]+\tnot modified\n${copy_bar}${user_pairs}Alpha Copy\npair\tpreset.place\tuser:\n"
    # Edit, load Beta, undo twice, redo twice.
    "${copy_edited}${fine_edited}${beta_bar}"
    "${copy_edited}${fine_edited}${copy_bar}${fine}${copy_edited}${fine_edited}"
    "${beta_bar}${fine}param\tBalance\t0.75\t75 %\n"
    # An edit of Beta, undone.
    "preset\tBeta\tmodified\n${beta_bar}"
    # INIT, undone.
    "preset\t\\(none\\)\tnot modified\n${beta_bar}${user_pairs}Beta\npair\tpreset.place\tuser:\n$")
elseif(CASE STREQUAL "rename")
  set(steps
    # Alpha, renamed in the browser after it was loaded, comes back under its new name.
    "^preset\tAlpha Two\tnot modified\n${user_pairs}Alpha Two\npair\tpreset.place\tuser:\n"
    # SAVE writes it there, and creates no file under the old name.
    "status\tSaved “Alpha Two”\nuser\tAlpha Copy\t[0-9]+ bytes\t[0-9a-f]+\n"
    "user\tAlpha Two\t[0-9]+ bytes\t[0-9a-f]+\nuser\tBeta\t22 bytes\t[0-9a-f]+\n$")
  set(files "Alpha Copy.preset;Alpha Two.preset;Beta.preset")
  set(saved "Alpha Two.preset")
  set(saved_sound "\nname = Alpha Two\n.*\np4 = 0.25  # Balance\n")
else()
  message(FATAL_ERROR "no case \"${CASE}\"")
endif()
expect_in_order("${out}" ${steps})

# On the disk: the case's files and nothing else; the saved one holds its own name and sound.
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
list(SORT left)
if(NOT left STREQUAL files)
  message(FATAL_ERROR "the user folder holds \"${left}\"")
endif()
if(saved)
  file(READ "${root}/${saved}" text)
  if(NOT text MATCHES "${saved_sound}")
    message(FATAL_ERROR "${saved} does not hold the sound saved:\n${text}")
  endif()
endif()
# A file renamed away is checked by the listing above.
foreach(entry IN LISTS written)
  string(REGEX REPLACE "=.*" "" f "${entry}")
  if(f STREQUAL saved OR NOT f IN_LIST files)
    continue()
  endif()
  file(SHA256 "${root}/${f}" sum)
  if(NOT entry STREQUAL "${f}=${sum}")
    file(READ "${root}/${f}" text)
    message(FATAL_ERROR "${f} changed:\n${text}")
  endif()
endforeach()

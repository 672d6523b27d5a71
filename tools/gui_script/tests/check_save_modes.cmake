# Runs scripts/save_modes.txt through "polymobbet-host gui --offscreen --script" over a user
# preset folder it fills first: Alpha read-only (0444), Beta private (0600). SAVE refuses Alpha
# with a message naming it and writes nothing; it writes Beta, which keeps its mode.
# -DHOST=<polymobbet-host> -DSCRIPT=<the script> -DDATA=<a folder of its own>
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/script_checks.cmake)
file(REMOVE_RECURSE "${DATA}")
set(root "${DATA}/Orvane Labs/Poly-Mobbet/Presets")
file(WRITE "${root}/Alpha.preset" "name = Alpha\np4 = 0.25\n")
file(WRITE "${root}/Beta.preset" "name = Beta\np4 = 0.75\n")
file(CHMOD "${root}/Alpha.preset" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
file(CHMOD "${root}/Beta.preset" PERMISSIONS OWNER_READ OWNER_WRITE)

run_gui_script(out --preset "Cheery Potato")
expect_in_order("${out}"
  "^preset\tAlpha\tmodified\nstatus\t“Alpha” is read-only; nothing was saved\noverlay\t\\(none\\)\n"
  "preset\tBeta\tmodified\nstatus\tSaved “Beta”\noverlay\t\\(none\\)\n$")

file(READ "${root}/Alpha.preset" alpha)
if(NOT alpha STREQUAL "name = Alpha\np4 = 0.25\n")
  message(FATAL_ERROR "Alpha.preset was written:\n${alpha}")
endif()
file(READ "${root}/Beta.preset" beta)
if(NOT beta MATCHES "\nname = Beta\n.*\np7 = 0.0599[0-9]*  # Fine\n")
  message(FATAL_ERROR "Beta.preset does not hold the sound saved:\n${beta}")
endif()
foreach(f "Alpha.preset=444" "Beta.preset=600")
  string(REGEX REPLACE "=.*" "" name "${f}")
  string(REGEX REPLACE ".*=" "" mode "${f}")
  execute_process(COMMAND stat -c %a "${root}/${name}" OUTPUT_VARIABLE now
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT now STREQUAL mode)
    message(FATAL_ERROR "${name} has mode ${now}, not ${mode}")
  endif()
endforeach()
file(GLOB left LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*" "${root}/.*")
list(SORT left)
if(NOT left STREQUAL "Alpha.preset;Beta.preset")
  message(FATAL_ERROR "the user folder holds \"${left}\"")
endif()

# Runs scripts/save_as.txt through "polymobbet-host gui --offscreen --script" over an empty user
# preset folder and checks what it printed and what it left in the folder.
# -DHOST=<polymobbet-host> -DSCRIPT=<save_as.txt> -DDATA=<a folder of its own>
file(REMOVE_RECURSE "${DATA}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env APPDATA=${DATA}
    ${HOST} gui --offscreen --zoom 2 --preset "Cheery Potato" --script ${SCRIPT}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the script failed (${rc}):\n${out}${err}")
endif()
set(file "${DATA}/Orvane Labs/Poly-Mobbet/Presets/Deep Pad.preset")
if(NOT EXISTS "${file}")
  message(FATAL_ERROR "no ${file}:\n${out}")
endif()
string(REGEX MATCHALL "user\t[^\n]*" listed "${out}")
list(LENGTH listed count)
list(GET listed 0 first)
list(GET listed -1 last)
if(NOT count EQUAL 2 OR NOT first STREQUAL last OR NOT first MATCHES "^user\tDeep Pad\t[0-9]+ bytes\t")
  message(FATAL_ERROR "the first file changed or is missing:\n${out}")
endif()
foreach(expected
    "status\tSaved “Deep Pad”"
    "overlay\tconfirm [291 187 260 74] \"Replace “Deep Pad”?\" Replace\nwrote\tsave_as_replace.png\t1684 x 896\noverlay\t(none)\npreset\tDeep Pad\tmodified")
  string(FIND "${out}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "expected \"${expected}\" in:\n${out}")
  endif()
endforeach()
file(GLOB left "${DATA}/Orvane Labs/Poly-Mobbet/Presets/*")
list(LENGTH left n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "the folder holds more than the preset: ${left}")
endif()

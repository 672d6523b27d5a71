# Fails when a folder includes headers of a library on its own floor or above.
set(bad "")
set(count 0)
# check(<folders> <forbidden include prefixes regex>)
function(check folders forbidden)
  set(files "")
  foreach(folder ${folders})
    file(GLOB_RECURSE found ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${forbidden})")
    if(lines)
      list(APPEND bad "${f}: ${lines}")
    endif()
  endforeach()
  list(LENGTH files n)
  math(EXPR total "${count} + ${n}")
  set(count ${total} PARENT_SCOPE)
  set(bad "${bad}" PARENT_SCOPE)
endfunction()

# The audio folders include nothing of the plug-in, host or GUI layers.
check("engine;dsp" "tessiline|clap-abi|tools/|src/")
# Floor 3 (presets, editor state): no engine, no platform layer, no plug-in binding or product.
check("tessiline" "engine/|tessiline-host-native/|tessiline-clap/|src/|tools/")
# Floor 4 (the platform layer): no engine, no plug-in binding or product.
check("tessiline-host-native" "engine/|tessiline-clap/|src/|tools/")

if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "includes from a floor above:\n${bad}")
endif()
message(STATUS "layering ok (${count} files checked)")

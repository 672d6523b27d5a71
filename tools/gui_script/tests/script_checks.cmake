# What the checkers of the scripted editor share; included by the check_*.cmake scripts, which
# are given -DHOST=<polymobbet-host> -DSCRIPT=<script> -DDATA=<a folder of its own>.

# Runs SCRIPT through "HOST gui --offscreen" with $APPDATA at DATA and the further arguments
# given; what it printed lands in the variable named by out_var. A failed run stops the check.
function(run_gui_script out_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env APPDATA=${DATA}
      ${HOST} gui --offscreen ${ARGN} --script ${SCRIPT}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the script failed (${rc}):\n${out}${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# Stops the check unless each regular expression after `out` matches in it after the match of
# the one before.
function(expect_in_order out)
  set(rest "${out}")
  foreach(step IN LISTS ARGN)
    string(REGEX MATCH "${step}" found "${rest}")
    string(FIND "${rest}" "${found}" at)
    if(found STREQUAL "" OR at LESS 0)
      message(FATAL_ERROR "expected \"${step}\" next in:\n${rest}\n\nwhole output:\n${out}")
    endif()
    string(LENGTH "${found}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endforeach()
endfunction()

# Sanitizer and fuzzing builds, each in a build tree of its own.
#   -DPOLYMOBBET_SANITIZE=address   AddressSanitizer and UndefinedBehaviorSanitizer (leak checking
#                                   included) on everything; every test runs under them.
#   -DPOLYMOBBET_SANITIZE=thread    ThreadSanitizer; only the test programs that run two threads
#                                   (pm_tests ... THREADS) are built.
#   -DPOLYMOBBET_FUZZ=ON            the libFuzzer targets of fuzz/ (clang only), usually together
#                                   with address so one tree serves both.
#   -DPOLYMOBBET_X11_TESTS=...      which tests run on an X server (Xvfb): ALL (the default), or
#                                   THREADED, those that play audio beside the open editor, the
#                                   default of the thread tree: the others run one thread, so the
#                                   plain and address trees cover them.
# Benchmarks are never built in these trees: their figures would mean nothing.

set(POLYMOBBET_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE POLYMOBBET_SANITIZE PROPERTY STRINGS "" address thread)
option(POLYMOBBET_FUZZ "Build the libFuzzer targets (clang)" OFF)

set(PM_SANITIZE_FLAGS "")
if(POLYMOBBET_SANITIZE STREQUAL "address")
  # Without UndefinedBehaviorSanitizer's vptr check (the dynamic type at each member access of a
  # polymorphic object): it took a quarter of this tree's compile time, and the casts it would
  # check are the C callbacks' context pointers, whose stale uses AddressSanitizer reports.
  list(APPEND PM_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr
    -fno-sanitize-recover=all)
elseif(POLYMOBBET_SANITIZE STREQUAL "thread")
  list(APPEND PM_SANITIZE_FLAGS -fsanitize=thread)
elseif(NOT POLYMOBBET_SANITIZE STREQUAL "")
  message(FATAL_ERROR "POLYMOBBET_SANITIZE is address, thread or empty, not '${POLYMOBBET_SANITIZE}'")
endif()

if(POLYMOBBET_SANITIZE STREQUAL "thread")
  set(PM_X11_TESTS_DEFAULT THREADED)
else()
  set(PM_X11_TESTS_DEFAULT ALL)
endif()
set(POLYMOBBET_X11_TESTS ${PM_X11_TESTS_DEFAULT} CACHE STRING
  "Tests on an X server: ALL, or THREADED (those that play audio beside the editor)")
set_property(CACHE POLYMOBBET_X11_TESTS PROPERTY STRINGS ALL THREADED)
if(NOT POLYMOBBET_X11_TESTS MATCHES "^(ALL|THREADED)$")
  message(FATAL_ERROR "POLYMOBBET_X11_TESTS is ALL or THREADED, not '${POLYMOBBET_X11_TESTS}'")
endif()

if(POLYMOBBET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "POLYMOBBET_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage for the fuzzers in every library (and in the fuzzer programs, fuzz/CMakeLists.txt),
  # none in the test programs, which no fuzzer runs: it costs a third of their compile time.
  set(PM_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()

if(PM_SANITIZE_FLAGS OR PM_FUZZ_COVERAGE)
  # Readable stacks at a modest build cost.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND PM_SANITIZE_FLAGS -gline-tables-only)
  else()
    list(APPEND PM_SANITIZE_FLAGS -g1)
  endif()
  add_compile_options(${PM_SANITIZE_FLAGS} -fno-omit-frame-pointer -O1
    "$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:${PM_FUZZ_COVERAGE}>")
  add_link_options(${PM_SANITIZE_FLAGS} ${PM_FUZZ_COVERAGE})
  set(POLYMOBBET_BENCH OFF)
  # The sanitizer trees replace the stand-alone ThreadSanitizer target of the plain build.
  set(POLYMOBBET_TSAN OFF)
endif()


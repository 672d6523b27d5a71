# Shared helpers: one library per folder, sources and tests picked up from src/ and tests/.

include(${CMAKE_CURRENT_LIST_DIR}/floors.cmake)

# Warnings of our own code. POLYMOBBET_WERROR makes them errors: CI turns it on; off by default so
# a newer compiler's new warnings do not stop a user's build.
option(POLYMOBBET_WERROR "Treat warnings in our code as errors (CI turns it on)" OFF)
set(PM_WARNINGS -Wall -Wextra -Wshadow -Wconversion $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
# clang's -Wconversion adds -Wsign-conversion, which gcc's does not: left out there too, as the
# mixes of sizes and signed indices it reports would take casts all over the tree.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND PM_WARNINGS -Wno-sign-conversion)
endif()
if(POLYMOBBET_WERROR)
  list(APPEND PM_WARNINGS -Werror)
endif()

# Compiles go through ccache when it is installed: a repeated build of any tree (CI builds four)
# comes mostly from its cache. POLYMOBBET_CCACHE=OFF compiles directly.
option(POLYMOBBET_CCACHE "Compile through ccache when it is installed" ON)
find_program(PM_CCACHE ccache)
if(POLYMOBBET_CCACHE AND PM_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PM_CCACHE})
endif()

# pm_library(<target> [DEPS <targets...>] [MODULES <names...>] [EXCLUDE <names...>])
# Builds a static library from the folder's src/*.cpp (an INTERFACE library when there is none).
# MODULES takes only the named modules (src/<name>.cpp), EXCLUDE leaves the named ones out: a
# folder whose modules make two libraries names them in both.
# Headers are included by their path from the repository root: "engine/src/poly_engine.hpp".
function(pm_library target)
  cmake_parse_arguments(PM "" "" "DEPS;MODULES;EXCLUDE" ${ARGN})
  if(PM_MODULES)
    set(srcs "")
    foreach(name ${PM_MODULES})
      list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/src/${name}.cpp)
    endforeach()
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  foreach(name ${PM_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/src/${name}.cpp)
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${PM_WARNINGS})
    target_link_libraries(${target} PUBLIC ${PM_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${PM_DEPS})
  endif()
endfunction()

# POLYMOBBET_PCH precompiles GoogleTest's header, most of what a test source parses, for the test
# programs of the clang trees (gcc gains little from its large precompiled files). Only that
# header, which every test source includes anyway: a standard header forced into every source
# changes what unqualified calls find (std::quoted through <filesystem>). Off by default: a
# precompiled header is tied to its build folder, so the compiler cache shared between checkouts
# would miss; CI's builds from nothing turn it on.
option(POLYMOBBET_PCH "Precompile GoogleTest's header in the clang trees (builds from nothing)" OFF)

# pm_test_pch(<target>)   a test program.
function(pm_test_pch target)
  if(NOT POLYMOBBET_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  # Without its build time in the header, the compiler cache can store what uses it.
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  # Once the folder has set them: a source with options of its own (an instruction set) cannot
  # use a header precompiled without them. (A deferred call reads its arguments when it runs: the
  # name goes in now.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL pm_pch_skip_own_options [[${target}]])")
endfunction()

function(pm_pch_skip_own_options target)
  get_target_property(srcs ${target} SOURCES)
  foreach(src ${srcs})
    get_source_file_property(options ${src} COMPILE_OPTIONS)
    if(options)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# POLYMOBBET_UNITY_TESTS compiles each test program's sources a few at a time as one unit: the
# headers they share (GoogleTest's, the product's) are parsed once per batch instead of once per
# file. A file's own names stay in its anonymous namespace, so they must not clash within a folder.
option(POLYMOBBET_UNITY_TESTS "Compile the test programs in batches of sources (unity build)" ON)
# Sources per batch; 0 puts a whole program in one, which shows every clash of names at once.
set(POLYMOBBET_UNITY_BATCH 6 CACHE STRING "Test sources per unity batch (0: one batch per program)")

# pm_test_compile(<target>)   how a test program compiles: GoogleTest's header precompiled (the
# clang trees), its sources in unity batches, and -O1 in an optimised build: the product's
# libraries keep the build's level; the tests' own code compiles in two thirds of the time.
function(pm_test_compile target)
  pm_test_pch(${target})
  if(POLYMOBBET_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${POLYMOBBET_UNITY_BATCH})
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
endfunction()

# pm_tests(<target> [THREADS] [LIBS <targets...>] [APART <files...>])
# One GoogleTest program per folder from tests/*.cpp; none when POLYMOBBET_TESTS is OFF.
# THREADS marks a program whose tests run two threads: the ThreadSanitizer tree builds only those.
# APART names sources (in tests/) compiled on their own, outside the unity batches: those that
# replace the global allocation functions, which the compiler must not see beside the tests.
function(pm_tests target)
  cmake_parse_arguments(PM "THREADS" "" "LIBS;APART" ${ARGN})
  if(NOT POLYMOBBET_TESTS OR (POLYMOBBET_SANITIZE STREQUAL "thread" AND NOT PM_THREADS))
    return()
  endif()
  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT test_srcs)
    return()
  endif()
  add_executable(${target} ${test_srcs})
  foreach(name ${PM_APART})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/${name} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_compile_options(${target} PRIVATE ${PM_WARNINGS})
  target_link_libraries(${target} PRIVATE ${PM_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  pm_test_compile(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()

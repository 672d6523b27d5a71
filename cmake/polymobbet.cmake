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
  set(CMAKE_C_COMPILER_LAUNCHER ${PM_CCACHE})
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

# pm_tests(<target> [THREADS] [LIBS <targets...>])
# One GoogleTest program per folder from tests/*.cpp; none when POLYMOBBET_TESTS is OFF.
# THREADS marks a program whose tests run two threads: the ThreadSanitizer tree builds only those.
function(pm_tests target)
  cmake_parse_arguments(PM "THREADS" "" "LIBS" ${ARGN})
  if(NOT POLYMOBBET_TESTS OR (POLYMOBBET_SANITIZE STREQUAL "thread" AND NOT PM_THREADS))
    return()
  endif()
  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT test_srcs)
    return()
  endif()
  add_executable(${target} ${test_srcs})
  target_compile_options(${target} PRIVATE ${PM_WARNINGS})
  target_link_libraries(${target} PRIVATE ${PM_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  pm_test_pch(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()

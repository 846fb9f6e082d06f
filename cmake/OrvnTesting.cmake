# GoogleTest built from Debian's source with the cross compiler, and one CTest test per
# test executable, run under Wine through the emulator script.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Test programs and stand-ins keep line tables but not full debug information: full information
# took about a third of each test source's compile (the product's libraries keep it). GCC 12
# loses the system-header mark of headers that come from a precompiled header, and then reports
# its known false -Warray-bounds and -Wstringop-* warnings inside the platform's and the standard
# library's string headers; the tests leave those out.
set(ORVN_TEST_COMPILE_OPTIONS $<$<COMPILE_LANGUAGE:C,CXX>:-g1>
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds> $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overread>
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overflow>)

# The headers nearly every test program compiles (the platform's, GoogleTest's and the standard
# library's most used), precompiled once per tree: parsing them took about half of each test
# source's compile. Every test target reuses this one header (same flags and definitions as
# the tests; a target whose flags differed would get a warning and compile the headers itself).
add_library(orvn_test_pch OBJECT ${CMAKE_SOURCE_DIR}/tests/support/PrecompiledHeaders.cpp)
target_link_libraries(orvn_test_pch PRIVATE orvn_code_settings gtest)
target_compile_options(orvn_test_pch PRIVATE ${ORVN_TEST_COMPILE_OPTIONS})
target_precompile_headers(orvn_test_pch PRIVATE
  <windows.h> <objbase.h> <oaidl.h> <gtest/gtest.h>
  <algorithm> <atomic> <cstdint> <cstdio> <cstring> <functional> <memory> <string> <thread> <vector>)

set(ORVN_TEST_TIMEOUT 120 CACHE STRING "Default time-out of one test executable, seconds")
include(OrvnI686Selection)

# How this machine runs 32-bit programs (native, emulated or none): where they run natively the
# whole i686 suite runs, and the selection's exclusions (made for the emulator) do not apply.
execute_process(COMMAND bash -c ". '${CMAKE_SOURCE_DIR}/scripts/i686-mode.sh' && orvn_i686_mode"
                OUTPUT_VARIABLE ORVN_I686_MODE OUTPUT_STRIP_TRAILING_WHITESPACE)

# The Wine session of a test run belongs to CTest: every test requires this fixture, whose
# set-up test creates the prefix when it is missing and starts the wineserver, Wine's services
# and the session keeper, and whose clean-up test stops them. The set-up also watches CTest's
# own process, so a run that is interrupted (and so never reaches the clean-up) leaves no Wine
# process behind. A session that was already running when the run began is left running.
set(ORVN_SESSION_FIXTURE orvn_wine_session)

# orvn_add_wine_session(<keeper executable file>...): the first keeper that exists is started.
function(orvn_add_wine_session)
  set(script ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh)
  add_test(NAME ${ORVN_ARCH}.wine_session_start COMMAND ${script} ${ORVN_WINEPREFIX} session-start ${ARGN})
  add_test(NAME ${ORVN_ARCH}.wine_session_stop COMMAND ${script} ${ORVN_WINEPREFIX} session-stop)
  # Creating the prefix takes about 20 s, and minutes where 32-bit programs are emulated.
  set_tests_properties(${ORVN_ARCH}.wine_session_start PROPERTIES
    FIXTURES_SETUP ${ORVN_SESSION_FIXTURE} TIMEOUT 900 LABELS session)
  set_tests_properties(${ORVN_ARCH}.wine_session_stop PROPERTIES
    FIXTURES_CLEANUP ${ORVN_SESSION_FIXTURE} TIMEOUT 60 LABELS session)
  set_property(GLOBAL APPEND PROPERTY ORVN_FIXTURE_TESTS ${ORVN_ARCH}.wine_session_start ${ORVN_ARCH}.wine_session_stop)
endfunction()

# orvn_add_gtest(<name> SOURCES ... [LIBS ...] [DEPENDS targets...] [TIMEOUT s] [RESOURCE_LOCK lock...]
#                [ARGS ...])
# orvn_add_gtest(<name> RUN <executable target> [TIMEOUT s] [RESOURCE_LOCK ...] [ARGS ...])
# Builds <name>.exe with gtest_main (or, with RUN, runs a program built elsewhere: another
# filter of a test program, or a stand-in that reports its checks itself) and registers it as
# one CTest test named <ORVN_ARCH>.<name>: under Wine, inside the session fixture, labelled with
# its folder under tests/ or testbeds/, and in the i686 build with "i686" where the selection
# in OrvnI686Selection.cmake takes it.
function(orvn_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;RUN" "SOURCES;LIBS;RESOURCE_LOCK;DEPENDS;ARGS" ${ARGN})
  if(T_RUN)
    set(program ${T_RUN})
  else()
    set(program ${name})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE orvn_test_support gtest_main ${T_LIBS})
    target_precompile_headers(${name} REUSE_FROM orvn_test_pch)
    if(T_DEPENDS)
      add_dependencies(${name} ${T_DEPENDS})
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${ORVN_TEST_TIMEOUT})
  endif()
  set(test ${ORVN_ARCH}.${name})
  get_filename_component(label ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(labels ${label})
  set(args ${T_ARGS})
  if(ORVN_ARCH STREQUAL "x86")
    orvn_i686_selection_of(${name} selected filter timeout processors)
    if(selected)
      list(APPEND labels i686)
      if(NOT ORVN_I686_MODE STREQUAL "native")
        if(filter)
          list(APPEND args --gtest_filter=${filter})
        endif()
        set(T_TIMEOUT ${timeout})
      endif()
    endif()
  endif()
  add_test(NAME ${test} COMMAND ${program} ${args})
  set_property(GLOBAL APPEND PROPERTY ORVN_FIXTURE_TESTS ${test})
  set_tests_properties(${test} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
                                          FIXTURES_REQUIRED ${ORVN_SESSION_FIXTURE})
  if(ORVN_ARCH STREQUAL "x86" AND selected)
    set_property(GLOBAL APPEND PROPERTY ORVN_I686_SELECTED_PROGRAMS ${program})
  endif()
  if(ORVN_ARCH STREQUAL "x86" AND selected AND processors)
    set_tests_properties(${test} PROPERTIES PROCESSORS ${processors})
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# orvn_targets_under(<out var> <folder>...): the targets defined in the folders and their child
# folders (interface libraries left out: there is nothing to build).
function(orvn_targets_under out)
  set(dirs ${ARGN})
  set(found)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND found ${target})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# orvn_add_build_sets(): targets that build part of a tree, for runs that need no more:
#   orvn_programs       the system's own programs and libraries (not tests, testbeds, benchmarks)
#   orvn_benchmarks     the benchmarks and the session keeper they run under
#   orvn_i686_selection (i686 build) the programs, the tests of the i686 selection with what they
#                       start, and the session keeper: all that runs where 32-bit programs are
#                       emulated
function(orvn_add_build_sets)
  set(product platform kmrt com_framework settings_store helper_objects launcher broker_host)
  list(TRANSFORM product PREPEND ${CMAKE_SOURCE_DIR}/)
  orvn_targets_under(programs ${product})
  add_custom_target(orvn_programs)
  add_dependencies(orvn_programs ${programs})
  orvn_targets_under(benchmarks ${CMAKE_SOURCE_DIR}/bench)
  add_custom_target(orvn_benchmarks)
  add_dependencies(orvn_benchmarks ${benchmarks} orvn_session_keeper)
  if(ORVN_ARCH STREQUAL "x86")
    get_property(selected GLOBAL PROPERTY ORVN_I686_SELECTED_PROGRAMS)
    add_custom_target(orvn_i686_selection)
    add_dependencies(orvn_i686_selection orvn_programs orvn_session_keeper ${selected})
  endif()
endfunction()

# orvn_check_tests(): called once at the end of the configuration. Every test must be inside
# the session fixture (a test registered with a bare add_test would start Wine's services
# itself and hold CTest's pipe), and every test that the i686 selection names must exist.
function(orvn_check_tests)
  get_property(registered GLOBAL PROPERTY ORVN_FIXTURE_TESTS)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(all_tests)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
    foreach(test ${tests})
      if(NOT test IN_LIST registered)
        message(FATAL_ERROR "Test ${test} is outside the Wine session fixture: register it with orvn_add_gtest")
      endif()
    endforeach()
    list(APPEND all_tests ${tests})
  endwhile()
  if(ORVN_ARCH STREQUAL "x86")
    orvn_i686_selection_check("${all_tests}")
  endif()
endfunction()

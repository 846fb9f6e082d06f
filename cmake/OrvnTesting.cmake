# GoogleTest built from Debian's source with the cross compiler, and one CTest test per
# test executable, run under Wine through the emulator script.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(ORVN_TEST_TIMEOUT 120 CACHE STRING "Default time-out of one test executable, seconds")

# orvn_add_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [RESOURCE_LOCK lock...] [DEPENDS targets...])
# Builds <name>.exe with gtest_main and registers it as one CTest test named <ORVN_ARCH>.<name>.
function(orvn_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK;DEPENDS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orvn_test_support gmock gtest_main ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${ORVN_ARCH}.${name} COMMAND ${name} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${ORVN_TEST_TIMEOUT})
  endif()
  set_tests_properties(${ORVN_ARCH}.${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    set_tests_properties(${ORVN_ARCH}.${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
endfunction()

# The i686 selection: the tests of the i686 build that run in every test run, labelled "i686".
# Where the kernel refuses 32-bit programs they run through user-mode emulation, where one
# process costs about a minute and Wine's 32-bit threads are not reliable; so the selection
# takes single-threaded tests (and those whose extra threads stay quiet) that passed three
# runs in a row under emulation, and names the reason of each test left out. Native 32-bit
# machines run the same selection.
#
# orvn_i686_select(<test> [EXCLUDE gtest-pattern...] [TIMEOUT s] [PROCESSORS n])
#   EXCLUDE   test cases left out, each followed by its reason in a comment
#   TIMEOUT   the test's time-out under emulation
#   PROCESSORS 2 for a test that starts 32-bit child processes, so it runs alone
# orvn_i686_leave_out(<test> "<why>")

function(orvn_i686_select test)
  cmake_parse_arguments(S "" "TIMEOUT;PROCESSORS" "EXCLUDE" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 300)
  endif()
  set(filter "")
  if(S_EXCLUDE)
    list(JOIN S_EXCLUDE ":" excluded)
    set(filter "-${excluded}")
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVN_I686_SELECTED ${test})
  set_property(GLOBAL PROPERTY ORVN_I686_FILTER_${test} "${filter}")
  set_property(GLOBAL PROPERTY ORVN_I686_TIMEOUT_${test} ${S_TIMEOUT})
  set_property(GLOBAL PROPERTY ORVN_I686_PROCESSORS_${test} "${S_PROCESSORS}")
endfunction()

function(orvn_i686_leave_out test why)
  set_property(GLOBAL APPEND PROPERTY ORVN_I686_LEFT_OUT ${test})
endfunction()

# orvn_i686_selection_of(<test> <selected var> <filter var> <timeout var> <processors var>)
function(orvn_i686_selection_of test selected filter timeout processors)
  get_property(all GLOBAL PROPERTY ORVN_I686_SELECTED)
  if(test IN_LIST all)
    set(${selected} TRUE PARENT_SCOPE)
    get_property(value GLOBAL PROPERTY ORVN_I686_FILTER_${test})
    set(${filter} "${value}" PARENT_SCOPE)
    get_property(value GLOBAL PROPERTY ORVN_I686_TIMEOUT_${test})
    set(${timeout} ${value} PARENT_SCOPE)
    get_property(value GLOBAL PROPERTY ORVN_I686_PROCESSORS_${test})
    set(${processors} "${value}" PARENT_SCOPE)
  else()
    set(${selected} FALSE PARENT_SCOPE)
  endif()
endfunction()

# orvn_i686_selection_check(<all test names>): names a test that the selection neither takes
# nor leaves out (one added since the selection was made: not yet tried under emulation), and
# fails on a name that no longer exists.
function(orvn_i686_selection_check all_tests)
  get_property(selected GLOBAL PROPERTY ORVN_I686_SELECTED)
  get_property(left_out GLOBAL PROPERTY ORVN_I686_LEFT_OUT)
  foreach(name ${selected} ${left_out})
    if(NOT x86.${name} IN_LIST all_tests)
      message(FATAL_ERROR "The i686 selection names ${name}, which is no test of this build")
    endif()
  endforeach()
  set(untried)
  foreach(test ${all_tests})
    string(REGEX REPLACE "^x86\\." "" name ${test})
    if(NOT name IN_LIST selected AND NOT name IN_LIST left_out AND NOT name MATCHES "^wine_session_")
      list(APPEND untried ${name})
    endif()
  endforeach()
  if(untried)
    list(JOIN untried ", " untried)
    message(STATUS "i686 tests not yet tried under emulation (outside the i686 selection): ${untried}")
  endif()
endfunction()

# ---- The selection ----

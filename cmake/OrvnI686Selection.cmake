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
# Measured under emulation on a shared 8-core machine, two at a time: 150-260 s a test, most
# of it Wine's 32-bit start-up (a console program that does nothing takes about 110 s); these
# seven took about 13 minutes.
orvn_i686_select(kmrt_string_test TIMEOUT 600)
orvn_i686_select(kmrt_array_test TIMEOUT 600)
orvn_i686_select(kmrt_static_group_test TIMEOUT 600)
orvn_i686_select(kmrt_thread_slots_test TIMEOUT 600
  EXCLUDE ThreadSlots.ManyThreadsAtOnce)                          # threads under emulation
orvn_i686_select(com_framework_test TIMEOUT 600
  EXCLUDE AppModuleTest.LocksCountUpAndDown                       # threads under emulation
          ComObjectTest.ConcurrentRequestsShareOneTearOff)        # threads under emulation
orvn_i686_select(com_framework_invoke_test TIMEOUT 600
  EXCLUDE HolderInvokeTest.ConcurrentCallsShareTheCaches)         # threads: crashed the emulator
# The 32-bit client against the 64-bit OrvnHost (which runs natively).
orvn_i686_select(broker_client_standin TIMEOUT 600)

# ---- Left out ----
# The emulator crashed it in each of its three runs ("wine client error", then "qemu: uncaught
# target signal 11"): twice at its first LargeAlloc case (also with its threaded cases left
# out), once in a block freed by another thread.
orvn_i686_leave_out(kmrt_memory_test "crashes the emulator: large blocks, threads")
# Passed both their runs under emulation (the threaded case left out), left out for time: with
# them the selection took 17.5 minutes. Text handling that is the same in both builds.
orvn_i686_leave_out(kmrt_path_test "time")
orvn_i686_leave_out(kmrt_error_text_test "time; one case: threads under emulation")
# Passed their one run under emulation (140-160 s), left out for time: the budget is full.
orvn_i686_leave_out(kmrt_bit_array_test "time")
orvn_i686_leave_out(kmrt_number_parse_test "time")
orvn_i686_leave_out(settings_store_spec_test "time")
# Single-threaded, not tried under emulation: the budget is full.
orvn_i686_leave_out(kmrt_exception_guard_test "time")
orvn_i686_leave_out(kmrt_owners_test "time")
orvn_i686_leave_out(kmrt_registry_test "time")
orvn_i686_leave_out(kmrt_time_values_test "time")
orvn_i686_leave_out(kmrt_cipher_test "time")
orvn_i686_leave_out(kmrt_memory_stream_test "time")
orvn_i686_leave_out(kmrt_stream_adapters_test "time")
orvn_i686_leave_out(kmrt_stream_contract_test "time")
orvn_i686_leave_out(kmrt_stream_on_istream_test "time")
orvn_i686_leave_out(kmrt_file_stream_test "time")
orvn_i686_leave_out(kmrt_file_reopen_test "time")
orvn_i686_leave_out(kmrt_log_test "time")
orvn_i686_leave_out(kmrt_location_test "time")
orvn_i686_leave_out(kmrt_url_escape_test "time")
orvn_i686_leave_out(kmrt_shell_test "time")
orvn_i686_leave_out(kmrt_small_heap_test "time")
orvn_i686_leave_out(settings_store_container_test "time")
orvn_i686_leave_out(settings_store_registry_test "time")
orvn_i686_leave_out(settings_store_template_dispatch_test "time")
orvn_i686_leave_out(settings_store_item_interface_test "time")
orvn_i686_leave_out(settings_store_persist_test "time")
orvn_i686_leave_out(settings_store_item_dispatch_test "time")
orvn_i686_leave_out(settings_store_scale_test "time: large stores")
orvn_i686_leave_out(helper_objects_test "time")
orvn_i686_leave_out(helper_objects_engine_test "time")
orvn_i686_leave_out(helper_collections_test "time")
orvn_i686_leave_out(helper_root_test "time; child processes (the default paper size)")
orvn_i686_leave_out(undo_history_test "time; one case: threads under emulation")
orvn_i686_leave_out(page_range_engine_test "time")
orvn_i686_leave_out(page_range_random_test "time")
# Child processes: each is another emulated Wine start of minutes, longer than the tests' own
# waits for their children (test_support_test timed out at 120 s).
orvn_i686_leave_out(test_support_test "child processes, time")
orvn_i686_leave_out(kmrt_folder_test "child processes, time")
orvn_i686_leave_out(kmrt_error_modules_test "child processes, time")
orvn_i686_leave_out(kmrt_url_launch_test "child processes, time")
orvn_i686_leave_out(settings_store_registry_switch_test "child processes, time")
orvn_i686_leave_out(settings_store_msxml_three "time: a run of the template test's child")
orvn_i686_leave_out(settings_store_msxml_none "time: a run of the template test's child")
orvn_i686_leave_out(launcher_core_loader_test "child processes, time")
orvn_i686_leave_out(launcher_end_to_end_test "child processes (OrvnEditor.exe), time")
orvn_i686_leave_out(launcher_preparation_test "child processes, threads")
orvn_i686_leave_out(launcher_app_instance_test "threads, child processes")
orvn_i686_leave_out(launcher_program_statics_test "reads both builds' programs: the x64 run covers the i686 one")
# Threads under emulation.
orvn_i686_leave_out(kmrt_system_test "threads, child processes")
orvn_i686_leave_out(kmrt_heap_modules_test "threads, child processes")
orvn_i686_leave_out(kmrt_heap_stress_test "threads")
orvn_i686_leave_out(settings_store_item_test "threads")
orvn_i686_leave_out(settings_store_template_test "threads, child processes")
orvn_i686_leave_out(settings_store_root_test "threads")
orvn_i686_leave_out(settings_store_object_test "threads")

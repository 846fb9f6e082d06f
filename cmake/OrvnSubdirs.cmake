# orvn_add_child_folders([EXCEPT folder...]): add_subdirectory for every child folder that has a
# CMakeLists.txt (in name order), so that subsystems add their own folders under tests/,
# testbeds/, bench/ and platform/ without editing a shared list. A folder that must come first is
# added by hand and named after EXCEPT. A child folder guards itself when it is for one target only.
function(orvn_add_child_folders)
  cmake_parse_arguments(F "" "" "EXCEPT" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    if(NOT dir IN_LIST F_EXCEPT)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

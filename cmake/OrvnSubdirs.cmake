# orvn_add_child_folders(): add_subdirectory for every child folder that has a CMakeLists.txt,
# so that subsystems add their own folders under tests/, testbeds/ and bench/ without editing
# a shared list. A child folder guards itself when it is for one target only.
function(orvn_add_child_folders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

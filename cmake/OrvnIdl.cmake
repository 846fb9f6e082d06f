# widl with Wine's IDL files (never on the compiler's include path: they are Wine's C headers).
set(ORVN_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Folder of the standard .idl files")
if(ORVN_ARCH STREQUAL "x86")
  set(_orvn_widl_bits -m32)
  set(ORVN_WINE_DLL_DIR /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH "")
else()
  set(_orvn_widl_bits -m64)
  set(ORVN_WINE_DLL_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "")
endif()

# orvn_widl(<target> <file.idl> [PROXY] [TYPELIB] [INCLUDES dir...] [DEPENDS file.idl...])
# Generates <base>.h and <base>_i.c (and <base>_p.c with PROXY, <base>.tlb with TYPELIB) in a
# build folder of the target's own, and makes an object library <target> of the C parts whose
# include directory carries the header. PROXY code defines `<base>_ProxyFileInfo`; the program
# registers it at run time itself (NdrDllGetClassObject over its own table), so no dlldata.c
# and no registry entries are made, and several IDL files can share one program. DEPENDS names
# the IDL files that <file.idl> imports from other folders, so that a change there remakes it.
function(orvn_widl target idl)
  cmake_parse_arguments(W "PROXY;TYPELIB" "" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(base ${idl} NAME_WE)
  get_filename_component(idl_abs ${idl} ABSOLUTE)
  get_filename_component(idl_dir ${idl_abs} DIRECTORY)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_idl)
  file(MAKE_DIRECTORY ${out})
  set(incs -I${idl_dir})
  foreach(d ${W_INCLUDES})
    list(APPEND incs -I${d})
  endforeach()
  list(APPEND incs -I${ORVN_WINE_IDL_DIR})
  set(outputs ${out}/${base}.h ${out}/${base}_i.c)
  set(cmds COMMAND ${ORVN_WIDL} ${_orvn_widl_bits} -Oicf ${incs} -h -H ${base}.h -u -U ${base}_i.c ${idl_abs})
  set(csrc ${out}/${base}_i.c)
  if(W_PROXY)
    list(APPEND outputs ${out}/${base}_p.c)
    list(APPEND cmds COMMAND ${ORVN_WIDL} ${_orvn_widl_bits} -Oicf ${incs} -p -P ${base}_p.c ${idl_abs})
    list(APPEND csrc ${out}/${base}_p.c)
  endif()
  if(W_TYPELIB)
    list(APPEND outputs ${out}/${base}.tlb)
    list(APPEND cmds COMMAND ${ORVN_WIDL} ${_orvn_widl_bits} ${incs} -L ${ORVN_WINE_DLL_DIR} -t -T ${base}.tlb ${idl_abs})
  endif()
  add_custom_command(OUTPUT ${outputs} ${cmds} WORKING_DIRECTORY ${out}
                     DEPENDS ${idl_abs} ${W_DEPENDS} COMMENT "widl ${base}.idl" VERBATIM)
  add_library(${target} OBJECT ${csrc})
  target_include_directories(${target} PUBLIC ${out})
  if(W_PROXY)
    target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/platform/proxy/proxy_prelude.h -w)
    target_link_libraries(${target} PUBLIC rpcrt4 ole32 oleaut32 uuid)
  endif()
  set_property(TARGET ${target} PROPERTY ORVN_TLB ${out}/${base}.tlb)
endfunction()

# orvn_embed_typelib(<executable target> <idl target>)
# Embeds the type library made by orvn_widl(<idl target> ... TYPELIB) in an executable as its
# resource 1 of type TYPELIB, where LoadTypeLib on the executable's path finds it.
function(orvn_embed_typelib target idl_target)
  get_target_property(tlb ${idl_target} ORVN_TLB)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_typelib.rc)
  file(GENERATE OUTPUT ${rc} CONTENT "1 TYPELIB \"${tlb}\"\n")
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${tlb})
  add_dependencies(${target} ${idl_target})
endfunction()

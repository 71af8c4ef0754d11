# The type libraries VelmoraLib and VelmoraModernLib, compiled from
# src/component/velmora.idl and src/component/velmora_modern.idl by widl.
#
# velmora_type_library([REQUIRED]): adds the target velmora_type_library that
# writes ${PROJECT_BINARY_DIR}/velmora.tlb and velmora_modern.tlb and sets
# VELMORA_TYPE_LIBRARY and VELMORA_MODERN_TYPE_LIBRARY in the caller's scope
# to their paths. Without widl (or without the standard IDL files it imports)
# both are empty and no target is added, unless REQUIRED is given, which
# stops the configuration instead.
#
# A target that embeds the files (the DLL's resource script: 1 TYPELIB and
# 2 TYPELIB) adds
#   add_dependencies(<target> velmora_type_library)
# and lists both in the OBJECT_DEPENDS of its .rc source so that a changed
# IDL rebuilds it.
#
# The standard IDL files (oaidl.idl, ocidl.idl) come from libwine-dev or a
# MinGW-w64 IDL folder; stdole2.tlb, which the library imports, is found
# by widl in its own library path or in Wine's.
function(velmora_type_library)
  cmake_parse_arguments(T "REQUIRED" "" "" ${ARGN})
  set(VELMORA_TYPE_LIBRARY "" PARENT_SCOPE)
  set(VELMORA_MODERN_TYPE_LIBRARY "" PARENT_SCOPE)
  set(tlb ${PROJECT_BINARY_DIR}/velmora.tlb)
  set(modern_tlb ${PROJECT_BINARY_DIR}/velmora_modern.tlb)
  if(TARGET velmora_type_library) # already added by another folder
    set(VELMORA_TYPE_LIBRARY ${tlb} PARENT_SCOPE)
    set(VELMORA_MODERN_TYPE_LIBRARY ${modern_tlb} PARENT_SCOPE)
    return()
  endif()

  # Host tools and files: search outside any cross-compiling sysroot.
  find_program(VELMORA_WIDL widl NO_CMAKE_FIND_ROOT_PATH)
  find_path(VELMORA_IDL_INCLUDE_DIR oaidl.idl
    PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
          /usr/share/mingw-w64/include /usr/x86_64-w64-mingw32/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_path(VELMORA_STDOLE2_DIR stdole2.tlb
    PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
          /usr/lib64/wine/x86_64-windows /usr/local/lib/wine/x86_64-windows
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELMORA_WIDL OR NOT VELMORA_IDL_INCLUDE_DIR)
    if(T_REQUIRED)
      message(FATAL_ERROR "The type library needs widl and the standard IDL files "
                          "(Debian: mingw-w64-tools and libwine-dev)")
    endif()
    return()
  endif()

  set(idl ${PROJECT_SOURCE_DIR}/src/component/velmora.idl)
  set(modern_idl ${PROJECT_SOURCE_DIR}/src/component/velmora_modern.idl)
  set(widl_options -t -I${VELMORA_IDL_INCLUDE_DIR})
  if(VELMORA_STDOLE2_DIR)
    list(APPEND widl_options -L${VELMORA_STDOLE2_DIR})
  endif()
  # The library's system kind follows the target: a 64-bit DLL carries a
  # win64 type library, as the platform registers it under that key.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND widl_options --win32)
  else()
    list(APPEND widl_options --win64)
  endif()
  add_custom_command(
    OUTPUT ${tlb}
    COMMAND ${VELMORA_WIDL} ${widl_options} -o ${tlb} ${idl}
    DEPENDS ${idl}
    COMMENT "Compiling the type library velmora.tlb"
    VERBATIM)
  add_custom_command(
    OUTPUT ${modern_tlb}
    COMMAND ${VELMORA_WIDL} ${widl_options} -o ${modern_tlb} ${modern_idl}
    DEPENDS ${modern_idl}
    COMMENT "Compiling the type library velmora_modern.tlb"
    VERBATIM)
  add_custom_target(velmora_type_library ALL DEPENDS ${tlb} ${modern_tlb})
  set(VELMORA_TYPE_LIBRARY ${tlb} PARENT_SCOPE)
  set(VELMORA_MODERN_TYPE_LIBRARY ${modern_tlb} PARENT_SCOPE)
endfunction()

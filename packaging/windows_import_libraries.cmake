# What a C or C++ program that links against the DLLs needs beside the headers,
# installed into lib/:
#   libQuenlar.dll.a  libBrinvale.dll.a   MinGW's import libraries, which the
#                                         linker writes with each DLL
#   Quenlar.lib       Brinvale.lib        import libraries in the format of
#                                         Microsoft's linker (link.exe, lld-link),
#                                         made by llvm-dlltool from the .def files
#   Quenlar.def       Brinvale.def        the DLLs' exports, as the DLLs were
#                                         linked with them
find_program(QUENLAR_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
  DOC "llvm-dlltool, which writes the import libraries of Microsoft's format")
if(NOT QUENLAR_LLVM_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool (Debian package llvm-14) is needed for Quenlar.lib and Brinvale.lib")
endif()

set(import_libraries)
foreach(pair "Quenlar;inspection/quenlar.def" "Brinvale;record_probe/brinvale.def")
  list(GET pair 0 library)
  list(GET pair 1 def)
  set(def ${PROJECT_SOURCE_DIR}/${def})
  set(lib ${PROJECT_BINARY_DIR}/${library}.lib)
  add_custom_command(
    OUTPUT ${lib}
    COMMAND ${QUENLAR_LLVM_DLLTOOL} -m i386:x86-64 -D ${library}.dll -d ${def} -l ${lib}
    DEPENDS ${def}
    COMMENT "Writing the import library ${library}.lib"
    VERBATIM)
  list(APPEND import_libraries ${lib})
  install(FILES ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME ${library}.def)
endforeach()
add_custom_target(import_libraries ALL DEPENDS ${import_libraries})

# Part of the Windows package: a consumer built with Microsoft's toolchain, or
# with one that reads its format (clang-cl, lld-link), links the import
# libraries Quenlar.lib and Brinvale.lib instead of MinGW's .dll.a files.
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  get_filename_component(_quenlar_lib_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
  foreach(_quenlar_library Quenlar Brinvale)
    if(NOT EXISTS "${_quenlar_lib_dir}/${_quenlar_library}.lib")
      message(FATAL_ERROR "The Quenlar package lacks ${_quenlar_lib_dir}/${_quenlar_library}.lib")
    endif()
    get_target_property(_quenlar_configurations Quenlar::${_quenlar_library} IMPORTED_CONFIGURATIONS)
    foreach(_quenlar_configuration IN LISTS _quenlar_configurations)
      set_target_properties(Quenlar::${_quenlar_library} PROPERTIES
        IMPORTED_IMPLIB_${_quenlar_configuration} "${_quenlar_lib_dir}/${_quenlar_library}.lib")
    endforeach()
  endforeach()
  unset(_quenlar_lib_dir)
  unset(_quenlar_library)
  unset(_quenlar_configurations)
  unset(_quenlar_configuration)
endif()

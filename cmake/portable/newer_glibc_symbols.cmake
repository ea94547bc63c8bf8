# Included after project(vorta) by toolchain.cmake: once the top folder is
# read, every program and module defined in it, whoever added it, links the
# stand-ins of newer_glibc_symbols.cpp for what the static C++ runtime asks of
# a newer glibc.
add_library(vorta_newer_glibc_symbols OBJECT ${CMAKE_CURRENT_LIST_DIR}/newer_glibc_symbols.cpp)
set_target_properties(vorta_newer_glibc_symbols PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(vorta_newer_glibc_symbols PRIVATE -Wall -Wextra)

function(vorta_link_newer_glibc_symbols)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:vorta_newer_glibc_symbols>)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorta_link_newer_glibc_symbols)

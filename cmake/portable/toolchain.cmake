# The portable build: this machine's g++ compiling against the Debian 11 root
# of scripts/old_glibc_root.sh (glibc 2.31), so that the modules ask only for
# what older systems have. The C++ runtime is linked in statically; the OpenMP
# runtime and libgcc_s are the root's (GCC 10's), and auditwheel bundles that
# libgomp. The native tests run under the root's own loader.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/portable/toolchain.cmake -DVORTA_GLIBC_ROOT=ROOT

# try_compile projects read this file again and need the root too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORTA_GLIBC_ROOT)
if(NOT IS_DIRECTORY "${VORTA_GLIBC_ROOT}/usr/include")
  message(FATAL_ERROR "VORTA_GLIBC_ROOT must name the root that scripts/old_glibc_root.sh prints")
endif()
set(_root ${VORTA_GLIBC_ROOT})
set(_libs ${_root}/usr/lib/x86_64-linux-gnu)

# The root's headers, and the libm versions of libm_symbol_versions.h.
set(CMAKE_CXX_FLAGS_INIT "--sysroot=${_root} -include ${CMAKE_CURRENT_LIST_DIR}/libm_symbol_versions.h")
# g++ searches the build machine's own folders before the sysroot's: the
# root's start files (-B) and library folders (-L) go first, or the machine's
# Scrt1.o, libc, libm and libgcc_s are linked. The machine's Scrt1.o leaves
# glibc 2.31 to skip the static constructors: a test program without tests.
set(_link "--sysroot=${_root} -B${_libs} -L${_libs} -L${_root}/lib/x86_64-linux-gnu -static-libstdc++")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${_link}")
endforeach()

# The root's OpenMP runtime by its path: -fopenmp at the link would take GCC's
# static libgomp.a along with -static-libstdc++.
set(OpenMP_CXX_FLAGS "-fopenmp" CACHE STRING "")
set(OpenMP_CXX_LIB_NAMES "gomp;pthread" CACHE STRING "")
set(OpenMP_gomp_LIBRARY "${_libs}/libgomp.so.1" CACHE FILEPATH "")
set(OpenMP_pthread_LIBRARY "${_libs}/libpthread.so" CACHE FILEPATH "")

# GoogleTest from the system's sources, compiled against the root like the rest.
set(VORTA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")

# Tests run under the root's loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${_root}/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
    --library-path ${_root}/lib/x86_64-linux-gnu:${_libs})

# After project(vorta): the stand-ins for newer glibc symbols in every program and module.
set(CMAKE_PROJECT_vorta_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/newer_glibc_symbols.cmake)

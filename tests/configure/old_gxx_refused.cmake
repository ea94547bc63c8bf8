# Configuring with a g++ older than 12 stops at once, with the one line that
# names the version needed and the one found. The old compilers are the real
# one behind a wrapper that sets the version macros from which CMake tells a
# compiler's version, so that CMake identifies it as g++ 10.2.1 or 11.4.0.
#
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DREAL_CXX=... -DGENERATOR=... -DMAKE_PROGRAM=... -P old_gxx_refused.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
foreach(version 10.2.1 11.4.0)
  string(REPLACE "." ";" parts ${version})
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  set(wrapper "${WORK_DIR}/g++-${version}")
  file(WRITE "${wrapper}" "#!/bin/sh\nexec \"${REAL_CXX}\" -U__GNUC__ -D__GNUC__=${major} -U__GNUC_MINOR__ \
-D__GNUC_MINOR__=${minor} -U__GNUC_PATCHLEVEL__ -D__GNUC_PATCHLEVEL__=${patch} \"$@\"\n")
  file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build-${version}" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${wrapper}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(line "vorta-native needs g++ 12 or newer; found g++ ${version}")
  string(FIND "${err}" "\n  ${line}\n" at)
  if(status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "g++ ${version} was not refused with \"${line}\":\n${out}${err}")
  endif()
  # At once: before anything else is looked for.
  if(out MATCHES "Found|Looking for")
    message(FATAL_ERROR "g++ ${version} was refused only after:\n${out}")
  endif()
endforeach()

# Configures, builds and runs tests/subproject, which includes the source tree with
# add_subdirectory. Inputs: SOURCE_DIR WORK_DIR CXX CC JOBS, LAUNCHER (may be empty).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
# No build type, so no optimisation: the point is the build's structure, and the library
# compiles fastest so.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${WORK_DIR} -DPXPROC_SOURCE_DIR=${SOURCE_DIR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=
    -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
run(${CMAKE_COMMAND} --build ${WORK_DIR} --parallel ${JOBS})
foreach(name pxplatform pxproc pxpaint pxcodec)
  if(NOT EXISTS ${WORK_DIR}/pxproc/lib/lib${name}.so.1)
    message(FATAL_ERROR "lib${name}.so.1 not built in ${WORK_DIR}/pxproc/lib")
  endif()
endforeach()
run(${WORK_DIR}/desaturate_region)
if(NOT out MATCHES "100%")
  message(FATAL_ERROR "the example did not run to the end:\n${out}")
endif()
message(STATUS "subproject built and ran in ${WORK_DIR}")

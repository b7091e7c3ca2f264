# Installs the build into a fresh prefix and checks what a user of the installed library
# gets: versioned objects with their SONAMEs and no path into the build tree, the export
# rule, and two consumers (CMake package, pkg-config), built with this build's compiler and
# with Clang, that run and load all four objects from the installed library folder.
# Inputs: BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR CXX PKG_CONFIG, CLANGXX (may be empty)
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../run_checked.cmake)

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file include/pxproc.h include/pxproc/types.h ${LIBDIR}/cmake/PXPROC/PXPROCConfig.cmake
             ${LIBDIR}/cmake/PXPROC/PXPROCConfigVersion.cmake ${LIBDIR}/pkgconfig/pxproc.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(REAL_PATH ${BUILD_DIR} build_real)
file(REAL_PATH ${SOURCE_DIR} source_real)
foreach(name pxplatform pxproc pxpaint pxcodec)
  # The unversioned name is what the loader (and the linker) opens.
  if(NOT EXISTS ${libdir}/lib${name}.so OR NOT EXISTS ${libdir}/lib${name}.so.1)
    message(FATAL_ERROR "lib${name}.so and lib${name}.so.1 are not both installed")
  endif()
  run(readelf -d ${libdir}/lib${name}.so.1)
  if(NOT out MATCHES "\\(SONAME\\)[^\n]*\\[lib${name}\\.so\\.1\\]")
    message(FATAL_ERROR "lib${name}.so.1 lacks its SONAME:\n${out}")
  endif()
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" paths "${out}")
  foreach(path IN LISTS paths)
    foreach(tree ${build_real} ${source_real} ${BUILD_DIR} ${SOURCE_DIR})
      string(FIND "${path}" "${tree}" at)
      if(at GREATER -1)
        message(FATAL_ERROR "lib${name}.so.1 searches the build tree: ${path}")
      endif()
    endforeach()
  endforeach()
endforeach()

run(${CMAKE_COMMAND} -DLIBRARY_DIR=${libdir} -DSOURCE_DIR=${SOURCE_DIR} -P ${SOURCE_DIR}/tests/check_exports.cmake)

# Every libpx* object the consumer reports must come from the installed folder.
file(REAL_PATH ${libdir} libdir_real)
function(check_loaded consumer)
  run(${consumer})
  foreach(name pxplatform pxproc pxpaint pxcodec)
    if(NOT out MATCHES "loaded ([^\n]*/lib${name}\\.so(\\.1)?)\n")
      message(FATAL_ERROR "${consumer} did not load lib${name}:\n${out}")
    endif()
    get_filename_component(dir ${CMAKE_MATCH_1} DIRECTORY)
    file(REAL_PATH ${dir} dir)
    if(NOT dir STREQUAL libdir_real)
      message(FATAL_ERROR "${consumer} loaded lib${name} from ${dir}, not ${libdir_real}")
    endif()
  endforeach()
endfunction()

# Through the CMake package and through pkg-config (a prefix outside the loader's path
# needs its own run path), with each compiler.
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found")
endif()
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig ${PKG_CONFIG} --cflags --libs pxproc)
separate_arguments(flags UNIX_COMMAND "${out}")
string(FIND "${out}" "-I${prefix}/include" at)
if(at EQUAL -1)
  message(FATAL_ERROR "pxproc.pc does not point into ${prefix}: ${out}")
endif()
set(compilers ${CXX})
if(CLANGXX AND NOT CLANGXX STREQUAL CXX)
  list(APPEND compilers ${CLANGXX})
endif()
foreach(compiler IN LISTS compilers)
  get_filename_component(tag ${compiler} NAME)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/cmake-consumer-${tag}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${compiler} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer-${tag})
  check_loaded(${WORK_DIR}/cmake-consumer-${tag}/consumer)

  run(${compiler} ${SOURCE_DIR}/tests/install/consumer.cpp ${flags} -Wl,-rpath,${libdir}
      -o ${WORK_DIR}/pkg-config-consumer-${tag})
  check_loaded(${WORK_DIR}/pkg-config-consumer-${tag})
endforeach()
message(STATUS "installed library checked in ${prefix} with ${compilers}")

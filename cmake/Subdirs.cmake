# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order,
# so each area of the tree owns its own build file.
function(nimbra_add_subdirs dir)
  file(GLOB _children RELATIVE "${CMAKE_SOURCE_DIR}/${dir}" "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT _children)
  foreach(_c ${_children})
    if(IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${dir}/${_c}" AND EXISTS "${CMAKE_SOURCE_DIR}/${dir}/${_c}/CMakeLists.txt")
      add_subdirectory("${CMAKE_SOURCE_DIR}/${dir}/${_c}" "${CMAKE_BINARY_DIR}/${dir}/${_c}")
    endif()
  endforeach()
endfunction()

# Registers a custom target as part of the content build.
function(nimbra_content_target name)
  set_property(GLOBAL APPEND PROPERTY NIMBRA_CONTENT_TARGETS ${name})
endfunction()

# Adds a GoogleTest executable and registers its tests with CTest.
# Tests run in a scratch folder of their own, Testing/Temporary/NAME under the build
# folder (CTest's temporary folder), so the files they write stay out of the build
# folder itself; they reach the content through NIMBRA_RUN_DIR paths. SERIAL keeps
# other tests from running beside these (for tests that compare against the wall clock).
function(nimbra_add_gtest name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set(_scratch "${CMAKE_BINARY_DIR}/Testing/Temporary/${name}")
  file(MAKE_DIRECTORY "${_scratch}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # Tests run with the check of undeclared parameter names on, whatever the build.
  set(_properties ENVIRONMENT NIMBRA_PARAMETER_CHECK=1)
  if(T_LABELS)
    list(APPEND _properties LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND _properties RUN_SERIAL TRUE)
  endif()
  # NO_PRETTY_VALUES: a parameterised case is named by its name generator alone; the
  # printed parameter (raw bytes of a struct, pointers and padding included) stays
  # out of the CTest name, which is then the same from build to build.
  gtest_discover_tests(${name} WORKING_DIRECTORY "${_scratch}" DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${_properties})
endfunction()

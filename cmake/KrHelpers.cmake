# Build helpers shared by every folder of the tree.

include(${CMAKE_CURRENT_LIST_DIR}/KrVersion.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/KrResources.cmake)

function(kr_apply_sanitizers)
  if(KR_SANITIZE)
    string(REPLACE ";" "," _list "${KR_SANITIZE}")
    add_compile_options(-fsanitize=${_list} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${_list})
  endif()
endfunction()

# kr_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# Headers are included from the repository root ("platform/base/types.h"). The substitute
# platform's areas are shared libraries, so a program and every library it loads (in-process
# servers, the client core, the country-code library) share one handle table, one window manager
# and one registry connection; they are installed flat into the install root. The framework
# classes stay static, like the class libraries they stand for: each program or in-process server
# keeps its own module object and object map. Everything else is a static library too.
function(kr_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/platform/" _at)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/platform/framework/" _fw)
  if(_at EQUAL 0 AND NOT _fw EQUAL 0)
    add_library(${name} SHARED ${A_SOURCES})
    # Consumers of a shared area see its dependencies too, as they did with static libraries.
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} ${A_DEPS})
    install(TARGETS ${name} LIBRARY DESTINATION .)
  else()
    add_library(${name} STATIC ${A_SOURCES})
    target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# kr_test(name SOURCES ... [DEPS ...])
# A GoogleTest program; every test case becomes its own CTest test, so each runs in a fresh process.
# Tests run headless whatever DISPLAY the shell has; display tests choose X11 and their own server.
# With KR_TESTS off the program is still defined (folders go on to set its properties) but is left
# out of the build and registers no tests.
function(kr_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KR_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  else()
    add_executable(${name} ${A_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} kr_testing GTest::gmock GTest::gtest_main Threads::Threads)
  if(KR_TESTS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
      PROPERTIES TIMEOUT 120 ENVIRONMENT "KR_DISPLAY=headless")
  endif()
endfunction()

# kr_leave_tests_out(): called once the whole tree is defined, with KR_TESTS off. Test helpers
# (peers, stand-ins, child processes, test libraries, their resource tables) are built only from
# files in a "tests" or "testing" folder, besides generated ones; they leave the default build, so
# it holds the deliverables and tools alone.
# A helper that a deliverable links is still built, as a dependency.
function(kr_leave_tests_out)
  set(_dirs ${PROJECT_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
      get_target_property(_type ${_target} TYPE)
      if(_type STREQUAL "INTERFACE_LIBRARY" OR _type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(_sources ${_target} SOURCES)
      get_target_property(_source_dir ${_target} SOURCE_DIR)
      set(_test_only FALSE)
      foreach(_source IN LISTS _sources)
        if(_source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY ${_source_dir} NORMALIZE)
        # Generated files (version records, resource tables) say nothing; their scripts do.
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${_source}" NORMALIZE _generated)
        if(_generated)
          continue()
        endif()
        cmake_path(RELATIVE_PATH _source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
        if(_source MATCHES "(^|/)(tests|testing)/")
          set(_test_only TRUE)
        else()
          set(_test_only FALSE)
          break()
        endif()
      endforeach()
      if(_test_only)
        set_property(TARGET ${_target} PROPERTY EXCLUDE_FROM_ALL TRUE)
      endif()
    endforeach()
  endwhile()
endfunction()

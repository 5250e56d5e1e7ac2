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
function(kr_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} kr_testing GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
    PROPERTIES TIMEOUT 120 ENVIRONMENT "KR_DISPLAY=headless")
endfunction()

# Build helpers shared by every folder of the tree.

include(${CMAKE_CURRENT_LIST_DIR}/KrVersion.cmake)

function(kr_apply_sanitizers)
  if(KR_SANITIZE)
    string(REPLACE ";" "," _list "${KR_SANITIZE}")
    add_compile_options(-fsanitize=${_list} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${_list})
  endif()
endfunction()

# kr_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A static library whose headers are included from the repository root ("platform/base/types.h").
function(kr_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
endfunction()

# kr_test(name SOURCES ... [DEPS ...])
# A GoogleTest program; every test case becomes its own CTest test, so each runs in a fresh process.
function(kr_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} kr_testing GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
    PROPERTIES TIMEOUT 120)
endfunction()

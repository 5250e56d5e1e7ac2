# A library built on the utility library's application object, loaded by the tests by its
# absolute path.
add_library(qbase_test_dll MODULE ${CMAKE_CURRENT_LIST_DIR}/test_dll.cpp)
target_include_directories(qbase_test_dll PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(qbase_test_dll PRIVATE qbase)
set_target_properties(qbase_test_dll PROPERTIES PREFIX "" SUFFIX ".so")
target_compile_definitions(qbase_tests PRIVATE QBASE_TEST_DLL="$<TARGET_FILE:qbase_test_dll>")
add_dependencies(qbase_tests qbase_test_dll)
kr_version_record(qbase_test_dll FILE_VERSION 3.14.15.92 PRODUCT_VERSION 3.14.0.0
  ORIGINAL_FILENAME "qbase_test_dll.so")

list(APPEND QBASE_SOURCES
  Application/QApp.cpp
  Application/QAppMain.cpp
  Application/QDll.cpp
  Application/QGlobalData.cpp
  Application/QGlobalDataInstance.cpp
  Window/QWindowsHook.cpp)
list(APPEND QBASE_DEPS kr_module kr_window)
list(APPEND QBASE_TEST_SOURCES Application/tests/QDll_test.cpp Application/tests/QGlobalData_test.cpp)
list(APPEND QBASE_TEST_SOURCES Application/tests/QApp_test.cpp)
list(APPEND QBASE_AFTER_TARGETS ${CMAKE_CURRENT_LIST_DIR}/tests/test_library.cmake
     ${CMAKE_CURRENT_LIST_DIR}/tests/qapp_probe.cmake)

list(APPEND QBASE_SOURCES
  Window/QRect.cpp
  Window/QWinBase.cpp
  Window/QWinClass.cpp
  Window/QWindowMessageNames.cpp)
# The window base owns a background brush and shows message boxes.
list(APPEND QBASE_DEPS kr_window kr_controls kr_gdi)
list(APPEND QBASE_TEST_SOURCES
  Window/tests/QRect_test.cpp
  Window/tests/QWinBase_test.cpp
  Window/tests/QWindowMessageNames_test.cpp)
# The window-class tests load class icons from the test program's own resources.
kr_resources(qbase_window_test_resources Window/tests/qwinclass_test.krc)
list(APPEND QBASE_TEST_SOURCES Window/tests/QWinClass_test.cpp)
list(APPEND QBASE_TEST_DEPS qbase_window_test_resources)

list(APPEND QBASE_SOURCES CommonControls/QListView.cpp)
list(APPEND QBASE_DEPS kr_controls kr_window)
list(APPEND QBASE_TEST_SOURCES CommonControls/tests/QListView_test.cpp)
list(APPEND QBASE_TEST_DEPS kr_common_controls)

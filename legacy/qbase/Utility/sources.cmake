list(APPEND QBASE_SOURCES Utility/QHeap.cpp Utility/QMessageBox.cpp Utility/QString.cpp
     Utility/QSystemErrorText.cpp)
list(APPEND QBASE_DEPS kr_module kr_controls)
list(APPEND QBASE_TEST_SOURCES Utility/tests/QString_test.cpp)

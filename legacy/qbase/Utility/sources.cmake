list(APPEND QBASE_SOURCES Utility/QAccelerator.cpp Utility/QHeap.cpp Utility/QMessageBox.cpp Utility/QString.cpp
     Utility/QSystemErrorText.cpp)
list(APPEND QBASE_DEPS kr_module kr_controls kr_resources)
list(APPEND QBASE_TEST_SOURCES Utility/tests/QAccelerator_test.cpp Utility/tests/QString_test.cpp)
